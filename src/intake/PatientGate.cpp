#include "intake/PatientGate.h"

#include "intake/ScanFolder.h"
#include "lang/Language.h"
#include "lang/MessageService.h"
#include "log/Log.h"
#include "records/PatientContext.h"

#include <QTimer>

namespace quendril {
namespace {

// More names would push the buttons off a small screen.
constexpr int kListedFiles = 12;

QString clockText(const QDateTime &when) {
  return when.toString(QStringLiteral("HH:mm:ss"));
}

} // namespace

PatientGate::PatientGate(ScanFolder &scanFolder, const PatientContext &panel,
                         MessageService &messages, Language &language, QObject *parent)
    : QObject(parent), scanFolder_(scanFolder), panel_(panel), messages_(messages),
      language_(language) {}

void PatientGate::panelChanged() {
  const QString id = panel_.entry(PanelEntry::PatientId).trimmed();
  if (id == current_)
    return;
  current_ = id;
  emit xrayReadyChanged(!id.isEmpty());
  if (!id.isEmpty() && scanFolder_.waiting().count > 0)
    askSoon();
}

void PatientGate::waitingChanged(const WaitingExposures &waiting) {
  if (waiting.count > 0 && !current_.isEmpty())
    askSoon();
}

void PatientGate::askSoon() {
  if (askPending_)
    return;
  askPending_ = true;
  QTimer::singleShot(0, this, [this] {
    askPending_ = false;
    askAboutWaiting();
  });
}

void PatientGate::askAboutWaiting() {
  if (asking_)
    return;
  const WaitingExposures waiting = scanFolder_.waiting();
  const PatientRecord patient = panel_.read();
  const QString id = patient.PATID.trimmed();
  if (waiting.count == 0 || id.isEmpty())
    return;
  asking_ = true;
  const QString name = QString(patient.LastName + QLatin1Char(' ') + patient.FirstName).trimmed();
  // The operator sees what is being given away, file by file; Yes cannot be undone
  // without a correction, so a hasty Enter answers No.
  QStringList listed = waiting.files.mid(0, kListedFiles);
  if (waiting.files.size() > kListedFiles)
    listed << QStringLiteral("… (+%1)").arg(waiting.files.size() - kListedFiles);
  const QString question = language_.message(MessageId::WaitingExposuresQuestion)
                               .arg(waiting.count)
                               .arg(clockText(waiting.firstArrival), clockText(waiting.lastArrival),
                                    name, id, listed.join(QLatin1Char('\n')));
  const MessageAnswer answer =
      messages_.show(MessageIcon::Question, question, MessageButtons::YesNoDefaultNo);
  asking_ = false;
  // The patient may have changed while the question was open: the answer is about the
  // patient it named.
  if (answer == MessageAnswer::Yes) {
    log::LogDebug(QStringLiteral("%1 waiting exposure(s) given to patient %2 by the operator")
                      .arg(waiting.count)
                      .arg(id));
    scanFolder_.acceptWaiting(id);
  } else {
    scanFolder_.setAsideWaiting();
  }
}

} // namespace quendril
