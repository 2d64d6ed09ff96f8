// The study list the study search reads: after every kind of change to the image rows
// (registration, deletion, a patient's correction, the clean-up's deletions, a rolled
// back transaction) it holds exactly the studies the image rows group into, and the
// study search lists exactly what grouping the image rows lists. An older database
// gets the list, filled from its images, at start-up.
#include "log/Failure.h"
#include "records/PatientCorrection.h"
#include "records/PatientSearch.h"
#include "records/RecordsFixture.h"
#include "records/StoreAudit.h"
#include "records/StoreJournal.h"
#include "support/TestImages.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <functional>
#include <stdexcept>

using namespace quendril;
using dicom::DicomObject;
using dicom::Tag;

namespace {

// NULL reads as "<null>", so a NULL and an empty text show differently in a diff.
QString cell(const QSqlQuery &q, int column) {
  return q.isNull(column) ? QStringLiteral("<null>") : q.value(column).toString();
}

// Runs sql with values bound and gives one string per row, its columns joined by '|', in the
// query's own order.
QStringList rowsOf(LocalDatabase &db, const QString &sql, const QVariantList &values = {}) {
  QSqlQuery q = db.run(sql, values);
  QStringList out;
  while (q.next()) {
    QStringList cells;
    // The column count is read from each row's record, so any SELECT can be listed.
    for (int c = 0; c < q.record().count(); ++c)
      cells << cell(q, c);
    out << cells.join(QLatin1Char('|'));
  }
  return out;
}

// Lists compared as text, so that a difference reads as rows.
std::string lines(const QStringList &rows) {
  // A trailing newline makes the last row end like the others, so gtest shows the two lists as
  // aligned lines.
  return (rows.join(QLatin1Char('\n')) + QLatin1Char('\n')).toStdString();
}

// The text form StudyDate is compared and bound in; for example at(2, 11) gives the date two days
// ago followed by " 11:00:00"; an invalid date reads "-".
QString dateText(const QDateTime &d) {
  return d.isValid() ? d.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QStringLiteral("-");
}

QString dayText(const QDate &d) {
  return d.isValid() ? d.toString(QStringLiteral("yyyy-MM-dd")) : QStringLiteral("-");
}

// today is taken once when the fixture is built, so at() and every period choice use the same day
// even if the test runs past midnight.
struct StudyListFixture : test::RecordsFixture {
  const QDate today = QDate::currentDate();

  // at(1, 9) is yesterday at 09:00:00, at(0, 0) today at midnight.
  QDateTime at(int daysAgo, int hour) const {
    return QDateTime(today.addDays(-daysAgo), QTime(hour, 0, 0));
  }

  // What grouping the image rows themselves gives: the list's rows with their counts
  // and their patients' columns.
  QStringList groupedImages() {
    // The reference the study list must equal: one row per patient, study and date, with its image
    // count; the LEFT JOIN keeps images whose patient row is missing (flag 0, name columns NULL),
    // while images without a patient ID are left out.
    return rowsOf(*db, QStringLiteral("SELECT i.FKeyPatID1, i.StudyUID, i.StudyDate, count(*), "
                                      "p.PATID IS NOT NULL, p.LastName, p.FirstName, "
                                      "p.Birthdate, p.Sex FROM Images i LEFT JOIN Patient p ON "
                                      "p.PATID = i.FKeyPatID1 WHERE i.FKeyPatID1 IS NOT NULL "
                                      "GROUP BY 1, 2, 3 ORDER BY 1, 2, 3"));
  }
  QStringList studyList() {
    // The columns line up with the grouping's: Images against count(*), Listed against the
    // patient-row flag.
    return rowsOf(*db, QStringLiteral("SELECT FKeyPatID1, StudyUID, StudyDate, Images, Listed, "
                                      "LastName, FirstName, Birthdate, Sex FROM StudyList ORDER "
                                      "BY 1, 2, 3"));
  }

