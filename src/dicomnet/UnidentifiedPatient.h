#pragma once
// Images from another system that carry no Patient ID. They are never taken for the
// current patient's: each is filed under a made-up patient of its own, shared by the
// images of one study that name the same person, and marked, so that the operator
// finds them and says whose they are.
#include "records/Records.h"

#include <QHash>
#include <QString>

namespace quendril {

class LocalRecords;

/// Made-up IDs issued while files are being stored together, before their rows exist.
using IssuedUnidentified = QHash<QString, QString>;

/// The unidentified patient under which an image of `person` (no ID) in study
/// `studyUid` is filed: the one already holding images of that study that name the same
/// person, else a new one. `issued` remembers the IDs given out in the same burst.
QString unidentifiedPatientFor(const PatientRecord &person, const QString &studyUid,
                               LocalRecords &records, IssuedUnidentified &issued, int language);

} // namespace quendril
