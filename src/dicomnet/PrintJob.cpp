/*
 * Runs one film print from a self-contained FilmJob and turns its outcome into the operator's
 * error text. runFilmJob makes the picture, then drives the print user through open, the film
 * settings, one image and close, and folds every exception into a FilmJobOutcome. filmFailureText
 * picks a language message from that outcome's failure kind and puts the failure number in front
 * of it.
 */
#include "dicomnet/PrintJob.h"

#include "dimse/NetworkLimits.h"
#include "dimse/PrintUser.h"
#include "lang/Language.h"
#include "log/Failure.h"

namespace quendril {

using dimse::PrintFailure;

FilmJobOutcome runFilmJob(const FilmJob &job) noexcept {
  FilmJobOutcome outcome;
  try {
    // The picture is made before any connection is opened, so a preview without pixels fails
    // before the printer is reached.
    const QImage picture = filmPicture(job.film);
    dimse::PrintUser user(job.host, job.port, job.callingAeTitle, job.calledAeTitle);
    user.open();
    user.setImageDisplayFormat(job.displayFormat);
    user.setFilmOrientation(job.orientation);
    user.setFilmSizeId(job.filmSizeId);
    user.addFilmBoxAttribute(dicom::Tag{0x2010, 0x0060}, job.magnificationType);
    user.printImage(picture);
    outcome.notes = user.close();
    outcome.printed = true;
  } catch (const dimse::PrintError &e) {
    outcome.number = e.number();
    outcome.failure = int(e.failure());
    outcome.description = e.description();
    outcome.step = e.step();
    outcome.status = e.status();
  } catch (const std::exception &e) {
    outcome.number = kErrGeneral;
    outcome.description = QString::fromUtf8(e.what());
  } catch (...) {
    outcome.number = kErrGeneral;
    outcome.description = QStringLiteral("Unknown failure while printing");
  }
  return outcome;
}

QString filmFailureText(Language &language, const FilmJob &job, const FilmJobOutcome &outcome) {
  QString text;
  switch (PrintFailure(outcome.failure)) {
  case PrintFailure::NoConnection:
    text =
        language.message(MessageId::NoConnectionToNode).arg(job.calledAeTitle, job.host, job.port);
    break;
  case PrintFailure::Refused:
    text = language.message(MessageId::NodeRefusedAssociation).arg(job.calledAeTitle);
    break;
  case PrintFailure::TimedOut: {
    const dimse::NetworkLimits limits = dimse::networkLimits();
    text = language.message(MessageId::NodeTimedOut)
               .arg(outcome.step.isEmpty() ? limits.associationSeconds : limits.messageSeconds);
    break;
  }
  case PrintFailure::NoPrintService:
    text = language.message(MessageId::NoGrayscalePrinting).arg(job.printerName);
    break;
  case PrintFailure::StepFailed:
    text = language.message(MessageId::PrinterRefusedFilm)
               .arg(job.printerName, outcome.step,
                    QStringLiteral("0x%1")
                        .arg(outcome.status, 4, 16, QLatin1Char('0'))
                        .toUpper()
                        .replace(QLatin1String("0X"), QLatin1String("0x")));
    break;
  case PrintFailure::ConnectionLost:
    text = language.message(MessageId::PrinterBrokeOff).arg(job.printerName);
    break;
  case PrintFailure::Settings:
    text = language.message(MessageId::PrinterSettingsUnusable)
               .arg(job.printerName, outcome.description);
    break;
  // Failure 0, and any failure kind not listed above, lands here with its technical description.
  default:
    text = language.message(MessageId::FilmNotPrinted).arg(job.printerName, outcome.description);
    break;
  }
  return QStringLiteral("#%1: %2").arg(outcome.number).arg(text);
}

} // namespace quendril
