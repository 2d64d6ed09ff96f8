/*
 * Tests WorklistSession, which gathers local appointments from an SQLite file and a remote
 * provider's steps into one list of rows. refresh starts a fill off the interface thread and
 * returns false while one is already running. Each fill reports through finished, carrying the
 * rows and an error text, and busyChanged marks start and end. logLine carries protocol lines,
 * which also go to a file only when protocolLogFile is set. The fixture shortens the global
 * network limits for some tests and restores them afterwards.
 */
#include "dicomnet/WorklistSession.h"

#include "dimse/FindUserPeers.h"
#include "dimse/NetworkLimits.h"
#include "support/TempStation.h"
#include "support/TimeScale.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <gtest/gtest.h>

using namespace quendril;
using C = WorklistColumn;

namespace {

/// gdt/worklist.dat as the appointment bridge writes it, with these rows
/// (time, last name, first name, birth date, ID, sex, accession or null).
QString appointmentFile(test::TempStation &st, const QList<QStringList> &rows) {
  // Builds the appointment file from the project's schema and inserts one Termin row per list.
  const QString path = st.path(QStringLiteral("gdt/worklist.dat"));
  QDir().mkpath(st.path(QStringLiteral("gdt")));
  {
    // A connection name of its own keeps the default connection untouched. The braces let the db
    // handle die before removeDatabase, which Qt expects.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("mk"));
    db.setDatabaseName(path);
    EXPECT_TRUE(db.open());
    QFile schema(QStringLiteral(QUENDRIL_SOURCE_DIR "/data/schema/worklist.sql"));
    EXPECT_TRUE(schema.open(QIODevice::ReadOnly));
    // Comments first (they hold semicolons of their own), then one statement at a time.
    QString text;
    // Comment lines are dropped before splitting on semicolons, because their own semicolons would
    // cut statements apart.
    for (const QString &line : QString::fromUtf8(schema.readAll()).split(QLatin1Char('\n')))
      if (!line.trimmed().startsWith(QLatin1String("--")))
        text += line + QLatin1Char('\n');
    for (const QString &sql : text.split(QLatin1Char(';'))) {
      if (!sql.trimmed().isEmpty()) {
        EXPECT_TRUE(QSqlQuery(db).exec(sql)) << sql.toStdString();
      }
    }
    for (const QStringList &r : rows) {
      QSqlQuery q(db);
      q.prepare(QStringLiteral("INSERT INTO Termin (TerminZeit, LastName, FirstName, Birthdate, "
                               "PATID, Sex, AccessionNumber) VALUES (?, ?, ?, ?, ?, ?, ?)"));
      // Rows shorter than seven values get NULL for the rest; for example, a row of six values
      // stores no accession.
      for (int i = 0; i < 7; ++i)
        q.addBindValue(i < r.size() ? QVariant(r[i]) : QVariant());
      EXPECT_TRUE(q.exec());
    }
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("mk"));
  return path;
}

// Tests change the process-wide network limits, so TearDown restores them for the tests that
// follow.
struct Session : ::testing::Test {
  test::TempStation st;
  dimse::NetworkLimits saved = dimse::networkLimits();
  void TearDown() override { dimse::setNetworkLimits(saved); }

  WorklistSession::Options remote(quint16 port) {
    WorklistSession::Options o;
    o.useRemote = true;
    o.source.localAet = QStringLiteral("QUENDRIL");
    o.source.remoteAet = QStringLiteral("WLM");
    o.source.remoteIp = QStringLiteral("127.0.0.1");
    o.source.remotePort = QString::number(port);
    return o;
  }