  // The study search's lines as grouping the images of view_images gives them, in the
  // search's order (name, first name, ID, then the patient's studies oldest first).
  QStringList expectedStudies(const std::optional<SearchPeriod> &period) {
    // "WHERE 1" lets the optional period be appended with AND whether or not there is one.
    QString sql = QStringLiteral(
        "SELECT DISTINCT StudyUID, FKeyPatID1, LastName, FirstName, StudyDate, Birthdate, Sex "
        "FROM view_images WHERE 1");
    QVariantList values;
    if (period) {
      sql += QStringLiteral(" AND StudyDate BETWEEN ? AND ?");
      // Both bounds are midnight texts compared against StudyDate text, so with to = today an
      // image at today 08:00:00 lies above "today 00:00:00" and is outside.
      values << period->from.toString(QStringLiteral("yyyy-MM-dd 00:00:00"))
             << period->to.toString(QStringLiteral("yyyy-MM-dd 00:00:00"));
    }
    // Positions 3, 4, 2, 5, 1 are last name, first name, patient ID, study date, study UID;
    // DISTINCT merges the images of one study into one line.
    sql += QStringLiteral(" ORDER BY 3, 4, 2, 5, 1");
    QSqlQuery q = db->run(sql, values);
    QStringList out;
    // Dates are parsed and printed with the same helpers foundStudies uses, so both sides write a
    // missing date as "-".
    while (q.next())
      out << QStringList{q.value(0).toString(),
                         q.value(1).toString(),
                         q.value(2).toString(),
                         q.value(3).toString(),
                         dateText(QDateTime::fromString(q.value(4).toString(),
                                                        QStringLiteral("yyyy-MM-dd HH:mm:ss"))),
                         dayText(QDate::fromString(q.value(5).toString(),
                                                   QStringLiteral("yyyy-MM-dd"))),
                         q.value(6).toString()}
                 .join(QLatin1Char('|'));
    return out;
  }
  QStringList foundStudies(const std::optional<SearchPeriod> &period) {
    // "%" matches every name and the second argument is left open, so only the period narrows the
    // result.
    const QList<StudyRow> rows =
        rec->searchStudies(QStringLiteral("%"), std::nullopt,
                           period ? std::optional<QDate>(period->from) : std::nullopt,
                           period ? std::optional<QDate>(period->to) : std::nullopt);
    QStringList out;
    for (const StudyRow &r : rows)
      out << QStringList{r.StudyUID,  r.FKeyPatID1,          r.LastName,
                         r.FirstName, dateText(r.StudyDate), dayText(r.Birthdate),
                         r.Sex}
                 .join(QLatin1Char('|'));
    return out;
  }

  // The list agrees with the images, and the search with grouping the images, over
  // all dates and in every period choice.
  void expectExact(const char *after) {
    SCOPED_TRACE(after);
    // First the list against the images, then the search against the grouping for each of the five
    // period choices.
    EXPECT_EQ(lines(studyList()), lines(groupedImages()));
    for (int choice = 0; choice <= 4; ++choice)
      EXPECT_EQ(lines(foundStudies(searchPeriod(choice, today))),
                lines(expectedStudies(searchPeriod(choice, today))))
          << "period choice " << choice;
  }

  // "Berg" and "berg" differ only in case, and their IDs "10" and "2" sort differently as text
  // than as numbers.
  void standardPatients() {
    patient(QStringLiteral("10"), QStringLiteral("Berg"), QStringLiteral("Eva"));
    patient(QStringLiteral("2"), QStringLiteral("berg"), QStringLiteral("Eva"));
    patient(QStringLiteral("30"), QStringLiteral("Alm"), QStringLiteral("Per"), QDate(1950, 1, 2),
            QStringLiteral("M"));
  }
};

} // namespace

