/*
 * Runs procedure steps under one handler: a thrown Failure keeps its number, while any other
 * exception or thrown value is logged under kErrGeneral. The operator's text comes from a
 * replaceable pattern. runReported does the work, and the three other wrappers call it with or
 * without a tell function.
 */
#include "log/Failure.h"

#include "log/Log.h"

namespace quendril {

Failure::Failure(qint32 number, const QString &description)
    : std::runtime_error(description.toStdString()), number_(number) {}

namespace {

QString &failurePattern() {
  static QString pattern = QStringLiteral("Error #%1: %2");
  return pattern;
}

} // namespace

void setFailureTextPattern(const QString &pattern) {
  // A pattern lacking %1 or %2 is ignored, so the text always carries both; the default gives
  // "Error #53: Disk full" for failureText(53, "Disk full").
  if (pattern.contains(QLatin1String("%1")) && pattern.contains(QLatin1String("%2")))
    failurePattern() = pattern;
}

QString failureText(qint32 number, const QString &description) {
  return failurePattern().arg(number).arg(description);
}

bool runReported(const QString &where, const std::function<void()> &step,
                 const std::function<void(const QString &text)> &tell) noexcept {
  // Stays kErrGeneral unless the step threw a Failure with its own number.
  qint32 number = kErrGeneral;
  QString description;
  try {
    step();
    return true;
  } catch (const Failure &f) {
    number = f.number();
    description = f.description();
  } catch (const std::exception &e) {
    description = QString::fromUtf8(e.what());
  } catch (...) {
    description = QStringLiteral("Unknown failure");
  }
  log::LogError(number, description, where);
  if (tell) {
    // An exception from tell is swallowed so the function keeps its noexcept promise.
    try {
      tell(failureText(number, description));
    } catch (...) {
      // Telling the operator failed as well; the log line stands.
    }
  }
  return false;
}

bool runLogged(const QString &where, const std::function<void()> &step) noexcept {
  return runReported(where, step, nullptr);
}

void runLoggedAndGoOn(const QString &where, const std::function<void()> &step) noexcept {
  (void)runReported(where, step, nullptr);
}

void runReportedAndGoOn(const QString &where, const std::function<void()> &step,
                        const std::function<void(const QString &text)> &tell) noexcept {
  (void)runReported(where, step, tell);
}

} // namespace quendril
