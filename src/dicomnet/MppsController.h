#pragma once
// Telling the department's information system about each examination performed for a
// worklist order: the first exposure stored for the order opens its procedure step
// ("IN PROGRESS"), closing the study (next patient, New Study, exit) closes it with
// every image still kept ("COMPLETED"), or "DISCONTINUED" when the radiographer deleted
// them all. Only with a procedure step node configured (section Mpps).
//
// The messages go out on a thread of their own, one after the other: an exposure never
// waits for the network. A message that fails is logged, told to the operator once,
// and kept (also in a small file of the journal, over a restart) to be sent again at
// the next close; the steps are always sent in the order they were begun, each opened
// before it is closed.
#include "dicomnet/MppsPending.h"
#include "dimse/MppsUser.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace quendril {

struct Settings;
class Language;

class MppsController : public QObject {
  Q_OBJECT
public:
  /// `pendingFile`: where the steps still owed are kept.
  MppsController(const Settings &settings, Language &language, QString pendingFile,
                 QObject *parent = nullptr);
  ~MppsController() override; ///< waits for nothing: a message in flight is dropped

  /// A procedure step node is set up (AE title, address and port).
  bool configured() const;

  /// An exposure of the open study was stored: `order` is the study's worklist order
  /// (empty for a study begun by hand, which has no step).
  void exposureStored(const ScheduledOrder &order, const dicom::DicomObject &image);
  /// An image was deleted; it leaves the open step.
  void imageDeleted(const QString &sopInstanceUid);
  /// The study was closed: its step is closed, and what is still owed is sent.
  void studyClosed();
  /// At exit: the open study is closed and the messages owed are given at most
  /// `milliseconds` to go out; what did not stays in the journal for the next start.
  void finish(int milliseconds);

  /// The steps still owed, the open one included.
  QList<PendingStep> pending() const { return steps_; }
  bool sending() const { return sending_; }

  /// Tells the operator, in the interface language (the status line).
  std::function<void(const QString &)> tellOperator;

signals:
  /// A sending pass ended; `owed` steps are still waiting.
  void passFinished(int owed);

private:
  struct Gate;
  struct Outcome;
  dimse::MppsNode node() const;
  StepStation station() const;
  PendingStep *openStep();
  void send();
  /// Takes in the results of the pass that ended; nothing when they were taken already.
  void collect();
  void fail(PendingStep &step, bool closing, const dimse::MppsResult &result);
  void save();

  const Settings &settings_;
  Language &language_;
  QString pendingFile_;
  QList<PendingStep> steps_;
  QString openStudy_; ///< the study UID of the open step; empty when none is open
  bool sending_ = false;
  bool again_ = false; ///< something new to send arrived during a pass
  std::shared_ptr<Gate> gate_;
};

} // namespace quendril
