#include "intake/ScanFolder.h"
#include "config/Settings.h"
#include "lang/Language.h"
#include "support/TempStation.h"
#include "support/TimeScale.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace quendril;

namespace {

const QDateTime kBase(QDate(2024, 5, 6), QTime(8, 0));

class Scan : public ::testing::Test {
protected:
  void SetUp() override {
    language.LoadMessages();
    folder.setSettleQuiet(std::chrono::milliseconds(0)); // the test drives the passes
    folder.setRetryQuiet(std::chrono::milliseconds(0));
  }

  // Writes scans/<name> with `size` bytes and a modification time `second`s after kBase.
  QString put(const QString &name, qint64 size, int second = 0) {
    const QString path = st.write(QStringLiteral("scans/") + name, QByteArray(size, 'x'));
    QFile f(path);
    f.open(QIODevice::ReadWrite);
    f.setFileTime(kBase.addSecs(second), QFileDevice::FileModificationTime);
    return path;
  }
  bool inScans(const QString &name) const { return st.exists(QStringLiteral("scans/") + name); }
  QStringList logLines(const QString &log) const {
    return QString::fromUtf8(st.read(QStringLiteral("Logs/") + log))
        .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  }

  test::TempStation st;
  Settings settings;
  Language language{st.path(QStringLiteral("GUI/guilang.dat")), 1};
  QStringList events; // what the pass called out to, in order
  std::function<QString(const QString &)> onImage = [](const QString &) {
    return QStringLiteral("1.2.826.0.1.3680043.2.1");
  };
  std::function<bool(const QString &)> onDicom = [](const QString &) { return true; };
  // The workstation as the pass sees it: every call recorded in `events`.
  struct RecordingSite : ScanFolderSite {
    Scan &t;
    explicit RecordingSite(Scan &scan) : t(scan) {}
    void startImage(const QString &path, const QString &name, ImageDone done) override {
      t.events << QStringLiteral("image:") + name;
      EXPECT_TRUE(QFile::exists(path)) << "source moved before its import";
      done(t.onImage(name)); // built at once
    }
    bool takesDicomOffThread() override { return false; }
    DicomIntake importDicom(const QString &path, const QString &name) override {
      t.events << QStringLiteral("dicom:") + name;
      EXPECT_TRUE(QFile::exists(path));
      if (t.dicomWaits)
        return DicomIntake{DicomIntake::Outcome::Wait, QString(), QString()};
      return t.onDicom(name)
                 ? DicomIntake{DicomIntake::Outcome::Stored, QStringLiteral("1.2.9"), t.dicomNotice}
                 : DicomIntake{};
    }
    void startDicom(const QString &, const QString &, DicomDone) override {}
    void checkDiskSpace() override { t.events << QStringLiteral("disk"); }
    QString currentPatient() override { return t.patient; }
  } site{*this};
  ScanFolder folder{ProgramFolder(st.root()), settings, language, site};
  /// The pass's notifications, recorded in `events` as they come.
  void record(ScanFolder &f) {
    QObject::connect(&f, &ScanFolder::statusText,
                     [this](const QString &text) { events << QStringLiteral("status:") + text; });
    QObject::connect(&f, &ScanFolder::sourceFinished,
                     [this](const QString &uid) { events << QStringLiteral("finished:") + uid; });
    QObject::connect(&f, &ScanFolder::waitingChanged, [this](const WaitingExposures &w) {
      events << QStringLiteral("waiting:%1").arg(w.count);
    });
    QObject::connect(&f, &ScanFolder::notice,
                     [this](const QString &text) { events << QStringLiteral("notice:") + text; });
  }
  bool recording = (record(folder), true);
  QString patient = QStringLiteral("P1");
  QString dicomNotice; ///< what the DICOM intake tells the operator about the file
  bool dicomWaits = false;
};

// The intake with exposures built off the window's thread: `done` is held back until
// the test lets an exposure finish.
struct ScanInFlight : Scan {
  void SetUp() override {
    Scan::SetUp();
    async = std::make_unique<ScanFolder>(ProgramFolder(st.root()), settings, language, held);
    async->setSettleQuiet(std::chrono::milliseconds(0));
  }
  // Lets the oldest exposure in flight end with `uid` (empty: failed).
  void finishOldest(const QString &uid) {
    ASSERT_FALSE(pending.isEmpty());
    auto [name, done] = pending.takeFirst();
    events << QStringLiteral("done:") + name;
    done(uid);
  }
  QList<std::pair<QString, std::function<void(const QString &)>>> pending;
  // Exposures are held in `pending`; DICOM files are taken at once.
  struct HeldSite : ScanFolderSite {
    ScanInFlight &t;
    explicit HeldSite(ScanInFlight &scan) : t(scan) {}
    void startImage(const QString &path, const QString &name, ImageDone done) override {
      t.events << QStringLiteral("start:") + name;
      EXPECT_TRUE(QFile::exists(path));
      t.pending.append({name, std::move(done)});
    }
    bool takesDicomOffThread() override { return false; }
    DicomIntake importDicom(const QString &, const QString &name) override {
      t.events << QStringLiteral("dicom:") + name;
      return DicomIntake{DicomIntake::Outcome::Stored, QStringLiteral("1.2.9"), QString()};
    }
    void startDicom(const QString &, const QString &, DicomDone) override {}
    void checkDiskSpace() override {}
    QString currentPatient() override { return QStringLiteral("P1"); }
  } held{*this};
  std::unique_ptr<ScanFolder> async;
};

TEST_F(Scan, TakesAFileOnlyOnThePassAfterOneThatFoundItUnchanged) {
  struct Step {
    qint64 size; // -1: the file is not there
    int second;
    bool taken;
  };
  const std::vector<std::vector<Step>> cases = {
      {{10, 0, false}, {10, 0, true}},
      {{10, 0, false}, {20, 1, false}, {30, 2, false}, {30, 2, true}}, // growing
      {{10, 0, false}, {10, 5, false}, {10, 5, true}},                 // rewritten, same size
      {{10, 0, false}, {12, 0, false}, {12, 0, true}},                 // grown, time kept
      {{10, 0, false}, {-1, 0, false}, {10, 0, false}, {10, 0, true}}, // vanished meanwhile
  };
  for (size_t c = 0; c < cases.size(); ++c) {
    const QString name = QStringLiteral("x%1.tif").arg(c);
    for (size_t i = 0; i < cases[c].size(); ++i) {
      const Step &s = cases[c][i];
      if (s.size < 0)
        QFile::remove(st.path(QStringLiteral("scans/") + name));
      else
        put(name, s.size, s.second);
      events.clear();
      folder.pass();
      EXPECT_EQ(events.contains(QStringLiteral("image:") + name), s.taken)
          << "case " << c << " pass " << i;
    }
    EXPECT_FALSE(inScans(name)) << "case " << c;
  }
}

TEST_F(Scan, ClassifiesFilesByTheTextAfterTheLastDot) {
  enum Fate { Raster, Dicom, Deleted, Untouched };
  const struct {
    const char *name;
    qint64 size;
    Fate fate;
  } cases[] = {
      {"a.tif", 5, Raster},         {"b.TIF", 5, Raster},         {"c.Tiff", 5, Raster},
      {"d.bmp", 5, Raster},         {"e.JPG", 5, Raster},         {"TIF", 5, Raster},
      {"f.dcm", 5, Dicom},          {"g.DCM", 5, Dicom},          {"h.tif.done", 5, Deleted},
      {"i.DONE", 5, Deleted},       {"empty.tif", 0, Deleted},    {"empty.xyz", 0, Deleted},
      {"j.jpeg", 5, Untouched},     {"k.png", 5, Untouched},      {"scan001", 5, Untouched},
      {"l.tif.part", 5, Untouched}, {"m.tif.part", 0, Untouched}, {".n.tif", 5, Untouched},
  };
  for (const auto &c : cases)
    put(QString::fromLatin1(c.name), c.size);
  folder.pass();
  for (const auto &c : cases) {
    const QString name = QString::fromLatin1(c.name);
    // Nothing but a ".done" leftover is touched by the pass that first sees a file.
    EXPECT_EQ(inScans(name),
              c.fate != Deleted || !name.endsWith(QLatin1String("done"), Qt::CaseInsensitive))
        << c.name;
  }
  EXPECT_TRUE(events.filter(QRegularExpression(QStringLiteral("^(image|dicom):"))).isEmpty());
  folder.pass();
  for (const auto &c : cases) {
    const QString name = QString::fromLatin1(c.name);
    EXPECT_EQ(events.contains(QStringLiteral("image:") + name), c.fate == Raster) << c.name;
    EXPECT_EQ(events.contains(QStringLiteral("dicom:") + name), c.fate == Dicom) << c.name;
    EXPECT_EQ(inScans(name), c.fate == Untouched) << c.name;
  }
  EXPECT_TRUE(QDir(st.path(QStringLiteral("scans/failed"))).isEmpty());
  EXPECT_TRUE(QDir(st.path(QStringLiteral("scans/debug"))).exists());
}

TEST_F(Scan, RemovesTheSourceOnlyAfterASuccessfulImportElseSetsItAside) {
  const struct {
    const char *name;
    bool succeeds;
    bool throws;
    const char *logged; // error log line ending
  } cases[] = {
      {"ok.tif", true, false, nullptr},
      {"bad.tif", false, false, "-1\tImport of image failed!\t"},
      {"crash.bmp", false, true, "\tMainform Timer1_Timer"},
      {"ok.dcm", true, false, nullptr},
      {"bad.dcm", false, false, "\tMainform Timer1_Timer"},
  };
  for (const auto &c : cases) {
    const QString name = QString::fromLatin1(c.name);
    st.write(QStringLiteral("scans/failed/") + name, "earlier rejected exposure");
    QFile::remove(st.path(QStringLiteral("Logs/Error.log")));
    onImage = [&](const QString &) -> QString {
      if (c.throws)
        throw std::runtime_error("reader crashed");
      return c.succeeds ? QStringLiteral("1.2.3") : QString();
    };
    onDicom = [&](const QString &) { return c.succeeds; };
    put(name, 7);
    folder.pass();
    folder.pass();
    if (!c.succeeds) {
      // Kept for another try while unchanged; set aside when that fails as well.
      EXPECT_TRUE(inScans(name)) << c.name;
      folder.pass();
      folder.pass();
    }
    EXPECT_FALSE(inScans(name)) << c.name;
    EXPECT_FALSE(inScans(name + QStringLiteral(".done"))) << c.name;
    EXPECT_EQ(st.read(QStringLiteral("scans/failed/") + name), "earlier rejected exposure");
    const QString failedCopy = QStringLiteral("scans/failed/") +
                               QString(name).replace(QLatin1String("."), QLatin1String(".1."));
    EXPECT_EQ(st.read(failedCopy), c.succeeds ? QByteArray() : QByteArray(7, 'x')) << c.name;
    const QStringList errors = logLines(QStringLiteral("Error.log"));
    if (c.logged) {
      ASSERT_FALSE(errors.isEmpty()) << c.name;
      EXPECT_TRUE(errors.first().endsWith(QString::fromLatin1(c.logged)))
          << errors.first().toStdString();
    } else {
      EXPECT_TRUE(errors.isEmpty()) << c.name;
    }
    QDir(st.path(QStringLiteral("scans/failed"))).removeRecursively();
  }
}

TEST_F(Scan, StatusShowsWhatIsImportedAndIsClearedAfterEachFile) {
  put(QStringLiteral("a.tif"), 3);
  put(QStringLiteral("b.dcm"), 3);
  folder.pass();
  events.clear();
  folder.pass();
  const QString converting =
      QStringLiteral("status:") + language.message(MessageId::ConvertingToDicom);
  const QString importing =
      QStringLiteral("status:") + language.message(MessageId::ImportingDicomImage);
  ASSERT_NE(converting, QStringLiteral("status:"));
  ASSERT_NE(importing, QStringLiteral("status:"));
  EXPECT_EQ(
      events,
      (QStringList{converting, QStringLiteral("image:a.tif"),
                   QStringLiteral("finished:1.2.826.0.1.3680043.2.1"), QStringLiteral("status:"),
                   importing, QStringLiteral("dicom:b.dcm"), QStringLiteral("finished:1.2.9"),
                   QStringLiteral("disk"), QStringLiteral("status:"), QStringLiteral("status:")}));
}

// A notice about one file is handed over once, as a notice that goes by itself; the
// status line of later passes does not keep repeating it.
TEST_F(Scan, ANoticeAboutAFileIsToldOnceAndNotRepeatedByLaterPasses) {
  dicomNotice = QStringLiteral("Image filed under patient OTHER-7");
  put(QStringLiteral("b.dcm"), 3);
  folder.pass();
  folder.pass();
  folder.pass();
  EXPECT_EQ(events.filter(QStringLiteral("notice:")),
            QStringList{QStringLiteral("notice:") + dicomNotice});
  EXPECT_TRUE(events.filter(QStringLiteral("status:") + dicomNotice).isEmpty())
      << events.join(QStringLiteral(", ")).toStdString();
}

TEST_F(Scan, WritesDiagnosticLinesOnlyInDebugMode) {
  for (const int debug : {0, 1}) {
    QFile::remove(st.path(QStringLiteral("Logs/Debug.log")));
    settings.ScannerDebug = debug;
    put(QStringLiteral("empty.tif"), 0);
    const QString taken = put(QStringLiteral("a.tif"), 3);
    folder.pass();
    folder.pass();
    const QStringList lines = logLines(QStringLiteral("Debug.log"));
    const QStringList expected = {
        QStringLiteral("Import/Convert a.tif to DICOM."),
        QStringLiteral("Delete ") + taken + QStringLiteral(".done"),
        QStringLiteral("Deleting image empty.tif from scan directory (filesize = 0)")};
    ASSERT_EQ(lines.size(), debug ? expected.size() : 0) << debug;
    for (qsizetype i = 0; i < lines.size(); ++i)
      EXPECT_TRUE(lines[i].contains(expected[i])) << lines[i].toStdString();
  }
}

TEST_F(Scan, APassStartedWhileOneRunsDoesNothing) {
  put(QStringLiteral("a.tif"), 3);
  put(QStringLiteral("b.tif"), 3);
  folder.pass();
  onImage = [this](const QString &) {
    EXPECT_TRUE(folder.passRunning());
    EXPECT_FALSE(folder.timerActive());
    folder.pass(); // as from a dialog's event loop inside the import
    QCoreApplication::processEvents();
    return QStringLiteral("1.2.3");
  };
  folder.start();
  events.clear();
  folder.pass();
  EXPECT_EQ(events.filter(QStringLiteral("image:")),
            (QStringList{QStringLiteral("image:a.tif"), QStringLiteral("image:b.tif")}));
  EXPECT_TRUE(folder.timerActive());
}

TEST_F(Scan, APassLeavesFilesBeyondItsTimeSliceToTheNextTick) {
  folder.setTimeSlice(std::chrono::milliseconds(0));
  for (const char *name : {"a.tif", "b.dcm", "c.tif"})
    put(QString::fromLatin1(name), 3);
  folder.pass();
  for (const char *expected : {"image:a.tif", "dicom:b.dcm", "image:c.tif"}) {
    events.clear();
    folder.pass();
    EXPECT_EQ(events.filter(QRegularExpression(QStringLiteral("^(image|dicom):"))),
              QStringList{QString::fromLatin1(expected)});
  }
}

TEST_F(Scan, StopEndsTheIntakeForGoodEvenDuringAnImport) {
  put(QStringLiteral("a.tif"), 3);
  put(QStringLiteral("b.tif"), 3);
  folder.pass();
  folder.start();
  onImage = [this](const QString &) {
    folder.stop(); // the operator closed the program from a dialog of the import
    return QStringLiteral("1.2.3");
  };
  folder.pass();
  EXPECT_FALSE(inScans(QStringLiteral("a.tif")));
  EXPECT_TRUE(inScans(QStringLiteral("b.tif")));
  EXPECT_FALSE(folder.timerActive());
  folder.start();
  folder.pass();
  EXPECT_FALSE(folder.timerActive());
  EXPECT_TRUE(inScans(QStringLiteral("b.tif")));
}

TEST_F(Scan, TimerTakesADroppedFile) {
  EXPECT_FALSE(folder.timerActive());
  folder.start();
  put(QStringLiteral("a.tif"), 3);
  EXPECT_TRUE(
      QTest::qWaitFor([this] { return !inScans(QStringLiteral("a.tif")); }, test::scaledMs(5000)));
  EXPECT_TRUE(events.contains(QStringLiteral("image:a.tif")));
  EXPECT_TRUE(folder.timerActive());
  EXPECT_EQ(folder.findChild<QTimer *>(QStringLiteral("Timer1"))->interval(), 250);
}

} // namespace

