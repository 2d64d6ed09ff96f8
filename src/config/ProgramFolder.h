#pragma once
// The program folder (the executable's folder, or --home) and the fixed names of the
// working folders and files below it.
#include <QString>
#include <QStringList>

namespace quendril {

class ProgramFolder {
public:
  ProgramFolder() = default;
  explicit ProgramFolder(const QString &root);

  const QString &root() const { return root_; }
  /// Joins a relative path written with "\" or "/" ("\scans\failed") to the root.
  QString path(const QString &relative) const;

  QString logs() const { return path(QStringLiteral("Logs")); }
  QString scans() const { return path(QStringLiteral("scans")); }
  QString scansFailed() const { return path(QStringLiteral("scans/failed")); }
  QString scratch() const { return path(QStringLiteral("dcmImg")); }
  QString exportFolder() const { return path(QStringLiteral("Export")); }
  QString processing() const { return path(QStringLiteral("processing")); }
  QString localDatabase() const { return path(QStringLiteral("local.mdb")); }
  QString defaultDatabase() const { return path(QStringLiteral("defaultlocal.mdb")); }
  QString languageDatabase() const { return path(QStringLiteral("GUI/guilang.dat")); }
  QString appointmentDatabase() const { return path(QStringLiteral("gdt/worklist.dat")); }
  QString patientIdCounter() const { return path(QStringLiteral("PatID.txt")); }
  QString splashIni() const { return path(QStringLiteral("Forms/Splash.ini")); }
  QString lutFolder() const { return path(QStringLiteral("LUT")); }

  /// Folders created at start before the settings are read, in order.
  static QStringList outputFolders();
  /// Intake and raw folders created after the image store, in order.
  static QStringList intakeFolders();

private:
  QString root_;
};

/// The program folder from the command line ("--home DIR") or the executable's folder.
QString resolveProgramFolder(const QStringList &arguments, const QString &executableFolder);

} // namespace quendril
