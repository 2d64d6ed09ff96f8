/*
 * Builds and reads back the attributes that mark an enhanced radiograph as made from its original.
 * markDerived rewrites Image Type, fills the Derivation Description from derivationDescription,
 * and replaces the Source Image Sequence with one reference to the original. It also sets the
 * instance number and the content date and time when they are given. sourceImageOf and
 * isEnhancementResult read these marks again. nextInstanceNumber, fed by storedInstanceNumbers
 * from the image files in the store, picks a number that matches none already taken.
 */
#include "enhance/DerivedImage.h"

#include "config/Settings.h"
#include "dicom/Tags.h"
#include "imaging/DataError.h"

#include <QFileInfo>
#include <algorithm>

namespace quendril::enhance {

using dicom::DicomObject;
using namespace dicom::tags;

namespace {

// The Derivation Description has VR ST, which holds at most 1024 characters; the built text is cut
// to this length.
constexpr int kDescriptionLimit = 1024; // ST

// Six significant digits in the shortest form, e.g. 1.5 gives "1.5" and 0.1234567 gives
// "0.123457", so the description stays short.
QString number(double value) {
  return QString::number(value, 'g', 6);
}

} // namespace

QString derivationDescription(const Derivation &how) {
  const EnhanceParameters &p = how.parameters;
  QStringList gains;
  for (double g : p.gains)
    gains << number(g);
  // With body part "CHEST" and file "chest.par" the text starts "Enhancement <level> (CHEST,
  // chest.par):"; with neither, the parenthesis is left out, and with only one of them it stands
  // alone in it.
  QString where = how.bodyPart;
  if (!how.parameterFile.isEmpty())
    where += (where.isEmpty() ? QString() : QStringLiteral(", ")) + how.parameterFile;
  const QString text =
      QStringLiteral("Enhancement %1%2: bands %3; gains %4; curve %5; edge %6; noise %7; detail %8")
          .arg(how.levelName, where.isEmpty() ? QString() : QStringLiteral(" (") + where + ')')
          .arg(p.bands)
          .arg(gains.join(QLatin1Char(' ')), number(p.curve), number(p.edgeAmount),
               number(p.noiseFloor), number(p.detailLimit));
  return text.left(kDescriptionLimit);
}

void markDerived(DicomObject &result, const Derivation &how) {
  // The kind of image stays described (a radiograph's further values); only its origin
  // changes.
  QStringList type = result.text(kImageType).split(QLatin1Char('\\'));
  // A missing second value is padded so both can be set: "ORIGINAL" becomes "DERIVED\SECONDARY",
  // and "ORIGINAL\PRIMARY\AP" becomes "DERIVED\SECONDARY\AP".
  while (type.size() < 2)
    type << QString();
  type[0] = QStringLiteral("DERIVED");
  type[1] = QStringLiteral("SECONDARY");
  result.setText(kImageType, type.join(QLatin1Char('\\')));
  result.setText(kDerivationDescription, derivationDescription(how));

  // The result names its own original only; what the original was made from is the
  // original's to say.
  result.remove(kSourceImageSequence);
  // An empty reference (no instance UID) leaves the result with no Source Image Sequence at all,
  // rather than an empty item.
  if (!how.original.isEmpty()) {
    DicomObject item;
    item.setText(kReferencedSopClass, how.original.sopClassUid);
    item.setText(kReferencedSopInstance, how.original.sopInstanceUid);
    result.appendItem(kSourceImageSequence, item);
  }

  // Zero or a negative number keeps whatever instance number the result already carries.
  if (how.instanceNumber > 0)
    result.setNumber(kInstanceNumber, how.instanceNumber);
  if (how.made.isValid()) {
    result.setText(kContentDate, how.made.toString(QStringLiteral("yyyyMMdd")));
    result.setText(kContentTime, how.made.toString(QStringLiteral("HHmmss")));
  }
}

ImageReference sourceImageOf(const DicomObject &image) {
  if (image.itemCount(kSourceImageSequence) < 1)
    return {};
  // Only the first item is read; markDerived always leaves at most one.
  const DicomObject item = image.item(kSourceImageSequence, 0);
  return {item.text(kReferencedSopClass).trimmed(), item.text(kReferencedSopInstance).trimmed()};
}

bool isEnhancementResult(const DicomObject &image) {
  // Trimmed because DICOM text values may carry a padding space.
  return image.text(kImageProcessingApplied).trimmed() == QLatin1String("1");
}

// Taken {3, 7} with atLeast 1 gives 8; an empty list with atLeast 0 gives 1, never less.
int nextInstanceNumber(const QList<int> &taken, int atLeast) {
  int next = std::max(1, atLeast);
  for (int n : taken)
    next = std::max(next, n + 1);
  return next;
}

QList<int> storedInstanceNumbers(const QString &storeDir, const QStringList &instanceUids) {
  QList<int> numbers;
  for (const QString &uid : instanceUids) {
    // A UID that fails dicom::isSafeUid is skipped before it becomes part of a file path.
    if (!dicom::isSafeUid(uid))
      continue;
    const QString file = withTrailingSlash(storeDir) + uid + QStringLiteral(".dcm");
    if (!QFileInfo(file).isFile())
      continue;
    try {
      // Only the header is read: the pixels stay in the file.
      if (const auto n = DicomObject::read(file).number(kInstanceNumber))
        numbers << int(*n);
    } catch (const imaging::DataError &) {
      // An image that cannot be read holds no number another image could clash with.
    }
  }
  return numbers;
}

} // namespace quendril::enhance