TEST_F(ScanInFlight, AtMostTwoExposuresAreInFlightAndEachSourceGoesOnlyWhenItsImageIsIn) {
  for (const char *name : {"a.tif", "b.tif", "c.tif", "d.dcm"})
    put(QString::fromLatin1(name), 3);
  async->pass();
  async->pass();
  async->pass(); // the files in flight are not started again
  EXPECT_EQ(events, (QStringList{QStringLiteral("start:a.tif"), QStringLiteral("start:b.tif"),
                                 QStringLiteral("dicom:d.dcm")}));
  EXPECT_EQ(async->inFlight(), 2);
  EXPECT_TRUE(inScans(QStringLiteral("a.tif")));
  EXPECT_TRUE(inScans(QStringLiteral("b.tif")));

  // The first one stored: its source goes and the next exposure starts after one turn
  // of the event loop, not a whole interval later.
  events.clear();
  finishOldest(QStringLiteral("1.2.3"));
  EXPECT_FALSE(inScans(QStringLiteral("a.tif")));
  // The intake's timer is due at once rather than a whole interval from now; whatever
  // the machine's load, the next exposure then starts from the event loop.
  const QTimer *timer = async->findChild<QTimer *>(QStringLiteral("Timer1"));
  ASSERT_NE(timer, nullptr);
  EXPECT_TRUE(timer->isActive());
  EXPECT_EQ(timer->interval(), 0);
  EXPECT_TRUE(QTest::qWaitFor([this] { return events.contains(QStringLiteral("start:c.tif")); },
                              test::scaledMs(5000)));
  EXPECT_EQ(events, (QStringList{QStringLiteral("done:a.tif"), QStringLiteral("start:c.tif")}));

  // A failed one is kept for another try (its writer may have paused); the intake
  // stops for good, yet what is in flight still ends properly.
  finishOldest(QString());
  EXPECT_TRUE(inScans(QStringLiteral("b.tif")));
  EXPECT_FALSE(st.exists(QStringLiteral("scans/failed/b.tif")));
  async->stop();
  finishOldest(QStringLiteral("1.2.4"));
  EXPECT_FALSE(inScans(QStringLiteral("c.tif")));
  EXPECT_EQ(async->inFlight(), 0);
  EXPECT_FALSE(async->timerActive());
}

