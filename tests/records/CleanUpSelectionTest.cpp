// The clean-up's cut-off day and its four choices over the local database.
#include "records/CleanUpSelection.h"
#include "records/RecordsFixture.h"

using namespace quendril;
using CleanUpSelection = test::RecordsFixture;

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
  for (const auto &c : cases) {
    QStringList uids;
    for (const CleanUpImage &i : selectCleanUpImages(*rec, c.action, cutoff)) {
      uids << i.instanceUid;
      EXPECT_EQ(i.archived, i.instanceUid == QStringLiteral("1.2"));
    }
    uids.sort();
    EXPECT_EQ(uids, c.uids) << int(c.action);
    EXPECT_EQ(countCleanUpImages(*rec, c.action, cutoff), c.uids.size()) << int(c.action);
  }
}
