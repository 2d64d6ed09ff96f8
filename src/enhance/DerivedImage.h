#pragma once
// What makes an enhanced image recognisable as a derived image of its original, for this
// workstation, the archive and the reading station: Image Type DERIVED\SECONDARY, a
// Derivation Description naming the level and its parameters, a Source Image Sequence
// that references the original, its own instance number and the moment it was made.
// Enhancement always starts again from the original, never from an earlier result.
#include "dicom/DicomObject.h"
#include "enhance/EnhanceParameters.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace quendril::enhance {

/// The image a result was made from, as its Source Image Sequence names it.
struct ImageReference {
  QString sopClassUid;
  QString sopInstanceUid;
  bool isEmpty() const { return sopInstanceUid.isEmpty(); }
};

/// How one result was made.
struct Derivation {
  ImageReference original;
  QString levelName;            ///< the level's one name in the interface language
  QString parameterFile;        ///< file name of the level's parameters
  EnhanceParameters parameters; ///< as read from it
  QString bodyPart;             ///< whose parameters were used
  int instanceNumber = 0;       ///< 0: left as it is
  QDateTime made;               ///< content date and time
};

/// The Derivation Description (0008,2111) of a result: the level, the body part and the
/// parameters that made it, within the 1024 characters the attribute holds.
QString derivationDescription(const Derivation &how);

/// Marks `result` as derived: Image Type's first two values become DERIVED and SECONDARY
/// (the rest kept), the Derivation Description, a Source Image Sequence with one item
/// referencing the original, the instance number and the content date and time.
void markDerived(dicom::DicomObject &result, const Derivation &how);

/// The original `image` names in its Source Image Sequence; empty when none.
ImageReference sourceImageOf(const dicom::DicomObject &image);
/// True for a result of this station's enhancement: (0028,9446) carries 1 on them, also
/// on results made before they named their original.
bool isEnhancementResult(const dicom::DicomObject &image);

/// The next instance number of a study: one above every number `taken` holds and above
/// `atLeast` - 1.
int nextInstanceNumber(const QList<int> &taken, int atLeast = 1);
/// The instance numbers the stored images `instanceUids` carry (files
/// "<storeDir><uid>.dcm"; an unreadable file or one without a number is skipped).
QList<int> storedInstanceNumbers(const QString &storeDir, const QStringList &instanceUids);

} // namespace quendril::enhance
