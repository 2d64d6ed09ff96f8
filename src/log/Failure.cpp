#include "log/Failure.h"

#include "log/Log.h"

namespace quendril {

Failure::Failure(qint32 number, const QString &description)
    : std::runtime_error(description.toStdString()), number_(number) {}

bool runLogged(const QString &where, const std::function<void()> &step) noexcept {
  try {
    step();
    return true;
  } catch (const Failure &f) {
    log::LogError(f.number(), f.description(), where);
  } catch (const std::exception &e) {
    log::LogError(kErrGeneral, QString::fromUtf8(e.what()), where);
  } catch (...) {
    log::LogError(kErrGeneral, QStringLiteral("Unknown failure"), where);
  }
  return false;
}

} // namespace quendril