TEST_F(StudyListFixture, TheListStaysExactThroughEveryChangeOfTheImageRows) {
  standardPatients();
  expectExact("an empty database");
  const struct {
    const char *what;
    std::function<void()> change;
  } steps[] = {
      {"images registered: three of one study, two studies of one patient on one day",
       [&] {
         // Three images of S1 make one list row with count 3; S2, same patient and day, is a row
         // of its own.
         image(QStringLiteral("1.1"), QStringLiteral("10"), QStringLiteral("S1"), at(0, 8));
         image(QStringLiteral("1.2"), QStringLiteral("10"), QStringLiteral("S1"), at(0, 8));
         image(QStringLiteral("1.3"), QStringLiteral("10"), QStringLiteral("S1"), at(0, 8));
         image(QStringLiteral("1.4"), QStringLiteral("10"), QStringLiteral("S2"), at(0, 10));
         image(QStringLiteral("2.1"), QStringLiteral("2"), QStringLiteral("S3"), at(1, 9));
         image(QStringLiteral("3.1"), QStringLiteral("30"), QStringLiteral("S4"), at(20, 9));
         image(QStringLiteral("3.2"), QStringLiteral("30"), QStringLiteral("S5"), at(400, 9));
       }},
      {"an image whose patient row is missing, and one without a patient ID",
       [&] {
         // Patient 99 has no row yet, so its study is in the grouping with the patient flag 0.
         image(QStringLiteral("9.1"), QStringLiteral("99"), QStringLiteral("S9"), at(0, 7));
         // An image with a NULL patient ID, which the grouping leaves out of the list.
         db->run(QStringLiteral("INSERT INTO Images (FKeyPatID1, InstanceUID, StudyUID, "
                                "StudyDate) VALUES (NULL, '9.2', 'S9', NULL)"));
       }},
      {"the patient of images registered before it is registered",
       [&] { patient(QStringLiteral("99"), QStringLiteral("Late"), QStringLiteral("Lena")); }},
      {"images without study date or study UID group as one study each",
       [&] {
         // 3.3 and 3.4 share S6 with no date and group into one row of 2; 3.5, without UID or
         // date, groups alone.
         db->run(QStringLiteral("INSERT INTO Images (FKeyPatID1, InstanceUID, StudyUID, "
                                "StudyDate) VALUES ('30', '3.3', 'S6', NULL), ('30', '3.4', "
                                "'S6', NULL), ('30', '3.5', NULL, NULL)"));
       }},
      {"one image of a study deleted, then the last image of another",
       [&] {
         // Deleting 1.2 lowers S1 from 3 to 2 images; 1.4 was S2's only image, so S2's row must
         // disappear.
         rec->deleteImage(QStringLiteral("1.2"));
         rec->deleteImage(QStringLiteral("1.4"));
       }},
      {"an image of an open study moved to another patient",
       [&] { rec->moveImageToPatient(QStringLiteral("1.3"), QStringLiteral("2")); }},
      {"a patient's ID corrected: the patient row and all its images move",
       [&] {
         // The patient row gets its new ID before the images move to it.
         rec->updatePatient(QStringLiteral("10"),
                            PatientRow{QStringLiteral("11"), QStringLiteral("Bergman"),
                                       QStringLiteral("Eva"), QDate(1970, 5, 6),
                                       QStringLiteral("F")});
         rec->movePatientImages(QStringLiteral("10"), QStringLiteral("11"));
       }},
      {"a patient's name and birth date corrected, the ID kept",
       [&] {
         // Only name and birth date change; the list's copied patient columns must follow.
         rec->updatePatient(QStringLiteral("30"),
                            PatientRow{QStringLiteral("30"), QStringLiteral("Almqvist"),
                                       QStringLiteral("Per"), QDate(1951, 3, 4),
                                       QStringLiteral("M")});
       }},
      {"a patient's last name alone rewritten by another writer",
       [&] {
         // A direct UPDATE that does not go through rec; the list must follow it all the same.
         db->run(QStringLiteral("UPDATE Patient SET LastName = 'Almgren' WHERE PATID = '30'"));
       }},
      {"a patient row deleted while its images stay",
       [&] { rec->deletePatient(QStringLiteral("99")); }},
      {"an image's study date rewritten",
       [&] {
         // 3.1's study moves from 20 days ago to two days ago at 11:00.
         db->run(QStringLiteral("UPDATE Images SET StudyDate = ? WHERE InstanceUID = '3.1'"),
                 {dateText(at(2, 11))});
       }},
      {"a transaction of changes rolled back",
       [&] {
         // inTransaction rethrows the exception, and none of the three changes inside may stay in
         // the list.
         EXPECT_THROW(db->inTransaction([&] {
           image(QStringLiteral("5.1"), QStringLiteral("30"), QStringLiteral("S7"), at(0, 12));
           rec->deleteImage(QStringLiteral("2.1"));
           rec->moveImageToPatient(QStringLiteral("3.2"), QStringLiteral("2"));
           throw std::runtime_error("the registration failed");
         }),
                      std::runtime_error);
       }},
      {"the clean-up deletes the images of a period and then the patients left without any",
       [&] {
         // Text comparison deletes every image dated before yesterday midnight and any at that
         // instant; images with a NULL StudyDate stay, since comparing NULL is never true.
         db->run(QStringLiteral("DELETE FROM Images WHERE StudyDate <= ?"),
                 {today.addDays(-1).toString(QStringLiteral("yyyy-MM-dd 00:00:00"))});
         // Patients left without images are deleted one by one afterwards.
         for (const QString &id : rec->patientsWithoutImages())
           rec->deletePatient(id);
       }},
      {"the clean-up deletes every image", [&] { db->run(QStringLiteral("DELETE FROM Images")); }},
  };
  for (const auto &step : steps) {
    // The steps build on one another, each checked against the state all earlier ones left.
    step.change();
    expectExact(step.what);
  }
  // Once every image is deleted, no list row may remain.
  EXPECT_TRUE(studyList().isEmpty()) << "no study is left over once its images are gone";
}