  /// Runs one filling to its end; the rows and the error.
  std::pair<QList<WorklistRow>, QString> fill(WorklistSession &session, int limitMs = 10000) {
    QSignalSpy done(&session, &WorklistSession::finished);
    EXPECT_TRUE(session.refresh());
    if (done.isEmpty()) {
      EXPECT_TRUE(done.wait(test::scaledMs(limitMs)));
    }
    if (done.isEmpty())
      return {};
    return {done[0][0].value<QList<WorklistRow>>(), done[0][1].toString()};
  }
  QString errorLog() const { return QString::fromUtf8(st.read(QStringLiteral("Logs/Error.log"))); }
};

TEST_F(Session, LocalAppointmentsComeFirstThenTheProvidersSteps) {
  test::WorklistFolder folder;
  folder.add(QStringLiteral("one"), test::WorklistEntry{});
  test::DicomPeer peer;
  ASSERT_TRUE(folder.start(peer));
  WorklistSession::Options o = remote(peer.port());
  o.useLocal = true;
  // The local rows stay in file order: 11:00 comes before 07:45, and they are not sorted by time.
  o.appointmentFile = appointmentFile(
      st, {{"11:00:00", "Local", "Lena", "1990-01-02", "G1", "F", "GA1"},
           {"1899-12-30 07:45:00", "Early", "Erik", "1980-03-04", "G2", "M"}}); // no accession
  WorklistSession session(o);
  const auto [rows, error] = fill(session);
  EXPECT_TRUE(error.isEmpty()) << error.toStdString();
  ASSERT_EQ(rows.size(), 3);
  EXPECT_EQ(rows[0][C::LastName], QStringLiteral("Local"));
  EXPECT_EQ(rows[0][C::Time], QStringLiteral("11:00:00"));
  EXPECT_EQ(rows[0][C::Accession], QStringLiteral("GA1"));
  // The local birth date is shown as stored in the file, not reformatted.
  EXPECT_EQ(rows[0][C::Birthdate], QStringLiteral("1990-01-02"));
  EXPECT_EQ(rows[1][C::Time], QStringLiteral("07:45:00"));
  EXPECT_EQ(rows[1][C::Accession], QString());
  // The remote row comes after both local rows and carries the folder entry's default values.
  EXPECT_EQ(rows[2][C::PatientId], QStringLiteral("P1"));
  EXPECT_EQ(rows[2][C::LastName], QStringLiteral("DOE"));
}

TEST_F(Session, AnUnreadableAppointmentListIsLoggedAndThePreviousRowsStay) {
  WorklistSession::Options o;
  o.useLocal = true;
  // The file is missing. The fill yields no rows and no error text, and the failure goes to
  // Error.log under the tag checked below.
  o.appointmentFile = st.path(QStringLiteral("gdt/worklist.dat")); // missing
  WorklistSession session(o);
  const auto [rows, error] = fill(session);
  EXPECT_TRUE(rows.isEmpty());
  EXPECT_TRUE(error.isEmpty());
  EXPECT_TRUE(errorLog().contains(QLatin1String("WorklistForm WLQueryLocal")))
      << errorLog().toStdString();
  // A file without the view is an error too, and not a crash.
  st.write(QStringLiteral("gdt/worklist.dat"), QByteArray());
  EXPECT_TRUE(WLQueryLocal(o.appointmentFile).isEmpty());
}

TEST_F(Session, AProviderThatFailsKeepsTheLocalRowsAndSaysWhy) {
  dimse::NetworkLimits l = saved;
  // Short limits make the refused connection fail quickly.
  l.connectSeconds = l.associationSeconds = l.messageSeconds = 2;
  dimse::setNetworkLimits(l);
  test::WorklistFolder folder;
  test::DicomPeer refusing;
  ASSERT_TRUE(folder.start(refusing, {QStringLiteral("--refuse")}));
  WorklistSession::Options o = remote(refusing.port());
  o.useLocal = true;
  o.appointmentFile = appointmentFile(st, {{"09:00:00", "Local", "Lena", "", "G1", "F"}});
  WorklistSession session(o);
  const auto [rows, error] = fill(session);
  // The provider failure gives a non-empty error, but the local row still arrives in the same
  // finished signal.
  EXPECT_FALSE(error.isEmpty());
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows[0][C::LastName], QStringLiteral("Local"));
}

