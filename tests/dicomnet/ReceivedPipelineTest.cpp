#include "dicomnet/ReceivedPipeline.h"
#include "config/Settings.h"
#include "lang/Language.h"
#include "records/PatientContext.h"
#include "records/RecordsFixture.h"
#include "records/Registration.h"
#include "records/StoreJournal.h"
#include "support/TestImages.h"
#include "support/TimeScale.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>
#include <atomic>

using namespace quendril;
using dicom::DicomObject;
using dicom::Tag;

namespace {

struct Received : test::RecordsFixture {
  Settings settings;
  PatientContext panel;
  std::unique_ptr<Registration> reg;
  std::unique_ptr<StoreJournal> journal;
  std::unique_ptr<Language> language;
  std::unique_ptr<DicomImport> import;
  std::unique_ptr<ReceivedPipeline> pipeline;
  QList<DicomIntake> outcomes;
  QList<ImportedImage> tiles;
  QList<ImportedImage> shown;

  void SetUp() override {
    RecordsFixture::SetUp();
    settings.ImageStorageDir = st.path(QStringLiteral("dcmimg/"));
    QDir().mkpath(settings.ImageStorageDir);
    QDir().mkpath(st.path(QStringLiteral("scans")));
    reg = std::make_unique<Registration>(*rec, settings);
    journal = std::make_unique<StoreJournal>(st.path(QStringLiteral("journal")));
    language = std::make_unique<Language>(st.path(QStringLiteral("GUI/guilang.dat")), 2);
    import = std::make_unique<DicomImport>(panel, *reg, *rec, settings, *journal, *language);
    pipeline = std::make_unique<ReceivedPipeline>(*import, *journal, db->path());
    pipeline->addTile = [this](const ImportedImage &i) { tiles << i; };
    pipeline->showLatest = [this](const ImportedImage &i) { shown << i; };
    setCurrent(QStringLiteral("CURRENT"));
  }

  void TearDown() override {
    pipeline.reset(); // its worker ends before the database goes
    RecordsFixture::TearDown();
  }

  void setCurrent(const QString &id) {
    PatientRecord r;
    r.PATID = id;
    r.LastName = QStringLiteral("Panel");
    r.FirstName = QStringLiteral("Patient");
    panel.makeCurrent(r);
  }

  /// A DICOM file of `patientId` (none: the tag is left out) in the scan folder; the
  /// current patient's carries her name, any other patient's is "Holm^Siv".
  QString file(const QString &name, const QString &patientId, QString *uid = nullptr) {
    DicomObject o = test::greyImage(16, 12, 12, [](int x, int y) { return uint16_t(x * 90 + y); });
    if (!patientId.isEmpty()) {
      o.setText(Tag{0x0010, 0x0020}, patientId);
      o.setText(Tag{0x0010, 0x0010}, patientId == QStringLiteral("CURRENT")
                                         ? QStringLiteral("Panel^Patient")
                                         : QStringLiteral("Holm^Siv"));
    }
    o.setText(Tag{0x0008, 0x0020}, QStringLiteral("20261213"));
    o.setText(Tag{0x0008, 0x0030}, QStringLiteral("081500"));
    const QString path = st.path(QStringLiteral("scans/") + name);
    o.write(path);
    if (uid)
      *uid = o.sopInstanceUid();
    return path;
  }

  void start(const QString &path) {
    pipeline->start(path, [this](const DicomIntake &r) { outcomes << r; });
  }

  /// Runs the event loop until `count` outcomes came back; the longest wait between
  /// two ticks of a 10 ms timer meanwhile.
  double waitFor(int count, int holdMs = 0) {
    QTimer ticker;
    QElapsedTimer since, clock;
    double longest = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      longest = std::max(longest, since.nsecsElapsed() / 1e6);
      since.restart();
    });
    ticker.start(10);
    since.start();
    clock.start();
    while ((outcomes.size() < count || clock.elapsed() < holdMs) &&
           clock.elapsed() < test::scaledMs(20000))
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return longest;
  }

  QStringList uidsOf(const QList<ImportedImage> &images) const {
    QStringList uids;
    for (const ImportedImage &i : images)
      uids << i.sopInstanceUid;
    return uids;
  }
};

