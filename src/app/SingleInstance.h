#pragma once
// One workstation per program folder: a second start brings the running one's window
// forward and ends. Stations in other program folders are independent.
#include <QObject>
#include <QString>

class QLocalServer;

namespace quendril {

class SingleInstance : public QObject {
  Q_OBJECT
public:
  explicit SingleInstance(const QString &programFolder, QObject *parent = nullptr);
  ~SingleInstance() override;

  /// True when another instance of this program folder is running; it has then been
  /// asked to bring its main window forward.
  bool activateRunningInstance(int timeoutMs = 2000);
  /// Starts answering later starts; false when the name cannot be taken.
  bool listen();

  QString serverName() const { return name_; }

signals:
  void activationRequested();

private:
  QString name_;
  QLocalServer *server_ = nullptr;
};

} // namespace quendril
