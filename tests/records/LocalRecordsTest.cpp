/*
 * Exercises the records layer over a database prepared by RecordsFixture. rec holds the queries:
 * patient lookup and search, study search, image lists, the archived flag, the clean-up lists, and
 * moves and deletes. db is the connection under it, and the fixture's patient() and image()
 * helpers insert rows. Quotes and text shaped like SQL are passed through the queries and must be
 * stored and matched as plain data. Other tests pin sort orders and the midnight limits of
 * periods, and check that images with no patient row stay visible where the lists include them.
 * They also check that a closed connection reopens, that duplicate keys throw Failure, and that
 * appointments are read from a separate file through AppointmentDatabase.
 */
#include "log/Failure.h"
#include "records/AppointmentDatabase.h"
#include "records/RecordsFixture.h"

#include <QSqlDatabase>
#include <QSqlQuery>

using namespace quendril;

namespace {

using Fixture = test::RecordsFixture;

// Each helper reduces rows to one key column, in the order the query returned, so whole lists
// compare as QStringLists.
QStringList ids(const QList<PatientRow> &rows) {
  QStringList out;
  for (const auto &r : rows)
    out << r.PATID;
  return out;
}

QStringList studyUids(const QList<StudyRow> &rows) {
  QStringList out;
  for (const auto &r : rows)
    out << r.StudyUID;
  return out;
}

QStringList uids(const QList<ImageListRow> &rows) {
  QStringList out;
  for (const auto &r : rows)
    out << r.InstanceUID;
  return out;
}

} // namespace

TEST_F(Fixture, NamesWithQuotesAreRegisteredFoundAndEdited) {
  // The last name holds single quotes, a semicolon and an SQL comment; the first name holds a
  // non-ASCII letter and double quotes; the id holds a quote. All must round-trip unchanged.
  const QString last = QStringLiteral("O'Brien'; DROP TABLE Patient; --");
  const QString first = QStringLiteral("Åsa \"Q\"");
  ASSERT_EQ(rec->countPatient(QStringLiteral("P'1")), 0);
  patient(QStringLiteral("P'1"), last, first);
  EXPECT_EQ(rec->countPatient(QStringLiteral("P'1")), 1);
  EXPECT_EQ(rec->findPatientIds(last, first, QDate(1970, 5, 6)),
            QStringList{QStringLiteral("P'1")});
  // Search patterns use % as a wildcard, and the quote inside the pattern is matched as a
  // character.
  EXPECT_EQ(ids(rec->searchPatients(QStringLiteral("O'B%"), std::nullopt)),
            QStringList{QStringLiteral("P'1")});
  const auto row = rec->readPatient(QStringLiteral("P'1"));
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->LastName, last);
  EXPECT_EQ(row->FirstName, first);
  // The birthdate comes from the fixture's patient() helper, since the call above gives none.
  EXPECT_EQ(row->Birthdate, QDate(1970, 5, 6));

  image(QStringLiteral("1.2.3"), QStringLiteral("P'1"), QStringLiteral("1.2"),
        QDateTime::currentDateTime());
  // Images can move to an id before that patient has a row. The row is added afterwards, and the
  // image is then found under it.
  rec->movePatientImages(QStringLiteral("P'1"), QStringLiteral("P'2"));
  patient(QStringLiteral("P'2"), last, first);
  EXPECT_EQ(uids(rec->imagesOfPatient(QStringLiteral("P'2"), last, first)),
            QStringList{QStringLiteral("1.2.3")});
}