// Another connection holding the database's write lock: registrations wait for it.
struct WriteLock {
  explicit WriteLock(const QString &path) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kName);
    db.setDatabaseName(path);
    EXPECT_TRUE(db.open());
    EXPECT_TRUE(QSqlQuery(db).exec(QStringLiteral("BEGIN IMMEDIATE")));
  }
  void release() {
    QSqlDatabase db = QSqlDatabase::database(kName, false);
    if (db.isOpen()) {
      QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
      db.close();
    }
  }
  ~WriteLock() {
    release();
    QSqlDatabase::removeDatabase(kName);
  }
  static inline const QString kName = QStringLiteral("test-write-lock");
};

TEST_F(Received, ABurstIsStoredOffThisThreadInArrivalOrderAndOnlyItsNewestImageIsShown) {
  struct Arrival {
    const char *name;
    const char *patient;
    bool tile;
  };
  // Names against arrival order, patients mixed: order and identity come from the
  // arrival, not from the names.
  const Arrival arrivals[] = {{"z1.dcm", "CURRENT", true},
                              {"a2.dcm", "OTHER-1", false},
                              {"m3.dcm", "CURRENT", true},
                              {"b4.dcm", "CURRENT", true},
                              {"c5.dcm", "OTHER-1", false}};
  QStringList uids, tileUids;
  QStringList paths;
  for (const Arrival &a : arrivals) {
    QString uid;
    paths << file(QString::fromLatin1(a.name), QString::fromLatin1(a.patient), &uid);
    uids << uid;
    if (a.tile)
      tileUids << uid;
  }
  double longest = 0;
  {
    // The database is busy for a while (another writer): the files wait on the worker
    // while the window goes on.
    WriteLock lock(db->path());
    QElapsedTimer took;
    took.start();
    for (const QString &p : paths)
      start(p);
    EXPECT_LT(took.elapsed(), test::scaledMs(200)) << "taking files in does not store them";
    longest = waitFor(0, 400);
    EXPECT_TRUE(outcomes.isEmpty()) << "nothing is registered while the database is locked";
    lock.release();
  }
  longest = std::max(longest, waitFor(5));
  EXPECT_LT(longest, test::scaledMs(100)) << "the 10 ms timer kept firing";

  ASSERT_EQ(outcomes.size(), 5);
  QStringList outcomeUids;
  for (const DicomIntake &r : outcomes) {
    EXPECT_EQ(r.outcome, DicomIntake::Outcome::Stored);
    outcomeUids << r.uid;
  }
  EXPECT_EQ(outcomeUids, uids) << "outcomes in arrival order";
  EXPECT_EQ(uidsOf(tiles), tileUids) << "tiles of the current patient only, in arrival order";
  EXPECT_TRUE(outcomes[1].notice.contains(QStringLiteral("OTHER-1")));
  EXPECT_TRUE(outcomes[0].notice.isEmpty());
  for (const ImportedImage &t : tiles) {
    ASSERT_TRUE(t.image) << "the viewer image was made on the worker";
    EXPECT_EQ(t.image->file(), t.file);
    EXPECT_TRUE(QFileInfo(t.thumbnail).size() > 0) << "its tile picture is written";
  }
  EXPECT_EQ(uidsOf(shown), QStringList{tileUids.last()}) << "the viewer shows the newest only";
  for (int i = 0; i < uids.size(); ++i) {
    EXPECT_EQ(rec->countImage(uids[i]), 1);
    EXPECT_EQ(rec->patientOfImage(uids[i]),
              QString::fromLatin1(arrivals[i].patient)); // filed under its own patient
    EXPECT_TRUE(QFileInfo::exists(settings.ImageStorageDir + uids[i] + QStringLiteral(".dcm")));
    EXPECT_TRUE(QFileInfo::exists(paths[i])) << "the caller removes the source";
  }
  // Each entry stays until the caller has removed the source.
  EXPECT_EQ(journal->pending().size(), 5);
}

