// The check of an image's pixel data made when a file is taken in: enough bytes for
// every frame, or a first compressed frame whose header agrees with Rows and Columns.
#include "dicom/DicomAccess.h"
#include "dicom/DicomObjectImpl.h"
#include "imaging/DataError.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcpixseq.h>

namespace quendril::dicom {

namespace {

/// Uncompressed pixel data must hold every frame; returns false (with the reason) when
/// they are shorter.
bool checkNativePixels(DcmElement *element, const PixelLayout &layout, FileCheck &check) {
  const size_t needed = storedFrameBytes(layout) * static_cast<size_t>(layout.frames);
  const size_t present = element->getLength();
  if (present < needed) {
    check.kind = FileKind::PixelDataTooShort;
    check.reason = QStringLiteral("the pixel data hold %1 bytes, %2 x %3 x %4 frames need %5")
                       .arg(present)
                       .arg(layout.columns)
                       .arg(layout.rows)
                       .arg(layout.frames)
                       .arg(needed);
    return false;
  }
  check.pixelsDecodable = true;
  return true;
}

/// Compressed pixel data must hold a fragment; returns false (with the reason) when
/// they hold none. Throws DataError when the first frame's header contradicts the size.
bool checkCompressedPixels(DcmDataset *ds, DcmElement *element, const PixelLayout &layout,
                           FileCheck &check) {
  DcmPixelSequence *sequence = encapsulatedFragments(ds, element);
  if (sequence == nullptr || sequence->card() < 2) {
    check.kind = FileKind::PixelDataTooShort;
    check.reason = QStringLiteral("the compressed pixel data hold no fragment");
    return false;
  }
  const E_TransferSyntax xfer = ds->getOriginalXfer();
  check.pixelsDecodable = isDecodable(xfer);
  // Frame 0 always begins in the first fragment, with its header; a single frame
  // is checked whole (an RLE frame's size needs all of it).
  if (check.pixelsDecodable && (layout.frames == 1 || xfer != EXS_RLELossless))
    checkCompressedFrameSize(layout.frames == 1 ? compressedFrameBytes(sequence, 0, 1)
                                                : firstFragmentBytes(sequence),
                             layout, xfer);
  return true;
}

} // namespace

void DicomAccess::checkImagePixels(const DicomObject &object, FileCheck &check) {
  DcmDataset *ds = dataset(object);
  DcmElement *element = nullptr;
  if (ds->findAndGetElement(DCM_PixelData, element, OFFalse).bad() || element == nullptr) {
    check.kind = FileKind::NoPixelData;
    check.reason = QStringLiteral("no pixel data (%1)").arg(check.sopClassName);
    return;
  }
  try {
    const PixelLayout layout = pixelLayoutOf(ds);
    const bool usable = hasNativePixels(ds) ? checkNativePixels(element, layout, check)
                                            : checkCompressedPixels(ds, element, layout, check);
    if (!usable)
      return;
    check.kind = FileKind::Image;
    check.reason.clear();
  } catch (const imaging::DataError &e) {
    check.kind = FileKind::Damaged;
    check.pixelsDecodable = false;
    check.reason = QString::fromStdString(e.what());
  }
}

} // namespace quendril::dicom
