#pragma once
#include "records/DatabaseFile.h"
#include "records/LocalDatabase.h"
#include "records/LocalRecords.h"
#include "support/TempStation.h"

#include <gtest/gtest.h>

namespace quendril::test {

// A fresh local.mdb made from the shipped empty database.
struct RecordsFixture : ::testing::Test {
  TempStation st;
  std::unique_ptr<LocalDatabase> db;
  std::unique_ptr<LocalRecords> rec;

  void SetUp() override {
    const DatabaseFileCheck check = ensureLocalDatabase(
        st.path(QStringLiteral("local.mdb")), st.path(QStringLiteral("defaultlocal.mdb")));
    ASSERT_TRUE(check.created) << check.problem.toStdString();
    db = std::make_unique<LocalDatabase>(st.path(QStringLiteral("local.mdb")));
    rec = std::make_unique<LocalRecords>(*db);
  }

  void patient(const QString &id, const QString &last,
               const QString &first = QStringLiteral("Anna"), QDate birth = QDate(1970, 5, 6),
               const QString &sex = QStringLiteral("F")) {
    rec->insertPatient(PatientRow{id, last, first, birth, sex});
  }

  /// An image of study `studyUid` taken at `when`; it came to this station at `arrived`,
  /// by default when it was taken.
  void image(const QString &uid, const QString &patId, const QString &studyUid, QDateTime when,
             const QString &accession = QStringLiteral("000000000|000"),
             const QDateTime &arrived = QDateTime()) {
    ImageRecord r;
    r.Arrived = arrived.isValid() ? arrived : when;
    r.FKeyPatID1 = patId;
    r.AccessionNumber = accession;
    r.Bodypart = QStringLiteral("Chest");
    r.InstanceUID = uid;
    r.StudyUID = studyUid;
    r.StudyDate = when;
    r.ImageTime = when.time();
    rec->insertImage(r);
  }
};

} // namespace quendril::test
