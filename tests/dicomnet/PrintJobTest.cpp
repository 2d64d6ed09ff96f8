// What the operator reads when a film could not be printed.
#include "dicomnet/PrintJob.h"

#include "dicomnet/PrintFixture.h"
#include "dimse/NetworkLimits.h"
#include "dimse/PrintUser.h"

namespace quendril {
namespace {

using dimse::PrintFailure;
using PrintJobText = test::PrintFixture;

// For each failure kind, filmFailureText gives "#n: " followed by the language message, filled
// from the job (printer name, host, port, AE title) and the outcome (step, status, description).
TEST_F(PrintJobText, EveryFailureIsToldWithItsNumberInTheInterfaceLanguage) {
  FilmJob job;
  job.printerName = QStringLiteral("Ward film");
  job.host = QStringLiteral("10.0.0.7");
  job.port = QStringLiteral("104");
  job.calledAeTitle = QStringLiteral("WARDPRN");
  // A time-out without a step is reported with the association limit; one during a step, such as
  // N-ACTION, uses the message limit.
  const int seconds = dimse::networkLimits().messageSeconds;
  const int associationSeconds = dimse::networkLimits().associationSeconds;
  struct Case {
    PrintFailure failure;
    QString step;
    quint16 status;
    QString expected;
  };
  const QString detail = QStringLiteral("technical detail");
  // Statuses are written as "0x" and four upper-case hex digits, for example 0x0106 and 0xC602.
  const Case cases[] = {
      {PrintFailure::NoConnection,
       {},
       0,
       language->message(MessageId::NoConnectionToNode).arg("WARDPRN", "10.0.0.7", "104")},
      {PrintFailure::Refused,
       {},
       0,
       language->message(MessageId::NodeRefusedAssociation).arg("WARDPRN")},
      {PrintFailure::TimedOut,
       {},
       0,
       language->message(MessageId::NodeTimedOut).arg(associationSeconds)},
      {PrintFailure::TimedOut, "N-ACTION Basic Film Box", 0,
       language->message(MessageId::NodeTimedOut).arg(seconds)},
      {PrintFailure::NoPrintService,
       {},
       0,
       language->message(MessageId::NoGrayscalePrinting).arg("Ward film")},
      {PrintFailure::StepFailed, "N-CREATE Basic Film Box", 0x0106,
       language->message(MessageId::PrinterRefusedFilm)
           .arg("Ward film", "N-CREATE Basic Film Box", "0x0106")},
      {PrintFailure::StepFailed, "N-ACTION Basic Film Box", 0xC602,
       language->message(MessageId::PrinterRefusedFilm)
           .arg("Ward film", "N-ACTION Basic Film Box", "0xC602")},
      {PrintFailure::ConnectionLost, "N-SET Basic Grayscale Image Box", 0,
       language->message(MessageId::PrinterBrokeOff).arg("Ward film")},
      {PrintFailure::Settings,
       {},
       0,
       language->message(MessageId::PrinterSettingsUnusable).arg("Ward film", detail)},
      {PrintFailure::Image,
       {},
       0,
       language->message(MessageId::FilmNotPrinted).arg("Ward film", detail)},
  };
  for (const Case &c : cases) {
    FilmJobOutcome outcome;
    // Failure and number are set to the same value here, so the expected prefix is the failure's
    // own number.
    outcome.failure = int(c.failure);
    outcome.number = int(c.failure);
    outcome.step = c.step;
    outcome.status = c.status;
    outcome.description = detail;
    const QString text = filmFailureText(*language, job, outcome);
    EXPECT_EQ(text, QStringLiteral("#%1: ").arg(int(c.failure)) + c.expected);
    // No "%" left in the text means every placeholder of the message was filled.
    EXPECT_FALSE(text.contains(QLatin1String("%"))) << text.toStdString();
  }
  // A failure outside the printer's: the general text with the description.
  FilmJobOutcome other;
  // The failure is left at its default and only the number is set. The text falls back to
  // FilmNotPrinted with the description.
  other.number = 5;
  other.description = detail;
  EXPECT_EQ(filmFailureText(*language, job, other),
            QStringLiteral("#5: ") +
                language->message(MessageId::FilmNotPrinted).arg("Ward film", detail));
}

} // namespace
} // namespace quendril
