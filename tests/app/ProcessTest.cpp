/*
 * Tests how outside programs are found, started, listed by name and stopped, how a second start of
 * the same program folder hands over to the first, and how the built workstation ends on signals.
 * `fakeProgram` copies `sleep` under a chosen name so that a real process runs under that name,
 * and `waitFor` polls a condition while processing events. The appointment test runs the import
 * program over two starts of the fixture under a shared test lock. `RealStation` launches the real
 * executable offscreen, with its own home folder and configuration folder.
 */
#include "app/AppFixture.h"
#include "app/ProcessTools.h"
#include "app/SingleInstance.h"
#include "support/TestLock.h"
#include "support/TimeScale.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QThread>

#include <csignal>

using namespace quendril;

namespace {

// A stand-in for an outside program: a copy of sleep under the wanted name.
QString fakeProgram(const test::TempStation &st, const QString &relative) {
  const QString path = st.path(relative);
  QDir().mkpath(QFileInfo(path).absolutePath());
  // A copy of `sleep` keeps a process alive, for as long as its argument says, under the wanted
  // file name.
  QFile::copy(QStringLiteral("/bin/sleep"), path);
  QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
  return path;
}

bool waitFor(const std::function<bool()> &condition, int ms = test::scaledMs(5000)) {
  QElapsedTimer t;
  t.start();
  // Events are processed on each round so that queued signals, such as those counted by a
  // QSignalSpy, arrive while waiting.
  while (!condition() && t.elapsed() < ms) {
    QCoreApplication::processEvents();
    QThread::msleep(10);
  }
  // The condition is checked once more, so a condition met just at the time limit still counts.
  return condition();
}

} // namespace

TEST(Process, ProgramsAreFoundWithOrWithoutExe) {
  test::TempStation st(false);
  EXPECT_EQ(findProgram(st.root(), QStringLiteral("help.exe")), QString());
  const QString plain = fakeProgram(st, QStringLiteral("gdt/didedaz"));
  // A Windows-style name with a leading backslash and `.exe` finds the file stored without `.exe`.
  EXPECT_EQ(findProgram(st.root(), QStringLiteral("\\gdt\\didedaz.exe")), plain);
  QFile::remove(plain);
  const QString withExe = fakeProgram(st, QStringLiteral("gdt/didedaz.exe"));
  EXPECT_EQ(findProgram(st.root(), QStringLiteral("gdt\\didedaz.exe")), withExe);
  st.write(QStringLiteral("help"), "not executable");
  // A file of the right name that is only readable is not taken as a program.
  QFile::setPermissions(st.path(QStringLiteral("help")), QFileDevice::ReadOwner);
  EXPECT_EQ(findProgram(st.root(), QStringLiteral("help.exe")), QString());
}

// Not the appointment program's name: the test of that program may run meanwhile, and
// would find this one running.
TEST(Process, RunningProgramsAreFoundByName) {
  test::TempStation st(false);
  const QString program = fakeProgram(st, QStringLiteral("gdt/QLOOKUP"));
  const qint64 pid = startDetached(program, {QStringLiteral("30")}, st.root());
  ASSERT_GT(pid, 0);
  // The file is named `QLOOKUP`, yet the lowercase name with `.exe` is expected to find its
  // process.
  EXPECT_TRUE(
      waitFor([&] { return runningProcesses(QStringLiteral("qlookup.exe")).contains(pid); }));
  EXPECT_TRUE(terminateProcess(pid));
  EXPECT_TRUE(
      waitFor([&] { return !runningProcesses(QStringLiteral("qlookup.exe")).contains(pid); }));
}

using Appointments = test::AppFixture;

