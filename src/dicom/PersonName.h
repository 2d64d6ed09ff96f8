#pragma once
// The parts of a DICOM Person Name. A name may carry up to three component groups,
// alphabetic=ideographic=phonetic ("Yamada^Tarou=山田^太郎=やまだ^たろう"); the
// workstation's last and first name come from the first group that is not empty, so
// "=" and the other groups never leak into a first name. The file keeps all groups.
#include "dicom/DicomObject.h"

#include <QString>

namespace quendril::dicom {

struct PersonName {
  QString last;  ///< family name
  QString first; ///< given name
  QString middle;
  QString prefix;
  QString suffix;

  bool isEmpty() const {
    return last.isEmpty() && first.isEmpty() && middle.isEmpty() && prefix.isEmpty() &&
           suffix.isEmpty();
  }
};

/// The parts of the first value of a Person Name text (values separated by "\"):
/// the first component group with any part, each part trimmed of blanks.
PersonName parsePersonName(const QString &value);

/// The parts of attribute `tag` of `object` (decoded by its character set); empty
/// when absent.
PersonName personNameOf(const DicomObject &object, Tag tag);

} // namespace quendril::dicom
