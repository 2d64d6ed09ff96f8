// Saving the settings: every key of a file in one flush, the lock file in one write,
// so a crash while saving leaves either the old or the new settings, never a mix.
#include "config/IniFile.h"
#include "config/LockFile.h"
#include "config/Settings.h"
#include "config/SettingsStore.h"
#include "support/TempStation.h"
#include "support/TimeScale.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QThread>
#include <gtest/gtest.h>

using namespace quendril;

TEST(SettingsBatch, AllKeysOfOneBatchArriveTogether) {
  test::TempStation st(false);
  SettingsStore store(st.root());
  ASSERT_TRUE(store.setBatch(
      kAppDorivel,
      {{QStringLiteral("Image"), QStringLiteral("Mod"), QStringLiteral("DX")},
       {QStringLiteral("Vaultrim"), QStringLiteral("LocalAET"), QStringLiteral("Q1")}}));
  // A second store reads the file, not the first one's cache.
  SettingsStore again(st.root());
  EXPECT_EQ(again.value(kAppDorivel, QStringLiteral("Image"), QStringLiteral("Mod")),
            QStringLiteral("DX"));
  EXPECT_EQ(again.value(kAppDorivel, QStringLiteral("Vaultrim"), QStringLiteral("LocalAET")),
            QStringLiteral("Q1"));
}

TEST(SettingsBatch, AFailedBatchIsForgottenAndNotWrittenLater) {
  test::TempStation st(false);
  SettingsStore store(st.root());
  // The settings file cannot be replaced: a folder stands where it would be.
  ASSERT_TRUE(QDir().mkpath(store.folder() + QStringLiteral("/Dorivel.ini")));
  EXPECT_FALSE(store.setBatch(kAppDorivel, {{QStringLiteral("Image"), QStringLiteral("Institution"),
                                             QStringLiteral("half")}}));
  EXPECT_FALSE(store.find(kAppDorivel, QStringLiteral("Image"), QStringLiteral("Institution")));
  // Once the file can be written again, another key's flush does not carry the
  // forgotten batch along.
  ASSERT_TRUE(QDir(store.folder() + QStringLiteral("/Dorivel.ini")).removeRecursively());
  ASSERT_TRUE(store.setValue(kAppDorivel, QStringLiteral("GUI"), QStringLiteral("Maximized"),
                             QStringLiteral("1")));
  SettingsStore again(st.root());
  EXPECT_FALSE(again.find(kAppDorivel, QStringLiteral("Image"), QStringLiteral("Institution")));
}

TEST(SettingsLockFile, WritesAllFiveKeysAndKeepsTheRestOfTheFile) {
  test::TempStation st(false);
  const QString file =
      st.write(QStringLiteral("rerevizi.dat"), "; written by the installer\n[Other]\nKeep=yes\n"
                                               "[Rerevizi]\nT2bCu=0\n");
  SettingsLock read;
  readSettingsLock(file, read);
  EXPECT_EQ(read.T1bUc, 1); // missing: its default
  EXPECT_EQ(read.T2bCu, 0);
  ASSERT_TRUE(writeSettingsLock(file, SettingsLock{0, 1, 0, 1, 1}));
  SettingsLock back{9, 9, 9, 9, 9};
  readSettingsLock(file, back);
  EXPECT_EQ(back.T1bUc, 0);
  EXPECT_EQ(back.T2bCu, 1);
  EXPECT_EQ(back.T3CbU, 0);
  EXPECT_EQ(back.T4rs4, 1);
  EXPECT_EQ(back.Xmlt1, 1);
  EXPECT_EQ(ReadIniString(QStringLiteral("Other"), QStringLiteral("Keep"), QString(), file),
            QStringLiteral("yes"));
  EXPECT_TRUE(st.read(QStringLiteral("rerevizi.dat")).startsWith("; written by the installer"));
  // A value that is no integer keeps what was there.
  st.write(QStringLiteral("rerevizi.dat"), "[Rerevizi]\nT1bUc=yes\n");
  SettingsLock kept{0, 0, 0, 0, 0};
  readSettingsLock(file, kept);
  EXPECT_EQ(kept.T1bUc, 0);
  EXPECT_EQ(kept.T2bCu, 1);
}

TEST(SettingsBatch, ASaveKilledAtAnyMomentLeavesOneWholeSet) {
  test::TempStation st(false);
  const QString root = st.root();
  {
    // The first whole set, as an earlier save left it.
    SettingsStore store(root);
    Settings s = defaultSettings(root);
    s.Institution = s.LocalAET = s.Remote[2].Port = s.WorklistStation = s.DBServer = s.FontType =
        QStringLiteral("A");
    s.Lock = SettingsLock{0, 0, 0, 0, 0};
    ASSERT_TRUE(SaveSettings(store, root, s, 0, 0));
  }
  QRandomGenerator random(20261213);
  int killedWhileSaving = 0;
  for (int round = 0; round < 12; ++round) {
    QProcess saver;
    saver.setProgram(QStringLiteral(QUENDRIL_SAVE_LOOP));
    saver.setArguments({root});
    saver.start();
    ASSERT_TRUE(saver.waitForStarted(test::scaledMs(5000)));
    QThread::msleep(quint64(test::scaledMs(20 + int(random.bounded(60)))));
    if (saver.state() == QProcess::Running)
      ++killedWhileSaving;
    saver.kill();
    ASSERT_TRUE(saver.waitForFinished(test::scaledMs(5000)));

    SettingsStore store(root);
    Settings s = defaultSettings(root);
    LoadSettings(store, root, s);
    const QString mark = s.Institution;
    ASSERT_TRUE(mark == QLatin1String("A") || mark == QLatin1String("B"))
        << "round " << round << ": " << mark.toStdString();
    for (const QString &other :
         {s.LocalAET, s.Remote[2].Port, s.WorklistStation, s.DBServer, s.FontType})
      EXPECT_EQ(other, mark) << "round " << round;
    QSettings file(store.folder() + QStringLiteral("/Dorivel.ini"), QSettings::IniFormat);
    EXPECT_EQ(file.status(), QSettings::NoError);
    // The lock file is whole as well: its five flags are all 0 or all 1.
    const int flag = s.Lock.T1bUc;
    EXPECT_TRUE(flag == 0 || flag == 1) << "round " << round;
    for (int other : {s.Lock.T2bCu, s.Lock.T3CbU, s.Lock.T4rs4, s.Lock.Xmlt1})
      EXPECT_EQ(other, flag) << "round " << round;
  }
  EXPECT_EQ(killedWhileSaving, 12);
}