// One test, so that no other test's import program is running meanwhile; the lock keeps
// the options test's copy away.
TEST_F(Appointments, ImportProgramIsStartedOnceAndKeepsRunningAfterExit) {
  // The lock is held for the whole test, until `alone` goes out of scope.
  const test::TestLock alone(QStringLiteral("appointment-program"));
  setting("Worklist", "ImportLocalGDT", QStringLiteral("1"));
  start();
  EXPECT_EQ(station->gdtProcessId, 0);
  // With no import program in the folder, no process is recorded (id 0) and the absence is logged.
  EXPECT_TRUE(errorLog().contains(QStringLiteral("Appointment import program not found")));
  window->mnuExit_Click();

  // An import program that keeps running, as the real one does.
  const QString script = st.write(QStringLiteral("gdt/didedaz"),
                                  "#!/bin/sh\ntrap 'kill $!; exit 0' TERM\nsleep 30 &\nwait\n");
  // The script traps TERM to end its background `sleep` and exit 0, so terminating it leaves no
  // child behind.
  QFile::setPermissions(script, QFile::permissions(script) | QFileDevice::ExeOwner);
  start();
  const qint64 pid = station->gdtProcessId;
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(waitFor([&] { return runningProcesses(QStringLiteral("didedaz")).contains(pid); }));
  window->mnuExit_Click();
  start(); // a second start finds it running and starts no other
  // Id 0 here means this start launched nothing, because the earlier process was found running.
  EXPECT_EQ(station->gdtProcessId, 0);
  EXPECT_TRUE(runningProcesses(QStringLiteral("didedaz")).contains(pid));
  // The exit of the station leaves the import program running, so the test ends it itself.
  terminateProcess(pid);
  EXPECT_TRUE(waitFor([&] { return !runningProcesses(QStringLiteral("didedaz")).contains(pid); }));
}

TEST(Process, SecondStartOfTheSameFolderActivatesTheFirst) {
  test::TempStation a(false), b(false);
  SingleInstance first(a.root());
  // Nobody listens yet for this folder, so activation fails (200 is passed as the argument).
  EXPECT_FALSE(first.activateRunningInstance(200));
  ASSERT_TRUE(first.listen());
  QSignalSpy activated(&first, &SingleInstance::activationRequested);
  SingleInstance second(a.root());
  EXPECT_TRUE(second.activateRunningInstance());
  EXPECT_TRUE(waitFor([&] { return activated.count() == 1; }));
  SingleInstance elsewhere(b.root());
  // Only the same program folder reaches the listener; `b` has none.
  EXPECT_FALSE(elsewhere.activateRunningInstance(200))
      << "another program folder is another station";
}

namespace {

// Runs the real workstation in a fresh program folder.
struct RealStation {
  test::TempStation st;
  QProcess process;
  void start(const QStringList &extra = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the program run without a display; the configuration folder
    // inside the temporary folder keeps its configuration writes there.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), st.path(QStringLiteral("xdg")));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(QUENDRIL_EXECUTABLE),
                  QStringList{QStringLiteral("--home"), st.root()} + extra);
  }
};

} // namespace

TEST(RealProgram, TerminationSignalRunsTheOrderlyExit) {
  // Each signal gets a fresh station and folder.
  for (int signal : {SIGTERM, SIGINT}) {
    RealStation station;
    station.start();
    ASSERT_TRUE(station.process.waitForStarted(test::scaledMs(5000)));
    // Ready once the scan folder exists; then leave a file where exit must clean up.
    ASSERT_TRUE(waitFor(
        [&] {
          return station.st.exists(QStringLiteral("scans/debug")) &&
                 station.st.exists(QStringLiteral("local.mdb"));
        },
        test::scaledMs(15000)));
    QThread::msleep(300);
    // A leftover in `processing` that only an orderly exit removes.
    station.st.write(QStringLiteral("processing/left.tmp"), "x");
    ::kill(pid_t(station.process.processId()), signal);
    ASSERT_TRUE(station.process.waitForFinished(test::scaledMs(15000)));
    // A process killed outright by the signal would end with CrashExit; NormalExit with code 0
    // shows that the program handled the signal and ended itself.
    EXPECT_EQ(station.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(station.process.exitCode(), 0)
        << station.process.readAllStandardError().toStdString();
    EXPECT_FALSE(station.st.exists(QStringLiteral("processing/left.tmp"))) << "signal " << signal;
  }
}

TEST(RealProgram, SecondStartHandsOverAndEnds) {
  RealStation station;
  station.start();
  ASSERT_TRUE(waitFor([&] { return station.st.exists(QStringLiteral("scans/debug")); },
                      test::scaledMs(15000)));
  QThread::msleep(300);
  QProcess second;
  // The second start gets the same environment, so it uses the same display setting and
  // configuration folder as the first.
  QProcessEnvironment env = station.process.processEnvironment();
  second.setProcessEnvironment(env);
  second.start(QStringLiteral(QUENDRIL_EXECUTABLE), {QStringLiteral("--home"), station.st.root()});
  // The second program must end on its own after handing over to the first.
  ASSERT_TRUE(second.waitForFinished(test::scaledMs(15000)));
  EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
  EXPECT_EQ(station.process.state(), QProcess::Running) << "the first keeps running";
  // The first must end by itself after terminate, within the scaled limit.
  station.process.terminate();
  EXPECT_TRUE(station.process.waitForFinished(test::scaledMs(15000)));
}
