#pragma once
// Inside src/dicom only: the DCMTK file behind a DicomObject and the helpers its pieces
// share. The object is kept in files by concern: reading, writing and attributes
// (DicomObject.cpp), sequences (DicomSequences.cpp), texts and character sets
// (DicomText.cpp), numbers (DicomNumbers.cpp), pixels (DicomPixels.cpp), compressed frames
// and lossless encoding (DicomFrames.cpp), the check of a file's pixel data
// (DicomPixelCheck.cpp), overlay planes (DicomOverlay.cpp).
#include "dicom/DicomObject.h"

#include <QByteArray>
#include <QString>

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcvr.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

class DcmPixelSequence;

namespace quendril::dicom {

struct DicomObject::Impl {
  DcmFileFormat file;
  QString source; ///< the file read, for messages

  DcmDataset *dataset() { return file.getDataset(); }
  /// The element of `tag` in the data set (group 0002: in the meta information), or null.
  DcmElement *find(Tag tag);
  /// The Specific Character Set of the data set; empty for the default repertoire.
  QString charset();
  /// The first value of `element` as a finite number; none when absent or not a number.
  std::optional<double> numberOf(DcmElement *element);
  /// Before a value that is not ASCII goes in, the texts already present move to
  /// UTF-8, so that one character set serves the whole data set.
  void switchToUtf8();
  /// Creator slots hold LO text; binary or untyped values there become LO text on reading.
  void normaliseCreatorSlots();
  imaging::PixelImage decodeFrame(int frame);
};

// --- shared basics (DicomObject.cpp) ---

/// Larger sides are not radiographs but damaged or hostile files.
inline constexpr int kMaxSide = 20000;

/// Codecs and logging are process-wide in DCMTK; sets them up once, from any thread.
void initialiseDcmtk();
DcmTagKey dcmKey(Tag tag);
/// "(GGGG,EEEE)" for messages.
QString tagNumberText(Tag tag);
[[noreturn]] void fail(const QString &message);
QString conditionText(const OFCondition &condition);
/// (gggg,0010)-(gggg,00FF) of an odd group: private-creator slots, LO by definition. The
/// workstation keeps its own values in such slots of group 0019.
bool isCreatorSlot(Tag tag);
/// Adds `element` to `dataset`, replacing one of the same tag; deletes it and throws on failure.
void insertReplacing(DcmDataset *dataset, DcmElement *element, Tag tag);
/// A new, empty element of `tag` with `vr`; throws when DCMTK cannot make one.
DcmElement *makeElement(Tag tag, DcmEVR vr);

// --- texts and character sets (DicomText.cpp) ---

/// Plain ASCII, which every character set reads alike: no upper-half byte and no
/// escape, with which ISO 2022 texts switch to two-byte sets in the lower half.
bool isAscii(const char *data, size_t length);
QString latin1Text(const char *data, size_t length);
/// The Specific Character Set of `item`, else the one it inherits.
QString characterSetOf(DcmItem *item, const QString &inherited);
bool isUtf8Charset(const QString &charset);
/// True when some text of `item` (its sequences included) is not plain ASCII.
bool hasNonAsciiText(DcmItem *item);
/// All values of `element` as text, joined by "\"; texts decoded by `charset`.
QString elementText(DcmElement *element, const QString &charset);

// --- numbers (DicomNumbers.cpp) ---

bool isBinaryNumber(DcmEVR vr);
/// Value `index` of a binary numeric element (US, SS, UL, SL, FL, FD).
std::optional<double> binaryNumber(DcmElement *element, unsigned long index);
/// All values of a binary numeric element as decimal text, joined by "\".
QString binaryNumbersText(DcmElement *element);
/// The shortest decimal text that reads back as `value`.
QString shortestText(double value);
/// Decimal text of `value` in at most `maxLength` characters ("." as separator).
QString decimalText(double value, int maxLength);
/// The first value of a number text; a decimal comma is accepted.
std::optional<double> parseNumber(QString text);

// --- pixels (DicomPixels.cpp) ---

/// The image pixel attributes of a data set, checked for what can be decoded.
struct PixelLayout {
  int rows = 0;
  int columns = 0;
  int samples = 1;
  int bitsAllocated = 0;
  int bitsStored = 0;
  int highBit = 0;
  bool isSigned = false;
  int planar = 0;
  int frames = 1;
  QString photometric;

  /// How far the stored bits sit above the lowest bit of a cell.
  unsigned storedShift() const { return static_cast<unsigned>(highBit + 1 - bitsStored); }
  /// The stored bits, moved down to the lowest bit.
  unsigned storedMask() const { return bitsStored >= 16 ? 0xFFFFu : (1u << bitsStored) - 1u; }
};

/// Raw samples of one frame: 8- or 16-bit cells in native byte order.
struct FrameCells {
  const Uint8 *bytes = nullptr;
  const Uint16 *words = nullptr;
  std::vector<Uint16> buffer; // owns decompressed cells
};

Uint16 uint16Of(DcmItem *item, const DcmTagKey &tagKey, Uint16 fallback);
/// Number of Frames, 1 when absent or below 2.
int numberOfFrames(DcmItem *item);
/// Reads and checks the image pixel attributes. Throws DataError when they describe
/// nothing that can be decoded.
PixelLayout pixelLayoutOf(DcmDataset *dataset);
/// Stored bytes of one frame as the file keeps it uncompressed.
size_t storedFrameBytes(const PixelLayout &layout);
/// True when the pixel data are held uncompressed in memory (or absent).
bool hasNativePixels(DcmDataset *dataset);

// --- compressed frames and encoding (DicomFrames.cpp) ---

bool isJpeg2000(E_TransferSyntax xfer);
/// Syntaxes whose frames are decoded here: DCMTK's JPEG, JPEG-LS and RLE codecs and
/// OpenJPEG for JPEG 2000.
bool isDecodable(E_TransferSyntax xfer);
/// The fragments of encapsulated pixel data, or null when the pixel data are not encapsulated.
DcmPixelSequence *encapsulatedFragments(DcmDataset *dataset, DcmElement *element);
/// The bytes of one compressed frame: its fragments joined.
QByteArray compressedFrameBytes(DcmPixelSequence *sequence, int frame, int frames);
QByteArray firstFragmentBytes(DcmPixelSequence *sequence);
/// Throws when a compressed frame's own header disagrees with Rows and Columns.
void checkCompressedFrameSize(const QByteArray &bytes, const PixelLayout &layout,
                              E_TransferSyntax xfer);
/// The cells of a JPEG 2000 frame, decoded with OpenJPEG.
void decodeJpeg2000Frame(const QByteArray &bytes, const PixelLayout &layout, FrameCells &cells);
/// The DCMTK transfer syntax of `syntax`.
E_TransferSyntax dcmtkTransferSyntax(TransferSyntax syntax);
/// The transfer syntax a file is written in: `wanted`, unless the pixels came in a
/// compression that cannot be re-encoded here.
E_TransferSyntax transferSyntaxForWriting(DcmDataset *dataset, E_TransferSyntax wanted);
/// A copy of `file` with its pixels in `xfer` (lossless), or null when `file` can be
/// written as it is. Throws DataError naming `path` when no codec serves.
std::unique_ptr<DcmFileFormat> encodedForWriting(DcmFileFormat &file, E_TransferSyntax xfer,
                                                 const QString &path);

} // namespace quendril::dicom
