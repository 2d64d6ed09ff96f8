// The command line of the workstation and of scripts/run.sh, run for real.
#include "app/CommandLine.h"
#include "support/TempStation.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

using namespace quendril;

namespace {

using Action = CommandLine::Action;

// Puts "quendril" first, as a real argv would have it, so the parser meets the options from index
// 1 on. For example, argv({"--help"}) gives {"quendril", "--help"}.
QStringList argv(std::initializer_list<const char *> args) {
  QStringList list{QStringLiteral("quendril")};
  for (const char *a : args)
    list << QString::fromUtf8(a);
  return list;
}

struct ProgramRun {
  // Holds -1 unless the process ended normally, so a crash can never match an expected code.
  int exitCode = -1;
  QString out, err;
};

// The real executable in a program folder with the shipped language tables, and no
// window system at all: neither a display nor a Qt platform is named.
ProgramRun runProgram(const test::TempStation &st, const QStringList &args) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("DISPLAY"));
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  // XDG_CONFIG_HOME points into the temporary station, so user configuration that the program or
  // Qt reads or writes stays inside that folder.
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), st.path(QStringLiteral("xdg")));
  p.setProcessEnvironment(env);
  // "--home" and the station root come before the test's own arguments, so every run uses the
  // temporary folder.
  p.start(QStringLiteral(QUENDRIL_EXECUTABLE),
          QStringList{QStringLiteral("--home"), st.root()} + args);
  // EXPECT rather than ASSERT, so that the output gathered so far is still returned after a
  // timeout.
  EXPECT_TRUE(p.waitForFinished(20000));
  ProgramRun r;
  // After a crash or a kill, exitCode carries no meaning, so -1 is reported instead.
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = QString::fromUtf8(p.readAllStandardOutput());
  r.err = QString::fromUtf8(p.readAllStandardError());
  return r;
}

} // namespace

// In each row, refused is empty unless the action is Refuse; then it names the argument that was
// turned down. "--home" followed by "--exit-when-ready" refuses "--home", because the next token
// is an option and not a value. "--home=" refuses itself for its empty value, and a "--" is
// refused like any stray word.
TEST(CommandLine, OptionsAreReadAndAnythingElseIsRefused) {
  const struct {
    QStringList args;
    Action action;
    const char *refused;
  } cases[] = {
      {argv({}), Action::Run, ""},
      {argv({"--home", "/tmp/a", "--exit-when-ready", "--screenshot", "s.png"}), Action::Run, ""},
      {argv({"--home=/tmp/a"}), Action::Run, ""},
      {argv({"--help"}), Action::Help, ""},
      {argv({"--bogus", "-h"}), Action::Help, "" /* help wins wherever it stands */},
      {argv({"--version"}), Action::Version, ""},
      {argv({"--bogus"}), Action::Refuse, "--bogus"},
      {argv({"extra"}), Action::Refuse, "extra"},
      {argv({"--home"}), Action::Refuse, "--home"},
      {argv({"--home", "--exit-when-ready"}), Action::Refuse, "--home"},
      {argv({"--home="}), Action::Refuse, "--home="},
      {argv({"--screenshot"}), Action::Refuse, "--screenshot"},
      {argv({"--exit-when-ready", "--"}), Action::Refuse, "--"},
  };
  for (const auto &c : cases) {
    // Failure messages carry the whole list, program name included.
    SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
    const CommandLine line = parseCommandLine(c.args);
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.refused, QString::fromUtf8(c.refused));
  }
  // A second parse of the full line checks that the values themselves are kept, not only the
  // action.
  const CommandLine full =
      parseCommandLine(argv({"--home", "/tmp/a", "--exit-when-ready", "--screenshot", "s.png"}));
  EXPECT_EQ(full.home, QStringLiteral("/tmp/a"));
  EXPECT_EQ(full.screenshot, QStringLiteral("s.png"));
  EXPECT_TRUE(full.exitWhenReady);
}

TEST(CommandLine, HelpAndVersionAnswerOnTheTerminalWithoutAScreen) {
  test::TempStation st;
  const ProgramRun help = runProgram(st, {QStringLiteral("--help")});
  EXPECT_EQ(help.exitCode, 0) << help.err.toStdString();
  // Help goes to standard output, and its text names every option the program accepts.
  EXPECT_TRUE(help.out.startsWith(QStringLiteral("Usage: quendril"))) << help.out.toStdString();
  for (const char *option : {"--home", "--exit-when-ready", "--screenshot", "--version"})
    EXPECT_TRUE(help.out.contains(QLatin1String(option))) << option;
  const ProgramRun version = runProgram(st, {QStringLiteral("--version")});
  EXPECT_EQ(version.exitCode, 0) << version.err.toStdString();
  EXPECT_TRUE(version.out.startsWith(QStringLiteral("quendril "))) << version.out.toStdString();
  // The trimmed output, as in "quendril 1.2.3", must hold exactly two dots.
  EXPECT_EQ(version.out.trimmed().count(QLatin1Char('.')), 2) << "major.minor.patch";
  // The absence of local.mdb shows that answering help or version sets up no station.
  EXPECT_FALSE(st.exists(QStringLiteral("local.mdb"))) << "no station was started";
}

