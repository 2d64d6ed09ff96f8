#pragma once
// The outside programs the tests check files with: dcmdump, dciodvfy, unzip and DCMTK's
// converters. A run that did not happen must never read as "nothing wrong", so every
// run records a test failure unless the program started, finished in time, exited
// normally with a status that means it did its work and, where it always prints,
// printed something.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace quendril::test {

/// What one run of a program left behind.
struct ToolRun {
  bool ran = false; ///< started, finished and ended as expected
  int exitCode = -1;
  QByteArray out; ///< standard output
  QByteArray err; ///< standard error
  /// Standard output, then standard error, as text.
  QString text() const;
};

/// How a run must end to count as done.
struct ToolEnd {
  std::vector<int> exitCodes{0}; ///< the exit statuses that mean the program did its work
  bool prints = true;            ///< the program prints something on every such run
};

/// Runs `program` with `arguments` and records a test failure unless it ended as `end`
/// says.
ToolRun runTool(const QString &program, const QStringList &arguments, const ToolEnd &end = {});

/// dcmdump with `arguments`: it read the whole file (exit status 0) and printed it.
ToolRun dcmdump(const QStringList &arguments);

/// What dciodvfy says about a DICOM file.
struct Verification {
  ToolRun run;
  QStringList errors;   ///< its "Error" lines
  QStringList warnings; ///< its "Warning" lines
};

/// dciodvfy with `options` on `file`. It always names the object it checked; its exit
/// status is 0 without errors and 1 with them, and must agree with the lines it printed.
Verification dciodvfy(const QString &file, const QStringList &options = {});

} // namespace quendril::test