TEST_F(Scan, AFailedFileIsTriedAgainWhenItChangesAndSetAsideOnlyAfterTheQuietTime) {
  // A quiet time no pass of this test outlasts, however loaded the machine.
  folder.setRetryQuiet(std::chrono::minutes(10));
  // The reader fails on a file its writer has not finished: 5 bytes of 10.
  onImage = [&](const QString &) {
    return QFileInfo(st.path(QStringLiteral("scans/half.tif"))).size() == 10
               ? QStringLiteral("1.2.3")
               : QString();
  };
  put(QStringLiteral("half.tif"), 5);
  folder.pass();
  folder.pass();
  EXPECT_TRUE(inScans(QStringLiteral("half.tif")));
  EXPECT_EQ(events.count(QStringLiteral("image:half.tif")), 1);
  // Unchanged, within the quiet time: left alone.
  folder.pass();
  folder.pass();
  EXPECT_EQ(events.count(QStringLiteral("image:half.tif")), 1);
  // The writer comes back and finishes the file: one image, nothing set aside.
  put(QStringLiteral("half.tif"), 10, 1);
  folder.pass();
  folder.pass();
  EXPECT_EQ(events.count(QStringLiteral("image:half.tif")), 2);
  EXPECT_FALSE(inScans(QStringLiteral("half.tif")));
  EXPECT_TRUE(QDir(st.path(QStringLiteral("scans/failed"))).isEmpty());
  EXPECT_TRUE(events.contains(QStringLiteral("finished:1.2.3")));

  // A file that stays broken is set aside once the quiet time has passed, and not
  // before: the passes go on as the timer would send them until it is gone.
  const std::chrono::milliseconds quiet(200);
  folder.setRetryQuiet(quiet);
  events.clear();
  onImage = [](const QString &) { return QString(); };
  put(QStringLiteral("broken.tif"), 5);
  QElapsedTimer sinceFailure; // started before the failure, so it never runs short
  sinceFailure.start();
  folder.pass();
  folder.pass();
  EXPECT_EQ(events.count(QStringLiteral("image:broken.tif")), 1);
  while (inScans(QStringLiteral("broken.tif")) && sinceFailure.elapsed() < test::scaledMs(10000)) {
    QTest::qWait(10); // the timer's interval between two passes, shortened
    folder.pass();
  }
  // Both clocks count whole milliseconds: the intake's may have passed the quiet time
  // by a fraction that this one has not yet counted.
  EXPECT_GE(sinceFailure.elapsed(), quiet.count() - 1);
  EXPECT_EQ(events.count(QStringLiteral("image:broken.tif")), 2);
  EXPECT_FALSE(inScans(QStringLiteral("broken.tif")));
  EXPECT_EQ(st.read(QStringLiteral("scans/failed/broken.tif")), QByteArray(5, 'x'));
}

