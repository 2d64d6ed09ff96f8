// Who is the same person: the ID and, where both records carry them, the name, the
// birth date and the issuer of the ID.
#include "records/PatientIdentity.h"

#include <gtest/gtest.h>

using namespace quendril;

namespace {

// Birth dates stay strings here, so cases can feed several spellings of one date.
PatientRecord person(const char *id, const char *last, const char *first, const char *birth,
                     const char *issuer = "") {
  PatientRecord r;
  r.PATID = QString::fromUtf8(id);
  r.LastName = QString::fromUtf8(last);
  r.FirstName = QString::fromUtf8(first);
  r.Birthdate = QString::fromUtf8(birth);
  r.IssuerOfPatientID = QString::fromUtf8(issuer);
  return r;
}

} // namespace

// Matching ignores case, accents and surrounding blanks, and accepts any of the date spellings
// used. Fields that the other record leaves empty or fills with Unknown are skipped. Another ID
// alone makes the records different but lists no differences. Every case is also checked with the
// arguments swapped.
TEST(PatientIdentity, TheIdAloneNeverDecides) {
  constexpr int kEnglish = 1;
  const PatientRecord eva = person("P1", "Müller", "Eva", "05/06/1970", "HOSP");
  const struct {
    const char *what;
    PatientRecord other;
    bool same;
    QStringList differences;
  } cases[] = {
      {"the same, as DICOM writes it", person("P1", "MULLER", "éva", "19700506", "HOSP"), true, {}},
      {"blanks around", person(" P1 ", " Müller ", "Eva ", "1970-05-06"), true, {}},
      {"nothing but the ID", person("P1", "", "", ""), true, {}},
      {"the database's placeholder name", person("P1", "Unknown", "Unknown", ""), true, {}},
      {"another ID", person("P2", "Müller", "Eva", "19700506"), false, {}},
      {"another name", person("P1", "Stranger", "Sam", ""), false, {"name"}},
      {"another first name", person("P1", "Müller", "Anna", ""), false, {"name"}},
      {"another birth date", person("P1", "Müller", "Eva", "19700605"), false, {"birth date"}},
      {"another issuer", person("P1", "Müller", "Eva", "", "OTHER"), false,
       {"issuer of the patient ID"}},
      {"everything else", person("P1", "Stranger", "Sam", "19500101", "OTHER"), false,
       {"name", "birth date", "issuer of the patient ID"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(samePerson(eva, c.other, kEnglish), c.same);
    EXPECT_EQ(samePerson(c.other, eva, kEnglish), c.same) << "both ways";
    EXPECT_EQ(demographicDifferences(eva, c.other, kEnglish), c.differences);
  }
  EXPECT_FALSE(samePerson(person("", "A", "B", ""), person("", "A", "B", ""), kEnglish))
      << "two records without an ID are nobody's";
  EXPECT_FALSE(isCurrentPatient(eva, PatientRecord{}, kEnglish)) << "nobody current";
}

// IDs made in the same second still differ. They start with a fixed prefix plus the time as
// yyyyMMddHHmmss and stay within 64 characters. A bare timestamp is not recognised as such an ID.
TEST(PatientIdentity, MadeUpIdsAreRecognisableAndNeverRepeat) {
  const QDateTime now(QDate(2026, 12, 13), QTime(10, 0));
  const QString a = makeUnidentifiedId(now);
  const QString b = makeUnidentifiedId(now);
  EXPECT_NE(a, b) << "two unidentified patients of one second stay two";
  EXPECT_TRUE(isUnidentifiedId(a));
  EXPECT_TRUE(a.startsWith(QStringLiteral("UNIDENTIFIED-20261213100000-")));
  EXPECT_LE(a.size(), 64) << "a Patient ID is at most 64 characters";
  EXPECT_FALSE(isUnidentifiedId(QStringLiteral("20261213100000")));
}