TEST(CommandLine, WithoutLanguageTablesHelpStillNamesTheOptionsAndLeavesTheTerminalsFolder) {
  test::TempStation empty(false), terminal(false);
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("DISPLAY"));
  env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  p.setProcessEnvironment(env);
  // The working directory is a second empty folder, so anything the program writes relative to
  // where it was started would show up there.
  p.setWorkingDirectory(terminal.root());
  p.start(QStringLiteral(QUENDRIL_EXECUTABLE),
          {QStringLiteral("--help"), QStringLiteral("--home"), empty.root()});
  // ASSERT stops the test here, because the reads below need a finished process.
  ASSERT_TRUE(p.waitForFinished(20000));
  EXPECT_EQ(p.exitCode(), 0);
  const QString out = QString::fromUtf8(p.readAllStandardOutput());
  EXPECT_TRUE(out.contains(QStringLiteral("--home")) && out.contains(QStringLiteral("--version")))
      << out.toStdString();
  // Counts every visible file and folder, leaving out "." and "..".
  EXPECT_TRUE(QDir(terminal.root()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty())
      << "nothing is written where the terminal is";
}

// withoutQtOptions drops Qt's own options with one or two dashes, together with their values, and
// also in the "=" form. Everything else is kept, the program name included. "-reverse" takes no
// value, so the "--bogus" after it stays. A bare "offscreen" stays too, since no option comes
// before it.
TEST(CommandLine, QtsOwnOptionsAreLeftToQt) {
  const struct {
    QStringList args;
    QStringList kept;
  } cases[] = {
      {argv({"-platform", "offscreen", "--home", "/a"}), argv({"--home", "/a"})},
      {argv({"--platform", "offscreen", "-reverse", "--bogus"}), argv({"--bogus"})},
      {argv({"-style=fusion", "--exit-when-ready"}), argv({"--exit-when-ready"})},
      {argv({"offscreen"}), argv({"offscreen"})},
  };
  for (const auto &c : cases)
    EXPECT_EQ(withoutQtOptions(c.args), c.kept) << c.args.join(QLatin1Char(' ')).toStdString();
}

TEST(CommandLine, AnUnknownArgumentIsRefusedWithCode2BeforeAStationStarts) {
  // With a screen and without one: the refusal is the program's own, never Qt's
  // missing screen.
  for (bool screen : {true, false}) {
    for (const char *argument : {"--exit-when-redy", "extra"}) {
      // The trace names the argument and the screen case.
      SCOPED_TRACE(testing::Message() << argument << (screen ? " offscreen" : " no screen"));
      // A fresh station for each case keeps the absence checks below free of another run's files.
      test::TempStation st;
      QProcess p;
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      env.remove(QStringLiteral("DISPLAY"));
      env.remove(QStringLiteral("QT_QPA_PLATFORM"));
      // The outer loop runs each case once with the offscreen platform and once with no platform,
      // so the program must reach its refusal without ever needing a screen.
      if (screen)
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
      env.insert(QStringLiteral("XDG_CONFIG_HOME"), st.path(QStringLiteral("xdg")));
      p.setProcessEnvironment(env);
      p.start(QStringLiteral(QUENDRIL_EXECUTABLE),
              {QStringLiteral("--home"), st.root(), QString::fromLatin1(argument)});
      ASSERT_TRUE(p.waitForFinished(20000));
      // The exit status is checked before the code, since a crash would leave the code
      // meaningless.
      EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
      // Both a misspelled option and a stray word must end with kExitUsage.
      EXPECT_EQ(p.exitCode(), kExitUsage);
      const QString err = QString::fromUtf8(p.readAllStandardError());
      EXPECT_TRUE(err.contains(QStringLiteral("Unknown argument: ") + QLatin1String(argument)))
          << err.toStdString();
      EXPECT_TRUE(err.contains(QStringLiteral("Usage: quendril")));
      // No database, scans folder or Logs folder may appear, so the refusal comes before any
      // station setup.
      EXPECT_FALSE(st.exists(QStringLiteral("local.mdb")));
      EXPECT_FALSE(st.exists(QStringLiteral("scans")));
      EXPECT_FALSE(st.exists(QStringLiteral("Logs")));
    }
  }
}