TEST_F(Scan, WithoutAPatientExposuresWaitUntilTheOperatorGivesThemToOne) {
  patient.clear();
  dicomWaits = true;
  put(QStringLiteral("a.tif"), 3);
  put(QStringLiteral("b.dcm"), 3);
  folder.pass();
  folder.pass();
  folder.pass();
  EXPECT_FALSE(events.contains(QStringLiteral("image:a.tif"))) << "not filed under nobody";
  EXPECT_EQ(events.count(QStringLiteral("dicom:b.dcm")), 1);
  EXPECT_EQ(folder.waiting().count, 2);
  EXPECT_TRUE(folder.waiting().firstArrival.isValid());
  EXPECT_TRUE(events.contains(QStringLiteral("waiting:2")));
  EXPECT_TRUE(events.contains(QStringLiteral("status:") +
                              language.message(MessageId::ExposuresWaiting).arg(2)));
  EXPECT_TRUE(inScans(QStringLiteral("a.tif")));

  // A patient becomes current: still nothing is taken before the operator's answer.
  patient = QStringLiteral("P1");
  dicomWaits = false;
  folder.pass();
  EXPECT_FALSE(events.contains(QStringLiteral("image:a.tif")));
  // Given to a patient who is no longer current: asked again, not taken.
  folder.acceptWaiting(QStringLiteral("P0"));
  folder.pass();
  EXPECT_FALSE(events.contains(QStringLiteral("image:a.tif")));
  EXPECT_EQ(folder.waiting().count, 2);
  // Yes: both are filed under the current patient.
  folder.acceptWaiting(QStringLiteral("P1"));
  EXPECT_EQ(folder.waiting().count, 0);
  folder.pass();
  EXPECT_TRUE(events.contains(QStringLiteral("image:a.tif")));
  EXPECT_EQ(events.count(QStringLiteral("dicom:b.dcm")), 2);
  EXPECT_FALSE(inScans(QStringLiteral("a.tif")));
  EXPECT_FALSE(inScans(QStringLiteral("b.dcm")));

  // No: set aside, never imported.
  events.clear();
  patient.clear();
  put(QStringLiteral("c.tif"), 3);
  folder.pass();
  folder.pass();
  EXPECT_EQ(folder.waiting().count, 1);
  patient = QStringLiteral("P2");
  folder.setAsideWaiting();
  folder.pass();
  folder.pass();
  EXPECT_FALSE(events.contains(QStringLiteral("image:c.tif")));
  EXPECT_EQ(st.read(QStringLiteral("scans/failed/c.tif")), QByteArray(3, 'x'));
  EXPECT_EQ(folder.waiting().count, 0);
}

