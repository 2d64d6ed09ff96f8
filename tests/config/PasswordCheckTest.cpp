// The administrator password: PBKDF2 as published, the exact comparison, and the
// pause after five wrong tries in a row.
#include "config/PasswordCheck.h"

#include <gtest/gtest.h>

using namespace quendril;

TEST(PasswordCheck, DerivationMatchesPublishedAndIndependentVectors) {
  const struct {
    QByteArray password, salt;
    int iterations, length;
    const char *hex;
  } cases[] = {
      // RFC 7914, section 11.
      {"passwd", "salt", 1, 64,
       "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc49ca9cccf179b645991664b39d"
       "77ef317c71b845b1e30bd509112041d3a19783"},
      {"password", "salt", 4096, 32,
       "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
      // Non-ASCII password, binary salt, the administrator record's iteration count.
      {QStringLiteral("Röntgen").toUtf8(), QByteArray::fromHex("00ff10"), 20000, 32,
       "5c6ed9bfdfa6167da37fcb1c830c00c544e44634fa8bdc53e191ceb36f033252"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(pbkdf2Sha256(c.password, c.salt, c.iterations, c.length).toHex(), QByteArray(c.hex))
        << c.password.constData() << " " << c.iterations;
}

TEST(PasswordCheck, OnlyTheExactPasswordMatches) {
  const PasswordRecord record =
      makePasswordRecord(QStringLiteral("Kv4rt$Film"), QByteArray("0123456789abcdef"), 1000);
  const struct {
    const char *typed;
    bool matches;
  } cases[] = {
      {"Kv4rt$Film", true},   {"kv4rt$film", false}, {"KV4RT$FILM", false},  {"Kv4rt$Film ", false},
      {" Kv4rt$Film", false}, {"Kv4rt$Fil", false},  {"Kv4rt$Filmm", false}, {"", false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(matchesPassword(record, QString::fromUtf8(c.typed)), c.matches) << c.typed;
  EXPECT_FALSE(matchesPassword(PasswordRecord{}, QString()));
}

TEST(PasswordCheck, TheProgramHoldsOnlyASaltedSlowHash) {
  const PasswordRecord &admin = administratorPassword();
  EXPECT_EQ(admin.salt.size(), 16);
  EXPECT_GE(admin.iterations, 10000);
  EXPECT_EQ(admin.key.size(), 32);
  for (const char *guess : {"", "admin", "administrator", "password", "quendril"})
    EXPECT_FALSE(matchesPassword(admin, QString::fromLatin1(guess))) << guess;
}

TEST(PasswordCheck, FiveWrongTriesInARowCloseTheDoorForAMinute) {
  qint64 now = 1000;
  PasswordGate gate(makePasswordRecord(QStringLiteral("right"), QByteArray("salt"), 10),
                    [&now] { return now; });
  using O = PasswordGate::Outcome;
  // Four wrong, then right: the count starts again.
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(gate.check(QStringLiteral("wrong")), O::Wrong);
  EXPECT_EQ(gate.check(QStringLiteral("right")), O::Accepted);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(gate.check(QStringLiteral("wrong")), O::Wrong);
    EXPECT_FALSE(gate.lockedOut());
  }
  EXPECT_EQ(gate.check(QStringLiteral("wrong")), O::Wrong);
  ASSERT_TRUE(gate.lockedOut());
  EXPECT_EQ(gate.secondsLeft(), PasswordGate::kLockSeconds);
  // Even the right password is not compared while the door is closed.
  EXPECT_EQ(gate.check(QStringLiteral("right")), O::LockedOut);
  now += PasswordGate::kLockSeconds * 1000 - 500;
  EXPECT_TRUE(gate.lockedOut());
  EXPECT_EQ(gate.secondsLeft(), 1);
  now += 500;
  EXPECT_FALSE(gate.lockedOut());
  EXPECT_EQ(gate.secondsLeft(), 0);
  // After the pause a fresh series: one wrong try does not close it again.
  EXPECT_EQ(gate.check(QStringLiteral("wrong")), O::Wrong);
  EXPECT_FALSE(gate.lockedOut());
  EXPECT_EQ(gate.check(QStringLiteral("right")), O::Accepted);
}
