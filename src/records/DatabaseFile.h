#pragma once
// Making sure the program folder has a usable local.mdb at start-up.
#include <QString>

namespace quendril {

struct DatabaseFileCheck {
  bool created = false; ///< local.mdb was made from defaultlocal.mdb
  QString setAsidePath; ///< a damaged local.mdb was kept under this name
  QString problem;      ///< what went wrong, empty when all is well
};

/// When local.mdb is missing, copies defaultlocal.mdb to it. When local.mdb exists but
/// is not a database with the Patient and Images tables, it is never overwritten: it
/// is renamed aside (local.mdb.damaged-<stamp>) and a fresh copy is made. A file that
/// is only locked by another process is left alone. `imageStore` (ImageStorageDir)
/// dates the images of an older database that did not record their arrival.
DatabaseFileCheck ensureLocalDatabase(const QString &localPath, const QString &defaultPath,
                                      const QString &imageStore = QString());

/// Whether `path` is a database holding tables Patient and Images and view
/// view_images. `locked` is set when the file could not be read because another
/// process holds it.
bool hasLocalSchema(const QString &path, bool *locked = nullptr);

} // namespace quendril