TEST(SettleTracker, AFileMustStayTheSameForTheQuietTimeAcrossTwoPasses) {
  const QDateTime t0(QDate(2024, 5, 6), QTime(8, 0));
  SettleTracker tracker;
  tracker.setQuietTime(200);
  const auto seen = [](qint64 size, const QDateTime &modified) {
    return QList<SettleTracker::Observation>{{QStringLiteral("/s/a.tif"), size, modified}};
  };
  struct Step {
    qint64 atMs, size;
    int second;
    bool settled;
  } steps[] = {
      {0, 10, 0, false},   // first seen
      {5, 10, 0, false},   // a quick second pass: too soon, a writer may only be pausing
      {150, 20, 1, false}, // it grew: the wait starts again
      {300, 20, 1, false}, // unchanged for 150 ms only
      {350, 20, 1, true},  // unchanged for 200 ms across passes
      {360, 20, 1, true},  // and stays settled
      {400, 20, 2, false}, // rewritten
  };
  for (const Step &s : steps) {
    const QSet<QString> settled = tracker.pass(seen(s.size, t0.addSecs(s.second)), s.atMs);
    EXPECT_EQ(settled.contains(QStringLiteral("/s/a.tif")), s.settled) << s.atMs;
  }
}

TEST_F(Scan, ReceivedFilesAreTakenInTheOrderTheyArrivedNotByName) {
  // A sender's burst landed before the pass: the receiver reported each file complete
  // in this order. A file dropped in by hand meanwhile still waits to settle.
  const QStringList arrival = {QStringLiteral("9.dcm"), QStringLiteral("1.dcm"),
                               QStringLiteral("5.dcm"), QStringLiteral("3.dcm")};
  put(QStringLiteral("0.dcm"), 10);
  for (const QString &name : arrival)
    folder.fileComplete(put(name, 10));
  folder.pass();
  QStringList taken;
  for (const QString &e : std::as_const(events))
    if (e.startsWith(QStringLiteral("dicom:")))
      taken << e.mid(6);
  EXPECT_EQ(taken, arrival);
  events.clear();
  folder.pass();
  EXPECT_TRUE(events.contains(QStringLiteral("dicom:0.dcm")));
  EXPECT_TRUE(QDir(st.path(QStringLiteral("scans"))).entryList(QDir::Files).isEmpty());
}