// Who the image belongs to is decided when it arrives; whether it joins the strip,
// when it comes back: the patient current then.
TEST_F(Received, IdentityIsTakenAtArrivalAndTheStripIsThatOfThePatientCurrentWhenItIsStored) {
  QString mine, unnamed;
  const QString named = file(QStringLiteral("named.dcm"), QStringLiteral("CURRENT"), &mine);
  const QString bare = file(QStringLiteral("bare.dcm"), QString(), &unnamed);
  {
    WriteLock lock(db->path());
    start(named);
    start(bare); // names no patient: it is the patient current at arrival
    setCurrent(QStringLiteral("NEXT"));
    lock.release();
  }
  waitFor(2);
  ASSERT_EQ(outcomes.size(), 2);
  EXPECT_EQ(outcomes[0].outcome, DicomIntake::Outcome::Stored);
  EXPECT_EQ(outcomes[1].outcome, DicomIntake::Outcome::Stored);
  EXPECT_EQ(rec->patientOfImage(outcomes[1].uid), QStringLiteral("CURRENT"));
  EXPECT_TRUE(tiles.isEmpty()) << "CURRENT's images stay out of NEXT's strip";
  EXPECT_TRUE(shown.isEmpty());
  EXPECT_TRUE(outcomes[0].notice.contains(QStringLiteral("CURRENT")));

  // With nobody current at arrival, a file naming no patient waits, even when a
  // patient is current by the time the worker gets to it.
  panel.clear();
  {
    WriteLock lock(db->path());
    start(file(QStringLiteral("later.dcm"), QString()));
    setCurrent(QStringLiteral("NEXT"));
    lock.release();
  }
  waitFor(3);
  ASSERT_EQ(outcomes.size(), 3);
  EXPECT_EQ(outcomes[2].outcome, DicomIntake::Outcome::Wait);
  EXPECT_EQ(rec->countAllImages(), 2);
}

TEST_F(Received, FailuresLeaveNothingInTheStoreAndARepeatStaysOneImage) {
  DicomObject report; // a structured report: no image
  report.setText(Tag{0x0008, 0x0016}, QStringLiteral("1.2.840.10008.5.1.4.1.1.88.11"));
  report.setText(Tag{0x0008, 0x0018}, QStringLiteral("1.2.3.4.5"));
  report.setText(Tag{0x0010, 0x0020}, QStringLiteral("SR-1"));
  report.setText(Tag{0x0020, 0x000D}, QStringLiteral("1.2.3.4"));
  const QString sr = st.path(QStringLiteral("scans/report.dcm"));
  report.write(sr);
  QString uid;
  const QString image = file(QStringLiteral("img.dcm"), QStringLiteral("CURRENT"), &uid);
  const QString copy = st.path(QStringLiteral("scans/copy.dcm"));
  ASSERT_TRUE(QFile::copy(image, copy));

  // An image whose place in the store cannot be written (something else sits where
  // its file is put together).
  QString blockedUid;
  const QString blocked =
      file(QStringLiteral("blocked.dcm"), QStringLiteral("CURRENT"), &blockedUid);
  ASSERT_TRUE(QDir().mkpath(settings.ImageStorageDir + blockedUid + QStringLiteral(".dcm.part")));

  start(sr);
  start(image);
  start(copy); // the same instance again
  start(blocked);
  waitFor(4);
  ASSERT_EQ(outcomes.size(), 4);
  EXPECT_EQ(outcomes[0].outcome, DicomIntake::Outcome::Failed);
  EXPECT_EQ(outcomes[1].outcome, DicomIntake::Outcome::Stored);
  EXPECT_EQ(outcomes[2].outcome, DicomIntake::Outcome::Stored);
  EXPECT_EQ(outcomes[2].uid, uid);
  EXPECT_EQ(outcomes[3].outcome, DicomIntake::Outcome::Failed);
  EXPECT_TRUE(QFileInfo::exists(blocked)) << "the only copy of that image is kept";
  EXPECT_EQ(rec->countAllImages(), 1);
  EXPECT_EQ(uidsOf(tiles), QStringList{uid}) << "a repeat gets no second tile";
  EXPECT_EQ(QDir(settings.ImageStorageDir).entryList({QStringLiteral("*.dcm")}),
            QStringList{uid + QStringLiteral(".dcm")});
  ASSERT_EQ(journal->pending().size(), 1) << "no entry is left for the failed files";
  EXPECT_EQ(journal->pending()[0].id, uid);
}

TEST_F(Received, FinishAllReturnsOnlyWhenEveryFileInFlightIsDone) {
  QStringList uids;
  for (int i = 0; i < 4; ++i) {
    QString uid;
    start(file(QStringLiteral("f%1.dcm").arg(i), QStringLiteral("CURRENT"), &uid));
    uids << uid;
  }
  pipeline->finishAll();
  ASSERT_EQ(outcomes.size(), 4);
  EXPECT_EQ(pipeline->inFlight(), 0);
  EXPECT_EQ(uidsOf(tiles), uids);
  ASSERT_FALSE(shown.isEmpty());
  EXPECT_EQ(shown.last().sopInstanceUid, uids.last());
}