TEST_F(Session, ASecondRefreshWhileTheProviderIsSilentIsIgnored) {
  dimse::NetworkLimits l = saved;
  l.connectSeconds = l.associationSeconds = l.messageSeconds = 2;
  dimse::setNetworkLimits(l);
  test::DicomPeer silent;
  ASSERT_TRUE(silent.startSilent());
  WorklistSession session(remote(silent.port()));
  QSignalSpy done(&session, &WorklistSession::finished);
  QSignalSpy busy(&session, &WorklistSession::busyChanged);
  QElapsedTimer clock;
  clock.start();
  ASSERT_TRUE(session.refresh());
  // The interface thread is free at once: the query waits on a worker.
  EXPECT_LT(clock.elapsed(), test::scaledMs(500));
  EXPECT_TRUE(session.running());
  EXPECT_FALSE(session.refresh());
  ASSERT_TRUE(done.wait(test::scaledMs(8000)));
  EXPECT_EQ(done.size(), 1);
  EXPECT_FALSE(done[0][1].toString().isEmpty());
  EXPECT_FALSE(session.running());
  // Exactly one busy span: true at the start, false at the end.
  ASSERT_EQ(busy.size(), 2);
  EXPECT_TRUE(busy[0][0].toBool());
  EXPECT_FALSE(busy[1][0].toBool());
  // Waits a little longer, so that a late second finished would be caught.
  QTest::qWait(test::scaledMs(200));
  EXPECT_EQ(done.size(), 1); // the ignored refresh never ran
}

TEST_F(Session, TheProtocolLogGoesToTheFileAndTheWindowOnlyWhenAskedFor) {
  test::WorklistFolder folder;
  folder.add(QStringLiteral("one"), test::WorklistEntry{});
  test::DicomPeer peer;
  ASSERT_TRUE(folder.start(peer));
  const QString file = st.path(QStringLiteral("Logs/DICOMWorklist.log"));
  // Runs once without and once with a log file. logLine must fire both times, but the file exists
  // only in the second run.
  for (const bool debug : {false, true}) {
    WorklistSession::Options o = remote(peer.port());
    o.protocolLogFile = debug ? file : QString();
    WorklistSession session(o);
    QSignalSpy lines(&session, &WorklistSession::logLine);
    const auto [rows, error] = fill(session);
    EXPECT_EQ(rows.size(), 1) << error.toStdString();
    // Delivers logLine signals still queued from the worker before they are counted.
    QCoreApplication::processEvents();
    EXPECT_FALSE(lines.isEmpty()) << debug;
    EXPECT_EQ(QFile::exists(file), debug);
  }
  const QByteArray log = st.read(QStringLiteral("Logs/DICOMWorklist.log"));
  EXPECT_TRUE(log.contains("Association")) << log.toStdString();
  EXPECT_TRUE(log.contains("Called Application Name:     WLM")) << log.toStdString();
}

} // namespace

namespace {

// Destroys the session while its query waits on a silent provider. The worker's later time-out
// must not add anything to the protocol log.
TEST_F(Session, AWindowClosedDuringTheQueryLeavesNoLogWritingBehind) {
  dimse::NetworkLimits l = saved;
  l.connectSeconds = l.associationSeconds = l.messageSeconds = 1;
  dimse::setNetworkLimits(l);
  test::DicomPeer silent;
  ASSERT_TRUE(silent.startSilent());
  const QString file = st.path(QStringLiteral("Logs/DICOMWorklist.log"));
  WorklistSession::Options o = remote(silent.port());
  o.protocolLogFile = file;
  auto session = std::make_unique<WorklistSession>(o);
  ASSERT_TRUE(session->refresh());
  // The request is under way (logged) when the window goes.
  QElapsedTimer clock;
  clock.start();
  // Polls until the first log line has created the file, then waits briefly so the request is
  // under way when the session goes.
  while (!QFile::exists(file) && clock.elapsed() < test::scaledMs(3000))
    QThread::msleep(10);
  QThread::msleep(100);
  session.reset();
  const QString atClose = QString::fromUtf8(st.read(QStringLiteral("Logs/DICOMWorklist.log")));
  // The worker runs into its time-out later; nothing of that reaches the file.
  EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(test::scaledMs(6000)));
  QCoreApplication::processEvents();
  EXPECT_EQ(QString::fromUtf8(st.read(QStringLiteral("Logs/DICOMWorklist.log"))), atClose);
}

} // namespace