TEST_F(StudyListFixture, StudiesAreListedByNameThenIdThenOldestFirst) {
  standardPatients();
  // Patient 10 gets four studies; S-a and S-b share one time, so the study UID breaks the tie.
  image(QStringLiteral("1.1"), QStringLiteral("10"), QStringLiteral("S-late"), at(0, 15));
  image(QStringLiteral("1.2"), QStringLiteral("10"), QStringLiteral("S-early"), at(3, 8));
  image(QStringLiteral("1.3"), QStringLiteral("10"), QStringLiteral("S-b"), at(5, 8));
  image(QStringLiteral("1.4"), QStringLiteral("10"), QStringLiteral("S-a"), at(5, 8));
  image(QStringLiteral("2.1"), QStringLiteral("2"), QStringLiteral("S-x"), at(1, 8));
  image(QStringLiteral("3.1"), QStringLiteral("30"), QStringLiteral("S-y"), at(2, 8));
  const QStringList all = {QStringLiteral("S-y"),    QStringLiteral("S-a"),
                           QStringLiteral("S-b"),    QStringLiteral("S-early"),
                           QStringLiteral("S-late"), QStringLiteral("S-x")};
  // All six studies lie within five days, so choices 0 and 3 both return the full list.
  for (int choice : {0, 3}) {
    QStringList got;
    for (const SearchResultRow &r :
         runSearch(*rec, searchQuery(QString(), QString(), SearchMode::Study, choice, today), 1))
      got << r.studyUid;
    EXPECT_EQ(got, all) << "Alm, then Berg 10 before berg 2 (names alike in any case), each "
                           "patient's studies oldest first; period choice "
                        << choice;
  }
  QStringList named;
  // "BER" keeps Berg and berg; the second field "1" keeps patient 10 only, so the result is
  // patient 10's four studies, all.mid(1, 4).
  for (const SearchResultRow &r : runSearch(
           *rec,
           searchQuery(QStringLiteral("BER"), QStringLiteral("1"), SearchMode::Study, 0, today), 1))
    named << r.studyUid;
  EXPECT_EQ(named, all.mid(1, 4));
}

