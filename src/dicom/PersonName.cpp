/*
 * Splits a DICOM Person Name value into its five parts, taken from the first component group that
 * has any part.
 */
#include "dicom/PersonName.h"

#include <QStringList>

namespace quendril::dicom {

PersonName parsePersonName(const QString &value) {
  const QString first = value.section(QLatin1Char('\\'), 0, 0);
  // For "=Yamada^Tarou" the empty first group yields an empty name, so the second group is
  // returned.
  for (const QString &group : first.split(QLatin1Char('='))) {
    const QStringList parts = group.split(QLatin1Char('^'));
    PersonName name;
    name.last = parts.value(0).trimmed();
    name.first = parts.value(1).trimmed();
    name.middle = parts.value(2).trimmed();
    name.prefix = parts.value(3).trimmed();
    name.suffix = parts.value(4).trimmed();
    if (!name.isEmpty())
      return name;
  }
  return {};
}

PersonName personNameOf(const DicomObject &object, Tag tag) {
  return parsePersonName(object.text(tag));
}

} // namespace quendril::dicom
