#pragma once
// One run of the clean-up (the wizard's DeleteTimer): count the chosen images, ask
// before an image not yet sent to the archive is lost, delete them a few at a time on
// timer steps (so the window keeps answering and Cancel is heard between two steps),
// then remove the patients left without images when the station does not keep them.
// Every line of the status text comes from the language tables.
#include "lang/MessageId.h"
#include "records/CleanUpDeletion.h"
#include "records/CleanUpSelection.h"

#include <QDate>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class QThread;

namespace quendril {

struct Settings;
class Failure;
class Language;
class MessageService;

/// What a clean-up works with; the station's own pieces.
struct CleanUpContext {
  const Settings &settings;
  LocalDatabase &database;
  LocalRecords &records;
  StoreJournal &journal;
  Language &language;
  MessageService &messages;
  QString programTitle;
  /// The detector raw files' folder ("\RAW"); the image store is ImageStorageDir.
  QString rawDir;
  /// Instance UIDs of the images the open study shows (the study strip and the viewer):
  /// they are kept, since the window still works on their files.
  std::function<QSet<QString>()> openImages;
  /// The patient in the patient panel: kept even without images, since the next
  /// exposure is filed under it.
  std::function<QString()> currentPatient;
  /// Today's date (replaced by tests).
  std::function<QDate()> today;
  /// A clean-up window that closed itself after its run leaves its status here (the
  /// main window's status line), so that the operator can still read what it did.
  std::function<void(const QString &status)> leaveStatus{};
};

class CleanUpRun : public QObject {
  Q_OBJECT
public:
  CleanUpRun(CleanUpContext context, QObject *parent = nullptr);
  ~CleanUpRun() override;

  /// Starts the run for `action` (DeleteTimer_Timer); nothing happens while one runs.
  void start(CleanUpAction action);
  /// Stops after the images being deleted now; the closing steps still run.
  void cancel();
  bool busy() const { return busy_; }

  QString statusText() const { return status_.join(QLatin1Char('\n')); }
  int deletedCount() const { return deleted_; }
  int progressValue() const { return progress_; }
  int progressMaximum() const { return maximum_; }

  /// A run's deletion step handles at most this many images.
  static constexpr int kMaxBatch = 400;

signals:
  void statusChanged(const QString &text);
  void progressChanged(int value, int maximum);
  void finished();

private:
  /// What the selection found, read off the interface thread.
  struct Selection {
    int count = 0;
    QList<CleanUpImage> images;
    std::optional<std::pair<qint32, QString>> failure;
  };

  void begin(CleanUpAction action);
  void chosen(CleanUpAction action, const Selection &selection);
  void deleteStep();
  void deletionDone();
  void failed(const Failure &failure);
  void patientsStep();
  void finish();

  void setStatus(const QString &line);
  void appendStatus(const QString &line);
  QString title(const char *key, int count = -1) const;
  QString message(MessageId id, const QString &arg1 = QString(),
                  const QString &arg2 = QString()) const;
  void setProgress(int value, int maximum);
  void next(void (CleanUpRun::*step)());

  CleanUpContext ctx_;
  ImageDeletion deletion_;
  QTimer stepTimer_;
  std::unique_ptr<QThread> selecting_;
  void (CleanUpRun::*nextStep_)() = nullptr;

  bool busy_ = false;
  bool cancel_ = false;
  QStringList status_;
  QStringList toDelete_;
  int position_ = 0;
  int batch_ = 8;
  int deleted_ = 0;
  int withoutFile_ = 0;
  int keptUnsent_ = 0;
  int keptOpen_ = 0;
  int progress_ = 0;
  int maximum_ = 0;
  QStringList patients_;
  int patientPosition_ = 0;
};

} // namespace quendril
