#include "enhance/OriginalImage.h"

#include "config/Settings.h"
#include "dicom/Tags.h"
#include "enhance/EnhanceBodypart.h"
#include "imaging/DataError.h"

#include <QFileInfo>

namespace quendril::enhance {

using dicom::DicomObject;
namespace tags = dicom::tags;

namespace {

// Results are made from originals, so one step is the rule; a few more cover results
// of older versions that enhanced a result again.
constexpr int kMaxSteps = 8;

ImageReference referenceOf(const DicomObject &image) {
  return {image.sopClassUid().trimmed(), image.sopInstanceUid().trimmed()};
}

EnhanceSource storedImage(const QString &file) {
  EnhanceSource source;
  source.object = DicomObject::read(file);
  source.pixels = std::make_shared<const imaging::PixelImage>(source.object.pixels());
  source.object.releasePixelData();
  // The operator's orientation of the original, as it was last saved.
  source.rotate = int(source.object.number(tags::kRotate).value_or(0));
  source.flip = int(source.object.number(tags::kFlip).value_or(0));
  source.bodyPart = ownBodypart(source.object);
  return source;
}

} // namespace

StartingImage startingImage(EnhanceSource shown, const QString &imageStorageDir) {
  StartingImage start;
  if (!isEnhancementResult(shown.object)) {
    start.original = referenceOf(shown.object);
    start.source = std::move(shown);
    return start;
  }
  EnhanceSource current = std::move(shown);
  for (int step = 0; step < kMaxSteps; ++step) {
    const ImageReference ref = sourceImageOf(current.object);
    const QString file =
        withTrailingSlash(imageStorageDir) + ref.sopInstanceUid + QStringLiteral(".dcm");
    if (ref.isEmpty() || !dicom::isSafeUid(ref.sopInstanceUid) || !QFileInfo(file).isFile()) {
      // The original is not here; the detector raw file still holds the exposure as
      // it was taken.
      const QString raw = rawFileOf(current.object, imageStorageDir);
      if (!raw.isEmpty() && QFileInfo(raw).isFile()) {
        start.original = ref;
        start.source = std::move(current);
        return start;
      }
      start.problem =
          ref.isEmpty()
              ? QStringLiteral("Image %1 is an enhanced image that does not name its original")
                    .arg(current.object.sopInstanceUid())
              : QStringLiteral("The original %1 of enhanced image %2 is not in the image store")
                    .arg(ref.sopInstanceUid, current.object.sopInstanceUid());
      return start;
    }
    try {
      current = storedImage(file);
    } catch (const imaging::DataError &e) {
      start.problem = QStringLiteral("The original %1 cannot be read: %2")
                          .arg(file, QString::fromUtf8(e.what()));
      return start;
    }
    if (!isEnhancementResult(current.object)) {
      start.original = referenceOf(current.object);
      start.source = std::move(current);
      return start;
    }
  }
  start.problem = QStringLiteral("No original was found for enhanced image %1")
                      .arg(current.object.sopInstanceUid());
  return start;
}

} // namespace quendril::enhance