// Files that arrive together are stored together; each comes out as it would one after
// the other: a repeat of an instance of the same burst is that one image, and an image
// whose row or file cannot be made fails alone without taking the others with it.
TEST_F(Received, ABurstStoresEachFileAsIfItCameAlone) {
  QString a, b, c, d;
  const QString first = file(QStringLiteral("a.dcm"), QStringLiteral("CURRENT"), &a);
  const QString again = st.path(QStringLiteral("scans/a-again.dcm"));
  ASSERT_TRUE(QFile::copy(first, again));
  const QString refused = file(QStringLiteral("b.dcm"), QStringLiteral("OTHER-1"), &b);
  const QString third = file(QStringLiteral("c.dcm"), QStringLiteral("CURRENT"), &c);
  const QString blocked = file(QStringLiteral("d.dcm"), QStringLiteral("CURRENT"), &d);
  // The database refuses one row, and something sits where another file is put together.
  db->run(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON Images WHEN NEW.InstanceUID = ? "
                         "BEGIN SELECT RAISE(ABORT, 'refused'); END")
              .replace(QLatin1Char('?'), QLatin1Char('\'') + b + QLatin1Char('\'')));
  ASSERT_TRUE(QDir().mkpath(settings.ImageStorageDir + d + QStringLiteral(".dcm.part")));

  std::vector<DicomOrder> orders;
  std::vector<Registration *> registrations;
  for (const QString &path : {first, again, refused, third, blocked}) {
    orders.push_back(import->orderFor(path, false));
    registrations.push_back(reg.get());
  }
  const std::vector<DicomStored> results =
      DicomImport::storeDicomBurst(orders, *rec, registrations, *journal);

  ASSERT_EQ(results.size(), 5u);
  const struct {
    DicomIntake::Outcome outcome;
    bool duplicate;
    QString uid;
  } expected[] = {{DicomIntake::Outcome::Stored, false, a},
                  {DicomIntake::Outcome::Stored, true, a},
                  {DicomIntake::Outcome::Failed, false, QString()},
                  {DicomIntake::Outcome::Stored, false, c},
                  {DicomIntake::Outcome::Failed, false, QString()}};
  for (std::size_t i = 0; i < results.size(); ++i) {
    SCOPED_TRACE(orders[i].source.toStdString());
    EXPECT_EQ(results[i].outcome, expected[i].outcome);
    EXPECT_EQ(results[i].duplicate, expected[i].duplicate);
    EXPECT_EQ(results[i].image.sopInstanceUid, expected[i].uid);
  }
  EXPECT_EQ(rec->countAllImages(), 2);
  EXPECT_EQ(rec->countImage(a), 1);
  EXPECT_EQ(rec->countImage(c), 1);
  QStringList files = QDir(settings.ImageStorageDir).entryList({QStringLiteral("*.dcm")});
  files.sort();
  QStringList wanted{a + QStringLiteral(".dcm"), c + QStringLiteral(".dcm")};
  wanted.sort();
  EXPECT_EQ(files, wanted) << "every file in the store has its row";
  QStringList entries;
  for (const JournalEntry &e : journal->pending())
    entries << e.id;
  entries.sort();
  QStringList stored{a, c};
  stored.sort();
  EXPECT_EQ(entries, stored) << "entries stay only for stored images, until their sources go";
  for (const QString &path : {refused, blocked})
    EXPECT_TRUE(QFileInfo::exists(path)) << "the only copy of a failed image is kept";
}

// While a sender is still connected, received files gather into one burst for a moment
// instead of being stored one by one; the moment the sender is gone they are stored.
TEST_F(Received, FilesGatherWhileASenderIsConnected) {
  std::atomic<bool> connected{true};
  pipeline->receiving = [&connected] { return connected.load(); };
  QStringList uids;
  for (int i = 0; i < 3; ++i) {
    QString uid;
    start(file(QStringLiteral("g%1.dcm").arg(i), QStringLiteral("OTHER-1"), &uid));
    uids << uid;
  }
  waitFor(0, 100);
  EXPECT_TRUE(outcomes.isEmpty()) << "nothing is stored while the files gather";
  connected = false;
  waitFor(3);
  ASSERT_EQ(outcomes.size(), 3);
  QStringList stored;
  for (const DicomIntake &r : outcomes) {
    EXPECT_EQ(r.outcome, DicomIntake::Outcome::Stored);
    stored << r.uid;
  }
  EXPECT_EQ(stored, uids) << "in arrival order";
  EXPECT_EQ(rec->countAllImages(), 3);
}

} // namespace
