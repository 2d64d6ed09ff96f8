#pragma once
// The store audit: every image file of the image store and every image row of the
// local database are read (read-only, beside a running station) and compared. Each
// image must have exactly one row and each row one file, and both must name the same
// patient and study; every row names a patient, and every patient named has a
// Patient row. Each finding is one line for the administrator.
#include <QString>
#include <QStringList>

namespace quendril {

/// The findings; empty when the store and the database agree. Throws Failure when the
/// database cannot be opened at all.
QStringList auditStore(const QString &databaseFile, const QString &storeDir);

} // namespace quendril
