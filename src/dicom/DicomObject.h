#pragma once
// One DICOM object (a data set with its Part 10 file meta information). The DICOM
// library stays behind this class: nothing of it appears in the interface.
//
// Texts are Unicode: values are decoded by their Specific Character Set on reading
// (the ISO 8859 sets, UTF-8, GB18030, GBK and the ISO 2022 code extensions for Japanese,
// Korean and Chinese; see CharacterSet.h, whose handler hears of text that cannot be
// decoded) and written as UTF-8 with ISO_IR 192 when a value is not plain ASCII. The private
// attributes of group 0019 that the workstation keeps ((0019,0019)-(0019,0025),
// (0019,0061)-(0019,0063), (0019,0099)) are always written as LO text (numbers as decimal text with
// "." as separator) and read as text, also accepting a binary value where an Explicit VR file
// carries one.
#include "imaging/OverlayPlane.h"
#include "imaging/PixelImage.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace quendril::dicom {

/// Transfer syntaxes a caller may ask for when writing a file.
enum class TransferSyntax {
  ImplicitLittle, ///< 1.2.840.10008.1.2
  ExplicitLittle, ///< 1.2.840.10008.1.2.1
  ExplicitBig,    ///< 1.2.840.10008.1.2.2
  Deflated,       ///< 1.2.840.10008.1.2.1.99
  JpegLossless,   ///< 1.2.840.10008.1.2.4.70
  JpegLsLossless, ///< 1.2.840.10008.1.2.4.80
  RleLossless,    ///< 1.2.840.10008.1.2.5
};

struct Tag {
  quint16 group;
  quint16 element;
};

class DicomObject {
public:
  DicomObject(); ///< an empty data set
  ~DicomObject();
  DicomObject(DicomObject &&) noexcept;
  DicomObject &operator=(DicomObject &&) noexcept;
  DicomObject(const DicomObject &) = delete;
  DicomObject &operator=(const DicomObject &) = delete;

  /// Reads a Part 10 file (or a bare data set). Throws DataError.
  static DicomObject read(const QString &path);
  /// Reads into memory what of an object's file was left in the file (see
  /// checkDicomFile); nothing for an object already whole. Throws DataError.
  void loadAll();
  /// Writes a Part 10 file with fresh meta information in `syntax`. Compressed
  /// syntaxes encode the pixels losslessly. Pixels in a compression that can be
  /// decoded here only for display (JPEG 2000) or not at all keep the transfer syntax
  /// they were read in, whatever `syntax` says. Throws DataError; a partly written
  /// file is removed.
  void write(const QString &path, TransferSyntax syntax = TransferSyntax::ExplicitLittle) const;
  /// A deep copy; without pixel data when `withPixels` is false.
  DicomObject clone(bool withPixels = true) const;

  // --- attributes ---
  bool has(Tag tag) const;
  /// True when present with a value that is not empty.
  bool hasValue(Tag tag) const;
  /// All values as text, joined by "\"; empty when absent.
  QString text(Tag tag) const;
  /// The first value as a number (numeric VRs, DS, IS, and number texts); none when
  /// absent or not a number.
  std::optional<double> number(Tag tag) const;
  /// Adds or replaces; the VR comes from the dictionary (LO for the private group 0019).
  /// A sequence attribute takes only an empty text: present, without items.
  void setText(Tag tag, const QString &value);
  /// Adds or replaces a number in the attribute's VR (decimal text for DS, IS and LO).
  void setNumber(Tag tag, double value);
  void remove(Tag tag);

  QString sopClassUid() const;
  QString sopInstanceUid() const;
  QString studyUid() const;
  QString seriesUid() const;
  QString patientId() const;
  QString patientName() const; ///< as stored, "Last^First", all groups (see PersonName.h)

  // --- sequences ---
  /// How many items sequence `tag` holds; 0 when it is absent or not a sequence.
  int itemCount(Tag tag) const;
  /// A copy of item `index` (from 0) of sequence `tag`, as a data set of its own. It
  /// carries the Specific Character Set in force for the item, so that its texts read
  /// as they do in place. Throws DataError when there is no such item.
  DicomObject item(Tag tag, int index) const;
  /// Appends a copy of `item` to sequence `tag`, which is created when absent. Texts of
  /// the item that are not plain ASCII move the whole data set to UTF-8. Throws
  /// DataError when `tag` holds something other than a sequence.
  void appendItem(Tag tag, const DicomObject &item);

  // --- pixels ---
  int frameCount() const;
  int columns() const;
  int rows() const;
  /// Decodes one frame (compressed syntaxes included: JPEG baseline, extended and
  /// lossless, JPEG-LS, RLE). Throws DataError when there are no usable pixels.
  imaging::PixelImage pixels(int frame = 0) const;
  /// Replaces the pixel data and the image pixel attributes (rows, columns, samples,
  /// photometric interpretation, bits allocated/stored, high bit, pixel
  /// representation, planar configuration, rescale) with `image` as one frame.
  void setPixels(const imaging::PixelImage &image);
  /// Drops the pixel data from memory (the viewer keeps its own copy).
  void releasePixelData();
  bool hasPixelData() const;

  // --- overlay planes (groups 6000-601E) ---
  /// Adds or replaces overlay plane `index` (0..15, group 0x6000 + 2 * index) as a
  /// graphics or region plane of its own: one bit per pixel, packed into Overlay Data
  /// (60xx,3000), with rows, columns, 1-based origin, type, label and description.
  /// Throws DataError for an index outside 0..15, a size outside 1..20000 or bits
  /// that do not match the size; the object is then unchanged.
  void setOverlayPlane(int index, const imaging::OverlayPlane &plane);
  /// The overlay planes kept in their own groups, by index. Planes of old writers
  /// that hide their bits in the pixel data (no Overlay Data) are not returned.
  /// Throws DataError when a plane's Overlay Data is shorter than its size.
  std::vector<imaging::OverlayPlane> overlayPlanes() const;
  /// Removes every attribute of overlay plane `index`; nothing happens when absent.
  void removeOverlayPlane(int index);

private:
  friend struct DicomAccess;
  struct Impl;
  std::unique_ptr<Impl> d;
};

/// A new, unique UID under the workstation's root, at most 64 characters.
QString newUid();
/// True for 1 to 64 characters of digits and dots, as file names need.
bool isSafeUid(const QString &uid);

} // namespace quendril::dicom