TEST(CommandLine, QtsOwnOptionsStillStartTheStation) {
  test::TempStation st;
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Only QT_QPA_PLATFORM is removed here, so the "-platform offscreen" argument is what chooses
  // the platform, and Qt must still receive it.
  env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), st.path(QStringLiteral("xdg")));
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(QUENDRIL_EXECUTABLE),
          {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--home"),
           st.root(), QStringLiteral("--exit-when-ready")});
  // Allows 30 seconds, more than the other runs, since a whole station starts and becomes ready.
  ASSERT_TRUE(p.waitForFinished(30000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  // "ready_ms" on standard output and a new local.mdb show that the station really started.
  EXPECT_TRUE(QString::fromUtf8(p.readAllStandardOutput()).contains(QStringLiteral("ready_ms")));
  EXPECT_TRUE(st.exists(QStringLiteral("local.mdb")));
}

// scripts/run.sh with its building and installing replaced: a stand-in "cmake" lays
// out a program folder whose "quendril" writes down where it ran and with what.
TEST(RunScript, TheProgramFolderIsOptionalBeforeTheDoubleDash) {
  const struct {
    QStringList args;
    // passed is the argument list the program received, joined with single spaces.
    const char *folder; // relative to the copy's root
    const char *passed;
  } cases[] = {
      {{QStringLiteral("--"), QStringLiteral("--exit-when-ready")}, "station", "--exit-when-ready"},
      {{}, "station", ""},
      {{QStringLiteral("mine")}, "mine", ""},
      {{QStringLiteral("mine"), QStringLiteral("--"), QStringLiteral("--home"),
        QStringLiteral("x")},
       "mine",
       "--home x"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
    // Each case gets its own copy, so a ran.txt from an earlier case cannot satisfy a later one.
    test::TempStation copy(false);
    QFile script(QStringLiteral(QUENDRIL_SOURCE_DIR "/scripts/run.sh"));
    ASSERT_TRUE(script.open(QIODevice::ReadOnly));
    copy.write(QStringLiteral("scripts/run.sh"), script.readAll());
    // The build script just exits 0.
    copy.write(QStringLiteral("scripts/build.sh"), "#!/bin/sh\nexit 0\n");
    // This cmake keeps the value after "--prefix" and creates that folder. It writes there a
    // quendril script that prints its own arguments into ran.txt beside it. The escaped \$*
    // expands when quendril runs, while $prefix is filled in as the file is written.
    copy.write(QStringLiteral("bin/cmake"), R"(#!/bin/sh
prefix=""
while [ $# -gt 0 ]; do [ "$1" = --prefix ] && prefix="$2"; shift; done
mkdir -p "$prefix"
cat > "$prefix/quendril" <<EOS
#!/bin/sh
printf '%s\n' "\$*" > "$prefix/ran.txt"
EOS
chmod +x "$prefix/quendril"
)");
    // Gives the owner read, write and execute on each written script.
    for (const char *f : {"scripts/run.sh", "scripts/build.sh", "bin/cmake"})
      QFile::setPermissions(copy.path(QString::fromLatin1(f)),
                            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The copy's bin folder goes in front of PATH, so run.sh finds this cmake first.
    env.insert(QStringLiteral("PATH"), copy.path(QStringLiteral("bin")) + QLatin1Char(':') +
                                           env.value(QStringLiteral("PATH")));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(copy.root());
    // run.sh is started through bash, so no execute bit or shebang is needed to launch it.
    p.start(QStringLiteral("bash"),
            QStringList{copy.path(QStringLiteral("scripts/run.sh"))} + c.args);
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // The folder that holds ran.txt shows where the program was installed and run.
    const QString ran = copy.path(QString::fromLatin1(c.folder) + QStringLiteral("/ran.txt"));
    ASSERT_TRUE(QFile::exists(ran)) << "the program ran in " << c.folder;
    QFile f(ran);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // trimmed drops the newline that printf adds, so an empty argument list compares as an empty
    // string.
    EXPECT_EQ(QString::fromUtf8(f.readAll()).trimmed(), QString::fromUtf8(c.passed));
    // A "--" is never taken as the program folder. For example, "-- --exit-when-ready" runs in
    // station with "--exit-when-ready".
    EXPECT_FALSE(QFile::exists(copy.path(QStringLiteral("--/ran.txt"))));
  }
}
