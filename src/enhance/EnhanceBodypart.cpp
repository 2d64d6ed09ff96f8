/*
 * Works out which body part's parameter folder enhances an image. ownBodypart reads the name the
 * image gives itself, and bodypartFor matches that name against the LUT subfolders, letter case
 * aside. When no folder matches, "Default" is used and the image's own name is kept.
 */
#include "enhance/EnhanceBodypart.h"

#include "dicom/Tags.h"

#include <QDir>

namespace quendril::enhance {

namespace tags = dicom::tags;

namespace {
const QString kFallBack = QStringLiteral("Default");
} // namespace

QString ownBodypart(const dicom::DicomObject &image) {
  QString own = image.text(tags::kBodyPart).trimmed();
  if (own.compare(QLatin1String("ANY"), Qt::CaseInsensitive) == 0)
    own.clear();
  if (own.isEmpty())
    own = image.text(tags::kBodypartName).section(QLatin1Char('^'), 0, 0).trimmed();
  return own;
}

EnhanceBodypart bodypartFor(const QString &own, const QString &chosen, const QString &lutFolder) {
  if (own.isEmpty())
    return {chosen, chosen, false};
  const QStringList folders = QDir(lutFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString &folder : folders)
    if (folder.compare(own, Qt::CaseInsensitive) == 0)
      return {folder, folder, false};
  // The own name "KNEE" with no KNEE folder gives {Default, KNEE, true}.
  return {kFallBack, own, true};
}

} // namespace quendril::enhance
