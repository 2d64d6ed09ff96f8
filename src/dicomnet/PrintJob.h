#pragma once
// One press of "Print": the film's settings and picture, sent on a worker thread, and
// what the operator is told when it fails.
#include "dicomnet/PrintPreview.h"

#include <QString>
#include <QStringList>

namespace quendril {

class Language;

struct FilmJob {
  QString printerName;
  QString host, port, callingAeTitle, calledAeTitle;
  QString displayFormat = QStringLiteral("STANDARD\\1,1");
  QString orientation; ///< "PORTRAIT" or "LANDSCAPE"
  QString filmSizeId;  ///< as sent, e.g. "10INX14IN"
  QString magnificationType;
  FilmSnapshot film;
};

struct FilmJobOutcome {
  bool printed = false;
  int number = 0;      ///< the failure's number
  int failure = 0;     ///< dimse::PrintFailure, 0 for another failure
  QString description; ///< the technical description (the log's)
  QString step;        ///< the step the printer refused
  quint16 status = 0;  ///< the printer's status for that step
  QStringList notes;   ///< warnings and clean-up notes of a printed film
};

/// Makes the picture and prints it. Safe on any thread: it uses only what `job` holds.
/// Never throws.
FilmJobOutcome runFilmJob(const FilmJob &job) noexcept;

/// The error box: "#" + number + ": " + the failure in the interface language.
QString filmFailureText(Language &language, const FilmJob &job, const FilmJobOutcome &outcome);

} // namespace quendril