TEST_F(StudyListFixture, AnOlderDatabaseGetsItsStudyListFilledFromItsImages) {
  standardPatients();
  // Five images of patient 10 over five days, studies alternating S0 and S1; each study and date
  // pair is distinct, so they make five list rows.
  for (int i = 0; i < 5; ++i)
    image(QStringLiteral("1.%1").arg(i), QStringLiteral("10"), QStringLiteral("S%1").arg(i % 2),
          at(i, 9));
  image(QStringLiteral("3.1"), QStringLiteral("30"), QStringLiteral("S3"), at(30, 9));
  const QString path = st.path(QStringLiteral("local.mdb"));
  // The database the program ships, whose schema the repaired one must match.
  const QString fresh = st.path(QStringLiteral("defaultlocal.mdb"));
  // sqlite_master rows whose name starts with "Stud", which in SQLite LIKE matches letters in
  // either case.
  const auto schemaOf = [](LocalDatabase &d) {
    return rowsOf(d, QStringLiteral("SELECT type, name, sql FROM sqlite_master WHERE name "
                                    "LIKE 'Stud%' ORDER BY name"));
  };
  LocalDatabase shipped(fresh);
  const QStringList shippedSchema = schemaOf(shipped);
  shipped.CloseDatabase();
  ASSERT_EQ(shippedSchema.size(), 10) << "the list, its three indexes and its six triggers";

  const struct {
    const char *what;
    // Up to four statements per case; unused slots are nullptr.
    const char *removed[4];
  } olds[] = {
      {"a database from before the list",
       {"DROP TABLE StudyList", "DROP TRIGGER StudyListImageAdded",
        "DROP TRIGGER StudyListImageRemoved", "DROP TRIGGER StudyListImageChanged"}},
      {"a database whose list lost a trigger and is out of date",
       {"DROP TRIGGER StudyListImageRemoved", "DELETE FROM Images WHERE InstanceUID = '1.0'",
        "UPDATE StudyList SET Images = 7", nullptr}},
  };
  for (const auto &old : olds) {
    SCOPED_TRACE(old.what);
    // The fixture's connection is closed before another connection edits the file.
    db->CloseDatabase();
    {
      // A named connection keeps the default one untouched; it lives in an inner block because Qt
      // warns when a connection is removed while a QSqlDatabase still refers to it.
      QSqlDatabase raw =
          QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("older"));
      raw.setDatabaseName(path);
      ASSERT_TRUE(raw.open());
      QSqlQuery q(raw);
      for (const char *s : old.removed) {
        if (s) {
          ASSERT_TRUE(q.exec(QString::fromLatin1(s))) << s;
        }
      }
      raw.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("older"));
    // The repair must report no problem and give the same "Stud" schema as a new database.
    const DatabaseFileCheck check = ensureLocalDatabase(path, fresh);
    EXPECT_TRUE(check.problem.isEmpty()) << check.problem.toStdString();
    EXPECT_EQ(schemaOf(*db), shippedSchema) << "the same list as a new database has";
    // The list must be refilled from the images, undoing the faked count of 7 and the missing 1.0.
    expectExact("upgraded");
    // A registration and deletion after the upgrade check that the restored triggers keep the list
    // right.
    image(QStringLiteral("4.1"), QStringLiteral("30"), QStringLiteral("S3"), at(30, 9));
    rec->deleteImage(QStringLiteral("4.1"));
    expectExact("kept after the upgrade");
  }
}

