// The status line's states and notices: a notice about one image goes after a while,
// a state stays, and nothing the station is doing is hidden by an old notice.
#include "app/StatusLine.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QThread>

#include <gtest/gtest.h>

using namespace quendril;

namespace {

/// Turns the event loop until the line shows `text` or two seconds passed.
QString lineAfterExpiry(const StatusLine &line, const QString &text) {
  QDeadlineTimer deadline(2000);
  while (line.text() != text && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
  return line.text();
}

} // namespace

TEST(StatusLine, NoticesGoStatesStay) {
  QLabel label;
  StatusLine line(StatusPanels{&label});
  line.setNoticeTime(30);
  const QString waiting = QStringLiteral("2 exposures wait for a patient");
  const QString filed = QStringLiteral("Image filed under patient OTHER-7");

  line.show(waiting);
  line.notify(filed);
  EXPECT_EQ(label.text(), filed);
  EXPECT_EQ(lineAfterExpiry(line, waiting), waiting) << "the state comes back";

  line.show(QString());
  line.notify(filed);
  line.show(QString()); // the intake's idle pass has nothing to say
  EXPECT_EQ(label.text(), filed) << "an empty state leaves a fresh notice";
  EXPECT_EQ(lineAfterExpiry(line, QString()), QString()) << "then the notice goes";

  line.notify(filed);
  line.show(QStringLiteral("Sending to ARCHIVE"));
  EXPECT_EQ(label.text(), QStringLiteral("Sending to ARCHIVE")) << "a new state replaces it";
  QCoreApplication::processEvents();
  QThread::msleep(60);
  QCoreApplication::processEvents();
  EXPECT_EQ(label.text(), QStringLiteral("Sending to ARCHIVE")) << "and is not cleared by it";
}

TEST(StatusLine, WithoutAStatusBarNothingIsShown) {
  StatusLine line(StatusPanels{});
  line.notify(QStringLiteral("x"));
  line.show(QStringLiteral("y"));
  line.showImageCount(QStringLiteral("3"));
  line.showExposure(QStringLiteral("EI 250"));
  line.showStationNotice(QStringLiteral("DEMO"));
  EXPECT_EQ(line.text(), QString());
}

TEST(StatusLine, EachPanelShowsOnlyItsOwnText) {
  QLabel activity, count, exposure, station;
  StatusLine line(StatusPanels{&activity, &count, &exposure, &station});
  line.show(QStringLiteral("Converting"));
  line.showImageCount(QStringLiteral("3 images"));
  line.showExposure(QStringLiteral("EI 250"));
  line.showStationNotice(QStringLiteral("DEMO STATION"));
  EXPECT_EQ(activity.text(), QStringLiteral("Converting"));
  EXPECT_EQ(count.text(), QStringLiteral("3 images"));
  EXPECT_EQ(exposure.text(), QStringLiteral("EI 250"));
  EXPECT_EQ(station.text(), QStringLiteral("DEMO STATION"));
}
