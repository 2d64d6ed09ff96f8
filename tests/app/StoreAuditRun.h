#pragma once
// The store audit as an administrator runs it: the real program with --verify-store on
// a program folder. Tests that store, move, correct or delete images end with it.
#include "support/TimeScale.h"

#include <QProcess>
#include <QString>
#include <gtest/gtest.h>

namespace quendril::test {

/// The audit's findings; fails the test when the program did not run to its end.
inline QString verifyStore(const QString &programFolder, int *exitCode = nullptr) {
  QProcess audit;
  audit.setProcessChannelMode(QProcess::MergedChannels);
  audit.start(QStringLiteral(QUENDRIL_EXECUTABLE),
              {QStringLiteral("--home"), programFolder, QStringLiteral("--verify-store")});
  const bool finished = audit.waitForFinished(scaledMs(120000));
  EXPECT_TRUE(finished) << "the store audit did not end";
  EXPECT_EQ(audit.exitStatus(), QProcess::NormalExit);
  if (exitCode)
    *exitCode = audit.exitCode();
  return QString::fromLocal8Bit(audit.readAll());
}

/// The audit finds nothing to report.
inline void expectStoreClean(const QString &programFolder) {
  int code = -1;
  const QString findings = verifyStore(programFolder, &code);
  EXPECT_EQ(code, 0) << "store audit:\n" << findings.toStdString();
}

} // namespace quendril::test
