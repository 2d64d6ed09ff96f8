// The window captions as the window system shows them: the real workstation on a
// virtual X screen (Xvfb), its windows' titles read back with xwininfo.
#include "support/TempStation.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

using namespace quendril;

namespace {

// The titles of every window on the screen.
QStringList windowTitles(const QString &display) {
  // Runs xwininfo on the virtual screen, not on the test's own display, by setting DISPLAY in a
  // copy of the system environment.
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), display);
  p.setProcessEnvironment(env);
  p.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
  // These are EXPECT checks, not ASSERT checks, so a failed run still returns whatever titles
  // could be parsed from its output.
  EXPECT_TRUE(p.waitForStarted(10000) && p.waitForFinished(10000)) << "xwininfo did not run";
  EXPECT_EQ(p.exitCode(), 0);
  QStringList titles;
  // Each titled window in the tree output is a hex id followed by a quoted name, and the capture
  // takes the text between the quotes.
  const QRegularExpression title(QStringLiteral(R"re(0x[0-9a-f]+ "([^"]*)")re"));
  auto m = title.globalMatch(QString::fromUtf8(p.readAllStandardOutput()));
  while (m.hasNext())
    titles << m.next().captured(1);
  return titles;
}

} // namespace

TEST(WindowCaption, TheProgramIsNamedOnceInEveryCaption) {
  QProcess xvfb;
  // With -displayfd 1, Xvfb chooses a free display number itself and writes it to its standard
  // output, which the loop below reads. With -nolisten tcp it opens no network port.
  xvfb.start(QStringLiteral("Xvfb"),
             {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
              QStringLiteral("0"), QStringLiteral("1600x1000x24"), QStringLiteral("-nolisten"),
              QStringLiteral("tcp")});
  ASSERT_TRUE(xvfb.waitForStarted(10000))
      << "Xvfb did not start (scripts/setup-deps.sh installs it)";
  QString number;
  QElapsedTimer t;
  t.start();
  // Reads in 200 ms slices for up to 15 s until the number has arrived.
  while (number.isEmpty() && t.elapsed() < 15000) {
    xvfb.waitForReadyRead(200);
    number = QString::fromUtf8(xvfb.readAllStandardOutput()).trimmed();
  }
  ASSERT_FALSE(number.isEmpty()) << "Xvfb named no display";
  // For example, output "99" gives the display ":99".
  const QString display = QLatin1Char(':') + number;

  test::TempStation st;
  QProcess station;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), display);
  // The X11 platform plugin makes the station really draw on the virtual screen, and
  // XDG_CONFIG_HOME points into the temporary station.
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), st.path(QStringLiteral("xdg")));
  station.setProcessEnvironment(env);
  station.start(QStringLiteral(QUENDRIL_EXECUTABLE), {QStringLiteral("--home"), st.root()});
  ASSERT_TRUE(station.waitForStarted(10000));

  // The main window and, over it, the new patient dialog.
  QStringList titles;
  t.restart();
  // Matches only a caption that is exactly the program name and a three-part version, with nothing
  // appended.
  auto mainWindow = [&] {
    return titles.filter(
        QRegularExpression(QStringLiteral("^Quendril Version \\d+\\.\\d+\\.\\d+$")));
  };
  // Counts as the dialog any title that is not the main window, not a Qt-internal window ("Qt
  // ...") and not the bare program name.
  auto dialogs = [&] {
    QStringList found;
    for (const QString &title : titles)
      if (!title.startsWith(QStringLiteral("Quendril Version")) &&
          !title.startsWith(QStringLiteral("Qt ")) && title != QStringLiteral("quendril"))
        found << title;
    return found;
  };
  // Reads the titles again every 200 ms, for up to 30 s, until both windows are up.
  while (t.elapsed() < 30000) {
    titles = windowTitles(display);
    if (!mainWindow().isEmpty() && !dialogs().isEmpty())
      break;
    QThread::msleep(200);
  }
  EXPECT_EQ(mainWindow().size(), 1) << titles.join(QStringLiteral(" | ")).toStdString();
  EXPECT_EQ(dialogs().size(), 1) << "the new patient dialog";
  for (const QString &title : titles) {
    // The rules under test: the program name appears at most once per caption, and no caption uses
    // an em dash separator.
    EXPECT_LE(title.count(QStringLiteral("Quendril")), 1) << title.toStdString();
    EXPECT_FALSE(title.contains(QStringLiteral(" \u2014 "))) << title.toStdString();
  }
  station.terminate();
  EXPECT_TRUE(station.waitForFinished(15000));
  xvfb.terminate();
  xvfb.waitForFinished(5000);
}
