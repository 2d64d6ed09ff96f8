#pragma once
// Dates and times as they go into DICOM attributes and file names.
#include <QDateTime>
#include <QString>

namespace quendril {

QString DateStamp(const QDateTime &when = QDateTime::currentDateTime()); ///< "yyyymmdd"
QString TimeStamp(const QDateTime &when = QDateTime::currentDateTime()); ///< "HHMMSS"

/// For a numeric text: its integer part, plus 1 when it holds "." or ",".
/// A non-numeric text gives 0. Used for the divisions of the burned-in scale.
int ParseLeadingIndex(const QString &text);

} // namespace quendril