TEST_F(Fixture, PatientSearchMatchesPrefixesWithoutCaseAndSortsByNameThenId) {
  patient(QStringLiteral("3"), QStringLiteral("Meyer"), QStringLiteral("Zoe"));
  patient(QStringLiteral("1"), QStringLiteral("meyer"), QStringLiteral("Anna"));
  patient(QStringLiteral("2"), QStringLiteral("Meyer"), QStringLiteral("Anna"));
  patient(QStringLiteral("10"), QStringLiteral("Meier"), QStringLiteral("Bo"));
  patient(QStringLiteral("X7"), QStringLiteral("Schulz"), QStringLiteral("Bo"));
  // Matching ignores case, so "meyer" and "Meyer" both match. Ties in name are broken by id: 1 and
  // 2 share a name, then 3 follows by first name.
  EXPECT_EQ(ids(rec->searchPatients(QStringLiteral("Mey%"), std::nullopt)),
            (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
  // Sorting by name comes before id: Meier sorts ahead of meyer, so "10" comes before "1" although
  // "1" is the smaller id.
  EXPECT_EQ(ids(rec->searchPatients(QStringLiteral("M%"), QStringLiteral("1%"))),
            (QStringList{QStringLiteral("10"), QStringLiteral("1")}));
  // "%" matches every name, so only the id prefix filters here.
  EXPECT_EQ(ids(rec->searchPatients(QStringLiteral("%"), QStringLiteral("X%"))),
            QStringList{QStringLiteral("X7")});
  EXPECT_TRUE(rec->searchPatients(QStringLiteral("Nobody%"), std::nullopt).isEmpty());
}

TEST_F(Fixture, StudySearchPeriodLimitsAreMidnights) {
  const QDate today(2026, 12, 12);
  patient(QStringLiteral("1"), QStringLiteral("Berg"));
  image(QStringLiteral("1.1.1"), QStringLiteral("1"), QStringLiteral("S-yesterday"),
        QDateTime(today.addDays(-1), QTime(23, 59, 59)));
  image(QStringLiteral("1.1.2"), QStringLiteral("1"), QStringLiteral("S-today"),
        QDateTime(today, QTime(0, 0, 0)));
  image(QStringLiteral("1.1.3"), QStringLiteral("1"), QStringLiteral("S-today"),
        QDateTime(today, QTime(0, 0, 0)));
  image(QStringLiteral("1.1.4"), QStringLiteral("1"), QStringLiteral("S-later"),
        QDateTime(today, QTime(14, 0, 0)));
  image(QStringLiteral("1.1.5"), QStringLiteral("1"), QStringLiteral("S-old"),
        QDateTime(today.addDays(-8), QTime(9, 0, 0)));
  // An image whose patient row is missing matches no name (it has none).
  image(QStringLiteral("9.9.9"), QStringLiteral("ghost"), QStringLiteral("S-ghost"),
        QDateTime(today, QTime(10, 0, 0)));

  const struct {
    std::optional<QDate> from, to;
    QStringList studies;
  } cases[] = {
      {std::nullopt,
       std::nullopt,
       {QStringLiteral("S-later"), QStringLiteral("S-old"), QStringLiteral("S-today"),
        QStringLiteral("S-yesterday")}},
      {today, today.addDays(1), {QStringLiteral("S-later"), QStringLiteral("S-today")}},
      // Yesterday to today: today's studies after midnight are outside, the one at
      // exactly midnight is inside.
      {today.addDays(-1), today, {QStringLiteral("S-today"), QStringLiteral("S-yesterday")}},
      {today.addDays(-7),
       today.addDays(1),
       {QStringLiteral("S-later"), QStringLiteral("S-today"), QStringLiteral("S-yesterday")}},
  };
  for (const auto &c : cases) {
    QStringList got =
        studyUids(rec->searchStudies(QStringLiteral("B%"), std::nullopt, c.from, c.to));
    got.sort();
    EXPECT_EQ(got, c.studies) << (c.from ? c.from->toString().toStdString() : "no period");
  }
  // With patient 1 and today's period, S-today counts once although it has two images, plus
  // S-later, giving 2.
  EXPECT_EQ(
      rec->searchStudies(QStringLiteral("%"), QStringLiteral("1"), today, today.addDays(1)).size(),
      2)
      << "DISTINCT gives one row per study and date";
  // Even its own id does not find the study of an image whose patient row is missing.
  EXPECT_TRUE(
      rec->searchStudies(QStringLiteral("%"), QStringLiteral("ghost"), std::nullopt, std::nullopt)
          .isEmpty());
}

TEST_F(Fixture, ImageListsAreNewestFirst) {
  patient(QStringLiteral("1"), QStringLiteral("Berg"), QStringLiteral("Eva"));
  const QDate d(2026, 6, 1);
  image(QStringLiteral("a"), QStringLiteral("1"), QStringLiteral("S1"), QDateTime(d, QTime(8, 0)));
  image(QStringLiteral("b"), QStringLiteral("1"), QStringLiteral("S1"), QDateTime(d, QTime(9, 30)));
  image(QStringLiteral("c"), QStringLiteral("1"), QStringLiteral("S2"),
        QDateTime(d.addDays(1), QTime(7, 0)));
  // Newest first by study date and time: c on the later day, then b at 9:30, then a at 8:00.
  EXPECT_EQ(uids(rec->imagesOfPatient(QStringLiteral("1"), QStringLiteral("Berg"),
                                      QStringLiteral("Eva"))),
            (QStringList{QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")}));
  EXPECT_EQ(uids(rec->imagesOfStudy(QStringLiteral("S1"))),
            (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
  const auto rows = rec->imagesOfStudy(QStringLiteral("S1"));
  EXPECT_EQ(rows[0].StudyDate, QDateTime(d, QTime(9, 30)));
  // ImageTime is the time part of the stored study date and time. Bodypart "Chest" comes from the
  // fixture's image() helper.
  EXPECT_EQ(rows[0].ImageTime, QTime(9, 30));
  EXPECT_EQ(rows[0].Bodypart, QStringLiteral("Chest"));
}

TEST_F(Fixture, ArchivedFlagAndTheCleanUpLists) {
  patient(QStringLiteral("1"), QStringLiteral("Berg"));
  patient(QStringLiteral("2"), QStringLiteral("Alm"));
  image(QStringLiteral("u1"), QStringLiteral("1"), QStringLiteral("S1"),
        QDateTime(QDate(1930, 1, 1), QTime(8, 0)));
  image(QStringLiteral("u2"), QStringLiteral("2"), QStringLiteral("S2"),
        QDateTime(QDate(2026, 11, 30), QTime(8, 0)));
  image(QStringLiteral("u3"), QStringLiteral("2"), QStringLiteral("S3"),
        QDateTime(QDate(2026, 12, 1), QTime(0, 0)));
  image(QStringLiteral("u4"), QStringLiteral("ghost"), QStringLiteral("S4"),
        QDateTime(QDate(1930, 1, 1), QTime(8, 0)));
  // imageArchived gives false for a known image that is not archived and no value for an unknown
  // one.
  EXPECT_EQ(rec->imageArchived(QStringLiteral("u1")), std::optional<bool>(false));
  EXPECT_EQ(rec->imageArchived(QStringLiteral("none")), std::nullopt);
  rec->markArchived(QStringLiteral("u2"));
  EXPECT_EQ(rec->imageArchived(QStringLiteral("u2")), std::optional<bool>(true));
  EXPECT_EQ(rec->countSentImages(), 1);
  // An image whose patient row is missing is still listed, so that it can be found and
  // cleaned up; the store audit reports it.
  EXPECT_EQ(rec->countUnsentImages(), 3);
  EXPECT_EQ(rec->countAllImages(), 4);
  ASSERT_EQ(rec->allImages().size(), 4);
  EXPECT_EQ(rec->allImages()[1].LastName, QStringLiteral("Alm")) << "sorted by name";
  EXPECT_EQ(rec->sentImages()[0].InstanceUID, QStringLiteral("u2"));
  EXPECT_TRUE(rec->sentImages()[0].Archived);
  // A full four-digit cut-off: 1930 is older than 2026, and the limit is midnight.
  const QDate cutoff(2026, 12, 1);
  // u3 lies exactly at midnight of the cut-off day and is counted, so that midnight is inside the
  // limit. One day earlier, u2 at 08:00 of that day is already outside, which leaves u1 and u4.
  EXPECT_EQ(rec->countImagesUpTo(cutoff), 4);
  QStringList old;
  for (const ViewImageRow &row : rec->imagesUpTo(QDate(2026, 11, 30)))
    old << row.InstanceUID;
  old.sort();
  EXPECT_EQ(old, (QStringList{QStringLiteral("u1"), QStringLiteral("u4")}));
}

TEST_F(Fixture, PatientsWithoutImagesAndDeletes) {
  patient(QStringLiteral("keep"), QStringLiteral("A"));
  patient(QStringLiteral("orphan"), QStringLiteral("B"));
  image(QStringLiteral("i1"), QStringLiteral("keep"), QStringLiteral("S"),
        QDateTime::currentDateTime());
  // Only patients with no image at all are listed.
  EXPECT_EQ(rec->patientsWithoutImages(), QStringList{QStringLiteral("orphan")});
  rec->deleteImage(QStringLiteral("i1"));
  EXPECT_EQ(rec->countImage(QStringLiteral("i1")), 0);
  EXPECT_EQ(rec->countPatient(QStringLiteral("keep")), 1)
      << "deleting images never deletes the patient";
  rec->deletePatient(QStringLiteral("orphan"));
  // Once its only image is deleted, "keep" has no images and is listed; "orphan" itself was
  // deleted.
  EXPECT_EQ(rec->patientsWithoutImages(), QStringList{QStringLiteral("keep")});
}

TEST_F(Fixture, OneImageMovesToTheCurrentPatientAndAccessionsFindTheirStudy) {
  patient(QStringLiteral("1"), QStringLiteral("A"));
  patient(QStringLiteral("2"), QStringLiteral("B"));
  image(QStringLiteral("i1"), QStringLiteral("1"), QStringLiteral("S1"),
        QDateTime::currentDateTime(), QStringLiteral("ACC1"));
  image(QStringLiteral("i2"), QStringLiteral("1"), QStringLiteral("S1"),
        QDateTime::currentDateTime(), QStringLiteral("ACC1"));
  // Only i2 moves; i1 stays with patient 1 in the same study.
  rec->moveImageToPatient(QStringLiteral("i2"), QStringLiteral("2"));
  EXPECT_EQ(
      uids(rec->imagesOfPatient(QStringLiteral("2"), QStringLiteral("B"), QStringLiteral("Anna"))),
      QStringList{QStringLiteral("i2")});
  // The accession's study, once for each patient whose images it holds.
  const auto studies = rec->studiesOfAccession(QStringLiteral("ACC1"));
  // One row comes back per study and patient: after the move, S1 is held by both patients, giving
  // 2.
  ASSERT_EQ(studies.size(), 2);
  QStringList patients;
  for (const AccessionStudy &s : studies) {
    EXPECT_EQ(s.StudyUID, QStringLiteral("S1"));
    patients << s.FKeyPatID1;
  }
  patients.sort();
  EXPECT_EQ(patients, (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
  // An accession shaped like an injection matches nothing and breaks nothing.
  EXPECT_TRUE(rec->studiesOfAccession(QStringLiteral("ACC' OR ''='")).isEmpty());
  // Limited to one patient, and the patients besides her.
  image(QStringLiteral("i3"), QStringLiteral("2"), QStringLiteral("S2"),
        QDateTime::currentDateTime(), QStringLiteral("ACC1"));
  // With a patient given, patient 1 holds S1 only, patient 2 holds S1 and S2, and an unknown id
  // gets nothing.
  const auto own = rec->studiesOfAccession(QStringLiteral("ACC1"), QStringLiteral("1"));
  ASSERT_EQ(own.size(), 1);
  EXPECT_EQ(own[0].StudyUID, QStringLiteral("S1"));
  EXPECT_EQ(rec->studiesOfAccession(QStringLiteral("ACC1"), QStringLiteral("2")).size(), 2);
  EXPECT_TRUE(rec->studiesOfAccession(QStringLiteral("ACC1"), QStringLiteral("9")).isEmpty());
  // Lists the other patients holding the accession, with their names. For an id that holds none of
  // it, both 1 and 2 are others; an unknown accession gives none.
  const auto others = rec->otherPatientsOfAccession(QStringLiteral("ACC1"), QStringLiteral("1"));
  ASSERT_EQ(others.size(), 1);
  EXPECT_EQ(others[0].PATID, QStringLiteral("2"));
  EXPECT_EQ(others[0].LastName, QStringLiteral("B"));
  EXPECT_EQ(rec->otherPatientsOfAccession(QStringLiteral("ACC1"), QStringLiteral("9")).size(), 2);
  EXPECT_TRUE(rec->otherPatientsOfAccession(QStringLiteral("ACC2"), QStringLiteral("9")).isEmpty());
}

TEST_F(Fixture, ClosedConnectionReopensForTheNextStatement) {
  patient(QStringLiteral("1"), QStringLiteral("A"));
  db->CloseDatabase();
  EXPECT_FALSE(db->isOpen());
  // The next statement reopens the closed connection by itself.
  EXPECT_EQ(rec->countPatient(QStringLiteral("1")), 1);
  EXPECT_TRUE(db->isOpen());
  db->CloseDatabase();
  // A failing statement gives an empty optional rather than throwing. The bound-parameter call
  // that follows works again after the second close.
  EXPECT_FALSE(db->ExecuteQuery(QStringLiteral("SELECT * FROM NoSuchTable")).has_value());
  auto q = db->ExecuteQuery(QStringLiteral("SELECT COUNT(*) FROM Patient WHERE PATID = ?"),
                            {QStringLiteral("1")});
  ASSERT_TRUE(q.has_value());
  ASSERT_TRUE(q->next());
  EXPECT_EQ(q->value(0).toInt(), 1);
}

TEST_F(Fixture, DuplicateKeysFailLoudly) {
  patient(QStringLiteral("1"), QStringLiteral("A"));
  // A second row with an existing patient id or image uid throws Failure. The failed image insert
  // adds no row, so the count stays 1.
  EXPECT_THROW(patient(QStringLiteral("1"), QStringLiteral("B")), Failure);
  image(QStringLiteral("i"), QStringLiteral("1"), QStringLiteral("S"),
        QDateTime::currentDateTime());
  EXPECT_THROW(image(QStringLiteral("i"), QStringLiteral("1"), QStringLiteral("S"),
                     QDateTime::currentDateTime()),
               Failure);
  EXPECT_EQ(rec->countAllImages(), 1);
}

TEST(Appointments, TheViewIsReadAndAMissingFileFails) {
  test::TempStation st(false);
  const QString path = st.path(QStringLiteral("gdt/worklist.dat"));
  QDir().mkpath(st.path(QStringLiteral("gdt")));
  {
    // The appointment file is a separate SQLite file with a Termin table and a view_termin view
    // over it; AppointmentDatabase reads that view.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("gdt"));
    db.setDatabaseName(path);
    db.open();
    QSqlQuery q(db);
    q.exec(QStringLiteral(
        "CREATE TABLE Termin (TerminZeit TEXT, LastName TEXT, FirstName TEXT, Birthdate TEXT, "
        "PATID TEXT, Sex TEXT, AccessionNumber TEXT, TerminBodypart TEXT, StudyDescription TEXT)"));
    q.exec(QStringLiteral("CREATE VIEW view_termin AS SELECT * FROM Termin"));
    q.exec(QStringLiteral(
        "INSERT INTO Termin VALUES ('2026-12-12 09:00', 'Nyström', 'Åke', '1950-01-02', "
        "'G1', 'M', 'A1', 'Chest', 'Thorax pa')"));
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("gdt"));
  const auto rows = AppointmentDatabase(path).appointments();
  ASSERT_EQ(rows.size(), 1);
  // Non-ASCII names come back unchanged.
  EXPECT_EQ(rows[0].LastName, QStringLiteral("Nyström"));
  EXPECT_EQ(rows[0].TerminBodypart, QStringLiteral("Chest"));
  EXPECT_EQ(rows[0].StudyDescription, QStringLiteral("Thorax pa"));
  // A missing appointment file throws Failure instead of giving an empty list.
  EXPECT_THROW(AppointmentDatabase(st.path(QStringLiteral("gdt/none.dat"))).appointments(),
               Failure);
}
