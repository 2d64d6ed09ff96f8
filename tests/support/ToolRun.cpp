/*
 * Runs an outside program to its end with QProcess and turns each way the run can go wrong into a
 * non-fatal gtest failure, returning with ran still false. dcmdump and dciodvfy wrap runTool with
 * their own expected endings, and dciodvfy also sorts the printed lines and checks them against
 * the exit status.
 */
#include "support/ToolRun.h"

#include "support/TimeScale.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <algorithm>

namespace quendril::test {

QString ToolRun::text() const {
  return QString::fromLocal8Bit(out + err);
}

ToolRun runTool(const QString &program, const QStringList &arguments, const ToolEnd &end) {
  const std::string call =
      (program + QLatin1Char(' ') + arguments.join(QLatin1Char(' '))).toStdString();
  ToolRun run;
  QProcess process;
  process.start(program, arguments);
  // Both waits scale with the build: a time scale of 3 gives 90 s to start and 180 s to finish.
  if (!process.waitForStarted(scaledMs(30000))) {
    ADD_FAILURE() << call << ": did not start (" << process.errorString().toStdString() << ")";
    return run;
  }
  // Closing standard input lets a program that reads it see end of file instead of waiting out the
  // limit.
  process.closeWriteChannel();
  if (!process.waitForFinished(scaledMs(60000))) {
    process.kill();
    process.waitForFinished();
    ADD_FAILURE() << call << ": did not finish in time";
    return run;
  }
  run.out = process.readAllStandardOutput();
  run.err = process.readAllStandardError();
  // A program ended by a signal, like the kill -SEGV case in the tests, lands here with exitCode
  // still -1.
  if (process.exitStatus() != QProcess::NormalExit) {
    ADD_FAILURE() << call << ": crashed\n" << run.text().toStdString();
    return run;
  }
  run.exitCode = process.exitCode();
  if (std::find(end.exitCodes.begin(), end.exitCodes.end(), run.exitCode) == end.exitCodes.end()) {
    ADD_FAILURE() << call << ": exit status " << run.exitCode << "\n" << run.text().toStdString();
    return run;
  }
  if (end.prints && run.out.trimmed().isEmpty() && run.err.trimmed().isEmpty()) {
    ADD_FAILURE() << call << ": printed nothing";
    return run;
  }
  run.ran = true;
  return run;
}

ToolRun dcmdump(const QStringList &arguments) {
  return runTool(QStringLiteral("dcmdump"), arguments);
}

Verification dciodvfy(const QString &file, const QStringList &options) {
  Verification v;
  v.run = runTool(QStringLiteral("/usr/bin/dciodvfy"), options + QStringList{file},
                  {.exitCodes = {0, 1}, .prints = true});
  if (!v.run.ran)
    return v;
  for (const QString &line : v.run.text().split(QLatin1Char('\n'))) {
    if (line.startsWith(QLatin1String("Error")))
      v.errors << line;
    else if (line.startsWith(QLatin1String("Warning")))
      v.warnings << line;
  }
  // Status 0 must come with no Error line and status 1 with at least one; a disagreement, such as
  // status 1 with no Error line, clears ran.
  if ((v.run.exitCode == 0) != v.errors.isEmpty()) {
    ADD_FAILURE() << "dciodvfy " << file.toStdString() << ": exit status " << v.run.exitCode
                  << " with " << v.errors.size() << " error lines\n"
                  << v.run.text().toStdString();
    v.run.ran = false;
  }
  return v;
}

} // namespace quendril::test