// A correction as the operator makes it: the files rewritten, the rows moved in one
// transaction; the study is then found under the corrected patient only.
TEST_F(StudyListFixture, ACorrectedPatientsStudiesAreFoundUnderTheNewPatient) {
  const QString store = st.path(QStringLiteral("dcmimg/"));
  QDir().mkpath(store);
  StoreJournal journal(st.path(QStringLiteral("journal")));
  patient(QStringLiteral("OLD"), QStringLiteral("Wrong"));
  patient(QStringLiteral("B"), QStringLiteral("Other"));
  // Two store files of OLD in one study S7, dated today, each with a matching row.
  for (const char *uid : {"7.1", "7.2"}) {
    DicomObject o = test::greyImage(4, 4, 8, [](int x, int) { return uint16_t(x); });
    o.setText(Tag{0x0008, 0x0018}, QString::fromLatin1(uid));
    o.setText(Tag{0x0010, 0x0020}, QStringLiteral("OLD"));
    o.setText(Tag{0x0010, 0x0010}, QStringLiteral("Wrong^Anna"));
    o.setText(Tag{0x0020, 0x000D}, QStringLiteral("S7"));
    o.setText(Tag{0x0008, 0x0020}, today.toString(QStringLiteral("yyyyMMdd")));
    o.write(store + QString::fromLatin1(uid) + QStringLiteral(".dcm"));
    image(QString::fromLatin1(uid), QStringLiteral("OLD"), QStringLiteral("S7"), at(0, 0));
  }
  PatientRecord right;
  right.PATID = QStringLiteral("NEW");
  right.LastName = QStringLiteral("Right");
  right.FirstName = QStringLiteral("Anna");
  right.Birthdate = QStringLiteral("19700506");
  right.Sex = QStringLiteral("F");
  // The database step only inserts the NEW patient; the correction moves the rest.
  PatientCorrection(*rec, journal, store, 2).apply(QStringLiteral("OLD"), right, {}, [&] {
    rec->insertPatient(PatientRow{QStringLiteral("NEW"), QStringLiteral("Right"),
                                  QStringLiteral("Anna"), QDate(1970, 5, 6), QStringLiteral("F")});
  });
  expectExact("the correction");
  const auto found = [&](const char *name) {
    QStringList lines;
    for (const SearchResultRow &r : runSearch(
             *rec, searchQuery(QString::fromLatin1(name), QString(), SearchMode::Study, 1, today),
             1))
      lines << r.id + QLatin1Char('/') + r.studyUid;
    return lines;
  };
  // The two images form one study, found once under NEW.
  EXPECT_EQ(found("Right"), QStringList{QStringLiteral("NEW/S7")});
  EXPECT_EQ(found("Wrong"), QStringList());
  // auditStore opens the database file by path, so the connection is closed first.
  db->CloseDatabase();
  EXPECT_EQ(auditStore(st.path(QStringLiteral("local.mdb")), store), QStringList());
}

TEST(StudyListOfANewDatabase, AnOlderEmptyDatabaseBesideTheProgramGivesANewListToo) {
  test::TempStation st;
  // The program's default database with its study list dropped, as an older program would have
  // shipped it.
  const QString older = st.path(QStringLiteral("defaultlocal.mdb"));
  {
    QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old"));
    raw.setDatabaseName(older);
    ASSERT_TRUE(raw.open());
    QSqlQuery q(raw);
    ASSERT_TRUE(q.exec(QStringLiteral("DROP TABLE StudyList")));
    raw.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("old"));
  const QString path = st.path(QStringLiteral("local.mdb"));
  // local.mdb does not exist yet, so it is created from that older file; the search below still
  // needs a working list.
  ASSERT_TRUE(ensureLocalDatabase(path, older).created);
  LocalDatabase db(path);
  LocalRecords rec(db);
  rec.insertPatient(PatientRow{QStringLiteral("1"), QStringLiteral("Berg"), QStringLiteral("Eva"),
                               QDate(1970, 5, 6), QStringLiteral("F")});
  ImageRecord r;
  r.FKeyPatID1 = QStringLiteral("1");
  r.InstanceUID = QStringLiteral("1.1");
  r.StudyUID = QStringLiteral("S1");
  r.StudyDate = QDateTime(QDate::currentDate(), QTime(8, 0));
  // The image time is the study date's time, 08:00.
  r.ImageTime = r.StudyDate.time();
  rec.insertImage(r);
  const auto found =
      rec.searchStudies(QStringLiteral("%"), std::nullopt, std::nullopt, std::nullopt);
  ASSERT_EQ(found.size(), 1);
  EXPECT_EQ(found[0].StudyUID, QStringLiteral("S1"));
}

