// The clean-up's cut-off day and its four choices over the local database.
#include "records/CleanUpSelection.h"
#include "records/RecordsFixture.h"

#include <cstdlib>

using namespace quendril;
using CleanUpSelection = test::RecordsFixture;

// retentionDays is the weeks times seven, held at zero or above: 3 gives 21, 52 gives 364, and 0
// and -2 give 0. The cut-off is today minus that many days, so it is never after today.
TEST(CleanUpCutoff, IsTodayMinusTheRetentionWeeksAndNeverLaterThanToday) {
  const QDate today(2026, 3, 1);
  const struct {
    int weeks;
    QDate cutoff;
    int days;
  } cases[] = {
      {3, QDate(2026, 2, 8), 21}, // across the end of February
      {0, today, 0},
      {-2, today, 0}, // a negative retention must not reach into the future
      {52, QDate(2025, 3, 2), 364},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(cleanUpCutoff(today, c.weeks), c.cutoff) << c.weeks;
    EXPECT_EQ(retentionDays(c.weeks), c.days) << c.weeks;
  }
}

TEST_F(CleanUpSelection, EachChoiceCountsWhatItListsAndCarriesTheSentState) {
  patient(QStringLiteral("1"), QStringLiteral("Berg"));
  const QDate cutoff(2026, 11, 22);
  // Three images: one far older than the cut-off, one on the cut-off day itself, and one whose
  // patient "orphan" has no row. Only the one on the cut-off day is marked archived.
  image(QStringLiteral("1.1"), QStringLiteral("1"), QStringLiteral("9.1"),
        QDateTime(QDate(1999, 1, 1), QTime(9, 0))); // the year 1999 is older than 2026
  image(QStringLiteral("1.2"), QStringLiteral("1"), QStringLiteral("9.2"),
        QDateTime(cutoff, QTime(9, 0)));
  image(QStringLiteral("1.3"), QStringLiteral("orphan"), QStringLiteral("9.3"),
        QDateTime(QDate(2000, 1, 1), QTime(9, 0)));
  rec->markArchived(QStringLiteral("1.2"));
  const struct {
    CleanUpAction action;
    QStringList uids;
  } cases[] = {
      {CleanUpAction::OlderThanRetention, {QStringLiteral("1.1"), QStringLiteral("1.3")}},
      {CleanUpAction::Sent, {QStringLiteral("1.2")}},
      {CleanUpAction::Unsent, {QStringLiteral("1.1"), QStringLiteral("1.3")}},
      {CleanUpAction::All, {QStringLiteral("1.1"), QStringLiteral("1.2"), QStringLiteral("1.3")}},
  };
  // Older-than-retention means strictly before the cut-off day, so 1.2 on that day is left out.
  // Sent lists only archived images, Unsent lists the rest whatever their age, and All includes
  // the image with no patient row.
  for (const auto &c : cases) {
    QStringList uids;
    for (const CleanUpImage &i : selectCleanUpImages(*rec, c.action, cutoff)) {
      uids << i.instanceUid;
      // Each listed image carries its archived state; only 1.2 has it set.
      EXPECT_EQ(i.archived, i.instanceUid == QStringLiteral("1.2"));
    }
    // Sorting is needed because the order of the selection is not what is checked here.
    uids.sort();
    EXPECT_EQ(uids, c.uids) << int(c.action);
    // For every choice the count must equal the length of the list, so a count shown beforehand
    // matches what is then cleaned up.
    EXPECT_EQ(countCleanUpImages(*rec, c.action, cutoff), c.uids.size()) << int(c.action);
  }
}

// Old is what came to this station before the cut-off day and was taken before it: an
// old study received today is today's work (a 2004 study received seconds before the
// disk ran low must not be chosen).
TEST_F(CleanUpSelection, AnImageIsOldByItsStudyDateAndByItsArrivalHere) {
  patient(QStringLiteral("1"), QStringLiteral("Berg"));
  // The cut-off is taken from the real clock, because arrivals default to now and must be compared
  // with the same day.
  const QDate cutoff = QDate::currentDate().addDays(-21);
  const QDateTime now = QDateTime::currentDateTime();
  const QDateTime longAgo(QDate(2005, 2, 1), QTime(10, 0));
  const QDateTime oldStudy(QDate(2004, 6, 3), QTime(9, 30));
  const struct {
    const char *name;
    QDateTime study;
    QDateTime arrived; ///< invalid: arrival not known (a row from before arrivals were kept)
    bool old;
  } cases[] = {
      {"old study received a moment ago", oldStudy, now.addSecs(-5), false},
      {"old study received long ago", oldStudy, longAgo, true},
      {"old study received on the cut-off day", oldStudy, QDateTime(cutoff, QTime(0, 0, 1)), false},
      {"old study received the day before", oldStudy, QDateTime(cutoff.addDays(-1), QTime(23, 59)),
       true},
      {"study of the cut-off day, received long ago", QDateTime(cutoff, QTime(8, 0)), longAgo,
       false},
      {"old study, arrival not known", oldStudy, QDateTime(), true},
  };
  QStringList expected;
  int n = 0;
  for (const auto &c : cases) {
    const QString uid = QStringLiteral("1.%1").arg(++n);
    image(uid, QStringLiteral("1"), QStringLiteral("9.%1").arg(n), c.study,
          QStringLiteral("000000000|000"), c.arrived.isValid() ? c.arrived : now);
    if (!c.arrived.isValid())
      db->run(QStringLiteral("UPDATE Images SET Arrived = NULL WHERE InstanceUID = ?"), {uid});
    if (c.old)
      expected << uid;
  }
  QStringList chosen;
  for (const CleanUpImage &i : selectCleanUpImages(*rec, CleanUpAction::OlderThanRetention, cutoff))
    chosen << i.instanceUid;
  chosen.sort();
  n = 0;
  for (const auto &c : cases) {
    const QString uid = QStringLiteral("1.%1").arg(++n);
    // Each case is checked by name first so a failure names the case; the full list is compared
    // after.
    EXPECT_EQ(chosen.contains(uid), c.old) << c.name;
  }
  EXPECT_EQ(chosen, expected);
  EXPECT_EQ(countCleanUpImages(*rec, CleanUpAction::OlderThanRetention, cutoff), expected.size());
}

TEST_F(CleanUpSelection, ANewImageIsRecordedAsArrivingNow) {
  patient(QStringLiteral("1"), QStringLiteral("Berg"));
  ImageRecord r;
  r.FKeyPatID1 = QStringLiteral("1");
  r.InstanceUID = QStringLiteral("1.1");
  r.StudyUID = QStringLiteral("9.1");
  r.StudyDate = QDateTime(QDate(2004, 6, 3), QTime(9, 30));
  rec->insertImage(r); // no arrival given: it arrives as it is recorded
  // insertImage without an arrival stores the time of recording in yyyy-MM-dd HH:mm:ss text. The
  // check allows 5 seconds either way.
  QSqlQuery q = db->run(QStringLiteral("SELECT Arrived FROM Images WHERE InstanceUID = '1.1'"));
  ASSERT_TRUE(q.next());
  const QDateTime arrived =
      QDateTime::fromString(q.value(0).toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  EXPECT_LE(std::abs(arrived.secsTo(QDateTime::currentDateTime())), 5)
      << q.value(0).toString().toStdString();
  // A study from years ago that has just arrived is not chosen, because its arrival is after the
  // cut-off.
  EXPECT_TRUE(selectCleanUpImages(*rec, CleanUpAction::OlderThanRetention,
                                  QDate::currentDate().addDays(-21))
                  .isEmpty());
}
