#pragma once
// A run-time failure with the number and description that go into the error log.
// Procedures throw it where a step cannot go on; the procedure's handler logs it
// with its fixed "where" text and continues or leaves with a neutral result.
#include <QString>
#include <functional>
#include <stdexcept>

namespace quendril {

/// Error numbers of our own failures (the log's number field).
enum ErrorNumber : qint32 {
  kErrCondition = -1, ///< a reported condition, not a run-time error
  kErrFileSystem = 53,
  kErrPathAccess = 75,
  kErrDatabase = 3146,
  kErrConversion = 13,
  kErrGeneral = 5,
};

class Failure : public std::runtime_error {
public:
  Failure(qint32 number, const QString &description);
  qint32 number() const { return number_; }
  QString description() const { return QString::fromUtf8(what()); }

private:
  qint32 number_;
};

/// Runs one step; a failure is logged under `where` and reported as false. The caller
/// must look at the outcome: a step that others depend on stops them when it fails.
[[nodiscard]] bool runLogged(const QString &where, const std::function<void()> &step) noexcept;
/// Runs one step whose failure the procedure deliberately goes on after (a picture not
/// refreshed, a debug line, a setting shown): the failure is logged under `where` and
/// nothing depends on it.
void runLoggedAndGoOn(const QString &where, const std::function<void()> &step) noexcept;

/// "Error #<number>: <description>": a failure as the operator is told of it.
QString failureText(qint32 number, const QString &description);
/// The operator's wording of failureText in the interface language: %1 the number,
/// %2 the description. An empty pattern, or one without both, keeps the English one.
void setFailureTextPattern(const QString &pattern);

/// As runLogged; the failure's text (failureText) is also handed to `tell`.
[[nodiscard]] bool runReported(const QString &where, const std::function<void()> &step,
                               const std::function<void(const QString &text)> &tell) noexcept;
/// As runLoggedAndGoOn; the failure's text is also handed to `tell`.
void runReportedAndGoOn(const QString &where, const std::function<void()> &step,
                        const std::function<void(const QString &text)> &tell) noexcept;

} // namespace quendril