// The study search reads its rows through SQLite itself: the texts, NULLs and bound
// values come out as the driver gives them, and a failing statement throws.
TEST_F(StudyListFixture, RowsReadThroughSQLiteAreTheDriversRows) {
  // An ID with a non-ASCII letter and an apostrophe, bound as a value so the quote needs no
  // escaping.
  patient(QStringLiteral("Ö'1"), QStringLiteral("Ödman"), QStringLiteral("Åsa"));
  db->run(QStringLiteral("INSERT INTO Patient (PATID, LastName) VALUES ('N', NULL)"));
  QStringList read;
  db->readRows(
      QStringLiteral("SELECT PATID, LastName, FirstName FROM Patient WHERE PATID IN "
                     "(?, ?) ORDER BY PATID"),
      {QStringLiteral("Ö'1"), QStringLiteral("N")}, [&](const LocalDatabase::TextRow &row) {
        // utf8(2).size() counts bytes: "Åsa" is 4, since Å takes two bytes in UTF-8, and the NULL
        // first name gives 0.
        read << row.text(0) << row.text(1) << row.text(2) << QString::number(row.utf8(2).size());
      });
  // "N" sorts before "Ö'1" because PATID compares by bytes and 'N' is below Ö's first UTF-8 byte.
  EXPECT_EQ(read, (QStringList{QStringLiteral("N"), QString(), QString(), QStringLiteral("0"),
                               QStringLiteral("Ö'1"), QStringLiteral("Ödman"),
                               QStringLiteral("Åsa"), QStringLiteral("4")}));
  // NULL comes back as a null QString, not only an empty one.
  EXPECT_TRUE(read[1].isNull()) << "NULL stays a null text";
  // An unknown table makes readRows throw Failure rather than return no rows.
  EXPECT_THROW(db->readRows(QStringLiteral("SELECT nothing FROM Nowhere"), {},
                            [](const LocalDatabase::TextRow &) {}),
               Failure);
  // Two values for one placeholder must throw too.
  EXPECT_THROW(
      db->readRows(QStringLiteral("SELECT ?"), {1, 2}, [](const LocalDatabase::TextRow &) {}),
      Failure)
      << "more values than the statement takes";
}

// A typed name prefix reads a range of the name index; it must find exactly the
// studies whose search key LIKE finds: letters in either case, umlauts as typed or
// not, names that are the prefix itself, that only share its first letters, or lie
// just past its end.
TEST_F(StudyListFixture, ANamePrefixFindsExactlyWhatLikeFinds) {
  // Names chosen around the prefixes: the prefix itself, shorter and longer neighbours, mixed
  // case, umlauts, a literal underscore and an apostrophe.
  const QStringList names = {
      QStringLiteral("Sch"),      QStringLiteral("Schmidt"), QStringLiteral("SCHULZ"),
      QStringLiteral("schön"),    QStringLiteral("Sci"),     QStringLiteral("Sc"),
      QStringLiteral("Scha_fer"), QStringLiteral("Müller"),  QStringLiteral("MÜLLER"),
      QStringLiteral("mülheim"),  QStringLiteral("Mv"),      QStringLiteral("Östen"),
      QStringLiteral("östen"),    QStringLiteral("Zz"),      QStringLiteral("O'Brien"),
      QStringLiteral("Oberg")};
  for (int i = 0; i < names.size(); ++i) {
    const QString id = QStringLiteral("N%1").arg(i);
    patient(id, names[i], QStringLiteral("Eva"));
    // Each name gets one patient and one study, all dated yesterday at 08:00.
    image(QStringLiteral("9.%1").arg(i), id, QStringLiteral("S-%1").arg(i), at(1, 8));
  }
  for (const char *typed : {"sch", "Sch", "SCH", "S", "Sc", "Mü", "mü", "MÜ", "Ö", "ö", "O'", "Zz",
                            "Scha_", "Sch*t", "*ll*", "x"}) {
    // The pattern searchStudies gets is the one searchQuery builds from what the operator typed.
    const QString pattern =
        searchQuery(QString::fromUtf8(typed), QString(), SearchMode::Study, 0, today).namePattern;
    QStringList found;
    for (const StudyRow &r : rec->searchStudies(pattern, std::nullopt, std::nullopt, std::nullopt))
      found << r.LastName;
    // LIKE over the names' search keys, the pattern folded as they are.
    const QStringList like =
        rowsOf(*db,
               QStringLiteral("SELECT v.LastName FROM view_images v JOIN Patient p ON p.PATID = "
                              "v.FKeyPatID1 WHERE p.NameKey LIKE ? ESCAPE '\\' GROUP BY v.StudyUID "
                              "ORDER BY p.NameKey, v.LastName, v.FirstName, v.FKeyPatID1"),
               {searchKeyPattern(pattern)});
    // Both sides list last names, so a missing or extra study shows as a differing line.
    EXPECT_EQ(lines(found), lines(like)) << typed;
  }
}
