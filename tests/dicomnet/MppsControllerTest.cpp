// Reporting the examinations performed for worklist orders to a procedure step provider
// of the test's own on 127.0.0.1: what the provider receives when a study is begun and
// closed, and what becomes of a report the provider does not take.
#include "dicomnet/MppsController.h"
#include "config/Settings.h"
#include "lang/Language.h"
#include "support/DicomPeer.h"
#include "support/MppsProvider.h"
#include "support/ShortLimits.h"
#include "support/TempStation.h"
#include "support/TimeScale.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>

using namespace quendril;
using dicom::DicomObject;
using dicom::Tag;
using test::MppsProvider;

namespace {

const Tag kCharset{0x0008, 0x0005};
const Tag kSopClass{0x0008, 0x0016};
const Tag kSopInstance{0x0008, 0x0018};
const Tag kModality{0x0008, 0x0060};
const Tag kAccession{0x0008, 0x0050};
const Tag kRetrieveAe{0x0008, 0x0054};
const Tag kCodeValue{0x0008, 0x0100};
const Tag kCodeMeaning{0x0008, 0x0104};
const Tag kSeriesDescription{0x0008, 0x103E};
const Tag kProcedureCodes{0x0008, 0x1032};
const Tag kOperators{0x0008, 0x1070};
const Tag kReferencedStudy{0x0008, 0x1110};
const Tag kReferencedImages{0x0008, 0x1140};
const Tag kReferencedClass{0x0008, 0x1150};
const Tag kReferencedInstance{0x0008, 0x1155};
const Tag kPatientName{0x0010, 0x0010};
const Tag kPatientId{0x0010, 0x0020};
const Tag kBirthDate{0x0010, 0x0030};
const Tag kSex{0x0010, 0x0040};
const Tag kProtocolName{0x0018, 0x1030};
const Tag kStudyUid{0x0020, 0x000D};
const Tag kSeriesUid{0x0020, 0x000E};
const Tag kStudyId{0x0020, 0x0010};
const Tag kRequestedDescription{0x0032, 0x1060};
const Tag kScheduledDescription{0x0040, 0x0007};
const Tag kScheduledProtocol{0x0040, 0x0008};
const Tag kScheduledStepId{0x0040, 0x0009};
const Tag kNonImages{0x0040, 0x0220};
const Tag kStationAe{0x0040, 0x0241};
const Tag kStationName{0x0040, 0x0242};
const Tag kLocation{0x0040, 0x0243};
const Tag kStartDate{0x0040, 0x0244};
const Tag kStartTime{0x0040, 0x0245};
const Tag kEndDate{0x0040, 0x0250};
const Tag kEndTime{0x0040, 0x0251};
const Tag kStatus{0x0040, 0x0252};
const Tag kStepId{0x0040, 0x0253};
const Tag kStepDescription{0x0040, 0x0254};
const Tag kPerformedProtocol{0x0040, 0x0260};
const Tag kScheduledSteps{0x0040, 0x0270};
const Tag kPerformedSeries{0x0040, 0x0340};
const Tag kRequestedProcedureId{0x0040, 0x1001};

// The name has three '='-separated groups. The created step must carry it whole, while the
// operator message is expected to show only "Yamada Hanako", the first group with '^' as a space.
const QString kName = QStringLiteral("Yamada^Hanako=山田^花子=やまだ^はなこ");
// kStudy is both the order's study UID and the prefix of every series UID built in the tests, for
// example kStudy + ".1".
const QString kStudy = QStringLiteral("1.2.826.0.1.3680043.9.7.1");

// Builds a fully filled worklist order whose values come back verbatim in the created step. RP-5
// appears both as the study ID and as the requested procedure ID, and "Thorax in zwei Ebenen"
// appears both as the requested description and as the step description.
ScheduledOrder order() {
  ScheduledOrder o;
  o.accessionNumber = QStringLiteral("ACC-77");
  o.studyInstanceUid = kStudy;
  o.requestedProcedureId = QStringLiteral("RP-5");
  o.requestedProcedureDescription = QStringLiteral("Thorax in zwei Ebenen");
  o.requestedProcedureCode =
      OrderCode{QStringLiteral("RPC1"), QStringLiteral("LOCAL"), QStringLiteral("Chest two views")};
  o.scheduledStepId = QStringLiteral("SPS-9");
  o.scheduledStepDescription = QStringLiteral("Thorax p.a. und seitlich");
  o.scheduledProtocolCodes = {
      OrderCode{QStringLiteral("P1"), QStringLiteral("LOCAL"), QStringLiteral("Chest PA")},
      OrderCode{QStringLiteral("P2"), QStringLiteral("LOCAL"), QStringLiteral("Chest LAT")}};
  o.patientName = kName;
  // This differs from the "ISO_IR 192" the created step must carry, so the test shows the order's
  // character set is not copied into the report.
  o.specificCharacterSet = QStringLiteral("ISO 2022 IR 87");
  return o;
}

/// An exposure as the image builder stores it, in series `series` of the study.
DicomObject exposure(const QString &series, const QString &description) {
  // Each call draws a fresh SOP instance UID, so two exposures with the same series and
  // description still count as separate images.
  DicomObject o;
  o.setText(kSopClass, QStringLiteral("1.2.840.10008.5.1.4.1.1.1"));
  o.setText(kSopInstance, dicom::newUid());
  o.setText(kStudyUid, kStudy);
  o.setText(kSeriesUid, series);
  o.setText(kSeriesDescription, description);
  o.setText(kProtocolName, description);
  o.setText(kOperators, QStringLiteral("Berg^Eva"));
  // This name lacks the order's extra groups. Because the created step is expected to hold kName,
  // the order's name wins over the image's, while ID, birth date, sex and operator come from the
  // image.
  o.setText(kPatientName, QStringLiteral("Yamada^Hanako"));
  o.setText(kPatientId, QStringLiteral("P-1"));
  o.setText(kBirthDate, QStringLiteral("19800102"));
  o.setText(kSex, QStringLiteral("F"));
  return o;
}

struct Fixture {
  test::TempStation st;
  Settings settings;
  std::unique_ptr<Language> language;
  std::unique_ptr<MppsController> controller;
  QStringList told;

  // Members initialise in declaration order, so st exists before defaultSettings reads its root.
  explicit Fixture(quint16 port) : settings(defaultSettings(st.root())) {
    language = std::make_unique<Language>(st.path(QStringLiteral("GUI/guilang.dat")), 1);
    settings.LocalAET = QStringLiteral("QUENDRIL");
    // Closed series report this AE as their retrieve AE ("ARCHIVE" below).
    settings.Remote[0].AET = QStringLiteral("ARCHIVE");
    settings.Mpps =
        RemoteNode{QStringLiteral("RIS"), QStringLiteral("127.0.0.1"), QString::number(port)};
    restart();
  }
  // Every controller built by restart uses this same path, which is how an unsent report reaches
  // the next instance.
  QString pendingFile() const { return st.path(QStringLiteral("journal/mpps-pending.json")); }
  /// A new run of the program: the controller starts from the journal.
  void restart() {
    // The old controller is destroyed before the new one is built on the same pending file.
    controller.reset();
    controller = std::make_unique<MppsController>(settings, *language, pendingFile());
    // Messages are appended, never replaced, so a test can count how often the operator was told.
    controller->tellOperator = [this](const QString &text) { told << text; };
  }
  /// Waits for the pass under way (if any) to end.
  void settle() {
    // With no pass running there is no passFinished to come, and waiting would only time out.
    if (!controller->sending())
      return;
    QSignalSpy ended(controller.get(), &MppsController::passFinished);
    // The bound is scaled by the test time scale. A failed ASSERT here returns only from settle,
    // not from the calling test.
    ASSERT_TRUE(ended.wait(test::scaledMs(10000)));
  }
};

// Reduces each request to "command status", e.g. "N-CREATE IN PROGRESS", so a whole exchange
// compares as one list.
QStringList commands(const QList<MppsProvider::Request> &requests) {
  QStringList out;
  for (const auto &r : requests)
    out << r.command + QLatin1Char(' ') + r.data->text(kStatus);
  return out;
}

TEST(MppsController, BeginAndCloseReportEveryAttributeAndEveryImageKept) {
  MppsProvider provider;
  ASSERT_TRUE(provider.start());
  Fixture f(provider.port());
  const QString series1 = kStudy + QStringLiteral(".1"), series2 = kStudy + QStringLiteral(".2");
  const DicomObject first = exposure(series1, QStringLiteral("Thorax p.a."));
  const DicomObject deleted = exposure(series1, QStringLiteral("Thorax p.a."));
  const DicomObject lateral = exposure(series2, QStringLiteral("Thorax lateral"));

  // The first stored exposure alone starts the create. Settling on that pass leaves exactly one
  // accepted request.
  f.controller->exposureStored(order(), first);
  f.settle();
  ASSERT_EQ(provider.accepted().size(), 1);
  const DicomObject &created = *provider.accepted()[0].data;
  // Kept to check that the later set addresses the step this create made.
  const QString stepUid = provider.accepted()[0].instanceUid;
  EXPECT_EQ(created.text(kStatus), QStringLiteral("IN PROGRESS"));
  EXPECT_EQ(created.text(kCharset), QStringLiteral("ISO_IR 192"));
  // The study ID and step description come from the order's requested procedure, the station AE
  // from LocalAET and the modality from the settings. End date and time read as empty while the
  // step is in progress.
  const struct {
    Tag tag;
    QString value;
  } top[] = {
      {kPatientName, kName},
      {kPatientId, QStringLiteral("P-1")},
      {kBirthDate, QStringLiteral("19800102")},
      {kSex, QStringLiteral("F")},
      {kStationAe, QStringLiteral("QUENDRIL")},
      {kModality, f.settings.ModalityText},
      {kStudyId, QStringLiteral("RP-5")},
      {kStepDescription, QStringLiteral("Thorax in zwei Ebenen")},
      {kEndDate, QString()},
      {kEndTime, QString()},
  };
  for (const auto &t : top)
    EXPECT_EQ(created.text(t.tag), t.value) << std::hex << t.tag.group << "," << t.tag.element;
  // These values are generated by the controller, so only their presence is checked.
  for (Tag present : {kStepId, kStationName, kStartDate, kStartTime})
    EXPECT_TRUE(created.hasValue(present)) << std::hex << present.element;
  // These must be sent present but empty, which a missing attribute would not satisfy.
  for (Tag empty : {kLocation, kEndDate, kEndTime, kPerformedSeries})
    EXPECT_TRUE(created.has(empty) && !created.hasValue(empty)) << std::hex << empty.element;
  ASSERT_EQ(created.itemCount(kScheduledSteps), 1);
  const DicomObject scheduled = created.item(kScheduledSteps, 0);
  EXPECT_EQ(scheduled.text(kStudyUid), kStudy);
  EXPECT_EQ(scheduled.text(kAccession), QStringLiteral("ACC-77"));
  EXPECT_EQ(scheduled.text(kRequestedProcedureId), QStringLiteral("RP-5"));
  EXPECT_EQ(scheduled.text(kRequestedDescription), QStringLiteral("Thorax in zwei Ebenen"));
  EXPECT_EQ(scheduled.text(kScheduledStepId), QStringLiteral("SPS-9"));
  EXPECT_EQ(scheduled.text(kScheduledDescription), QStringLiteral("Thorax p.a. und seitlich"));
  EXPECT_TRUE(scheduled.has(kReferencedStudy));
  // Item 1 holding "Chest LAT" shows the protocol codes keep the order's sequence.
  ASSERT_EQ(scheduled.itemCount(kScheduledProtocol), 2);
  EXPECT_EQ(scheduled.item(kScheduledProtocol, 1).text(kCodeMeaning), QStringLiteral("Chest LAT"));
  ASSERT_EQ(created.itemCount(kProcedureCodes), 1);
  EXPECT_EQ(created.item(kProcedureCodes, 0).text(kCodeValue), QStringLiteral("RPC1"));
  // The performed protocols copy the scheduled ones in the same order, so item 0 is P1.
  ASSERT_EQ(created.itemCount(kPerformedProtocol), 2);
  EXPECT_EQ(created.item(kPerformedProtocol, 0).text(kCodeValue), QStringLiteral("P1"));

  // Two more exposures, one of them deleted again; nothing goes out before the close.
  f.controller->exposureStored(order(), deleted);
  f.controller->exposureStored(order(), lateral);
  // The deletion is keyed by SOP instance UID, which removes this image from the step so no series
  // lists it.
  f.controller->imageDeleted(deleted.sopInstanceUid());
  // Later stores and deletions only change local state; nothing is sent until the close.
  EXPECT_FALSE(f.controller->sending());
  f.controller->studyClosed();
  f.settle();

  const auto requests = provider.accepted();
  ASSERT_EQ(commands(requests), (QStringList{QStringLiteral("N-CREATE IN PROGRESS"),
                                             QStringLiteral("N-SET COMPLETED")}));
  // The set must address the instance made by the create.
  EXPECT_EQ(requests[1].instanceUid, stepUid);
  const DicomObject &closed = *requests[1].data;
  EXPECT_TRUE(closed.hasValue(kEndDate));
  EXPECT_TRUE(closed.hasValue(kEndTime));
  // Two series remain: series1 with only the first image once the deleted one is gone, and series2
  // with the lateral.
  ASSERT_EQ(closed.itemCount(kPerformedSeries), 2);
  const struct {
    const DicomObject *image;
    QString series;
  } kept[] = {{&first, series1}, {&lateral, series2}};
  for (int i = 0; i < 2; ++i) {
    const DicomObject series = closed.item(kPerformedSeries, i);
    EXPECT_EQ(series.text(kSeriesUid), kept[i].series);
    EXPECT_EQ(series.text(kSeriesDescription), kept[i].image->text(kSeriesDescription));
    EXPECT_EQ(series.text(kProtocolName), kept[i].image->text(kProtocolName));
    EXPECT_EQ(series.text(kOperators), QStringLiteral("Berg^Eva"));
    EXPECT_EQ(series.text(kRetrieveAe), QStringLiteral("ARCHIVE"));
    // Only presence is checked for this attribute and for kNonImages, not their values.
    EXPECT_TRUE(series.has(Tag{0x0008, 0x1050}));
    EXPECT_TRUE(series.has(kNonImages));
    ASSERT_EQ(series.itemCount(kReferencedImages), 1);
    const DicomObject ref = series.item(kReferencedImages, 0);
    EXPECT_EQ(ref.text(kReferencedClass), kept[i].image->sopClassUid());
    EXPECT_EQ(ref.text(kReferencedInstance), kept[i].image->sopInstanceUid());
  }
  // After a successful close nothing stays pending, the pending file is removed and the operator
  // is told nothing.
  EXPECT_TRUE(f.controller->pending().isEmpty());
  EXPECT_FALSE(QFile::exists(f.pendingFile()));
  EXPECT_TRUE(f.told.isEmpty());
}

// With every image deleted, the close reports DISCONTINUED with no performed series but still
// stamps the end date and time.
TEST(MppsController, AStudyWhoseImagesWereAllDeletedIsDiscontinued) {
  MppsProvider provider;
  ASSERT_TRUE(provider.start());
  Fixture f(provider.port());
  const DicomObject image = exposure(kStudy + QStringLiteral(".1"), QStringLiteral("Hand"));
  f.controller->exposureStored(order(), image);
  f.controller->imageDeleted(image.sopInstanceUid());
  f.controller->studyClosed();
  // No settle follows the store, so the create pass may still be running at the close. The first
  // settle can end with that pass and the second then waits for the set; when nothing runs, settle
  // returns at once.
  f.settle();
  f.settle();
  const auto requests = provider.accepted();
  ASSERT_EQ(commands(requests), (QStringList{QStringLiteral("N-CREATE IN PROGRESS"),
                                             QStringLiteral("N-SET DISCONTINUED")}));
  const DicomObject &closed = *requests[1].data;
  EXPECT_TRUE(closed.hasValue(kEndDate));
  EXPECT_TRUE(closed.hasValue(kEndTime));
  EXPECT_EQ(closed.itemCount(kPerformedSeries), 0);
}

// Two cases: an empty order, then a full order after the node's address is cleared. Neither may
// reach the provider or leave anything pending.
TEST(MppsController, NothingIsReportedWithoutAnOrderOrANode) {
  MppsProvider provider;
  ASSERT_TRUE(provider.start());
  Fixture f(provider.port());
  f.controller->exposureStored(ScheduledOrder{}, exposure(kStudy, QStringLiteral("Hand")));
  f.controller->studyClosed();
  // This is changed after the controller was built, and the test expects the change to stop
  // reporting.
  f.settings.Mpps.IP.clear();
  f.controller->exposureStored(order(), exposure(kStudy, QStringLiteral("Hand")));
  f.controller->studyClosed();
  f.settle();
  // requests() rather than accepted(): not even an attempt may arrive.
  EXPECT_TRUE(provider.requests().isEmpty());
  EXPECT_TRUE(f.controller->pending().isEmpty());
}

// A provider that is down, refuses or stays silent: the exposure does not wait, the
// operator hears of it once, the report survives a restart and goes out at the next
// close once the provider takes it.
TEST(MppsController, AReportNotTakenIsToldOnceKeptAndSentAtTheNextClose) {
  // Lives for the whole loop, so every case runs under it.
  test::ShortLimits limits;
  struct Case {
    const char *name;
    bool listening;
    MppsProvider::Mode mode;
  };
  // Four kinds of failure: nothing listening, a failure status, a rejected association and no
  // answer at all.
  const Case cases[] = {
      {"down", false, MppsProvider::Mode::Answer},
      {"refusing", true, MppsProvider::Mode::FailureStatus},
      {"rejecting", true, MppsProvider::Mode::RejectAssociation},
      {"silent", true, MppsProvider::Mode::NeverAnswer},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    MppsProvider provider;
    // Even the "down" case gets a free port, so there is an address where no one listens and the
    // provider can later start on it.
    const quint16 port = test::freePort();
    if (c.listening) {
      ASSERT_TRUE(provider.start(port));
      provider.setMode(c.mode);
    }
    Fixture f(port);
    QElapsedTimer clock;
    clock.start();
    f.controller->exposureStored(order(), exposure(kStudy + QStringLiteral(".1"), "A"));
    f.controller->exposureStored(order(), exposure(kStudy + QStringLiteral(".1"), "B"));
    // Both stores must return well within 200 ms scaled, so storing never waits on the network,
    // even after a failed create.
    EXPECT_LT(clock.elapsed(), test::scaledMs(200));
    f.settle();
    // One message only, despite two exposures and a failed pass.
    ASSERT_EQ(f.told.size(), 1);
    // The message names the patient by the first name group, with the caret shown as a space,
    // followed by the accession number in parentheses.
    EXPECT_TRUE(f.told[0].contains(QStringLiteral("Yamada Hanako (ACC-77)")))
        << f.told[0].toStdString();
    EXPECT_TRUE(f.told[0].contains(QStringLiteral("has begun")));

    // The close fails too: nothing new is told for the same examination.
    f.controller->studyClosed();
    f.settle();
    EXPECT_EQ(f.told.size(), 1);
    // One pending step holding both images.
    ASSERT_EQ(f.controller->pending().size(), 1);

    // The program restarts; the provider is back.
    f.restart();
    // A listening provider switches to answering; for the "down" case a provider starts on the
    // same port.
    if (c.listening)
      provider.setMode(MppsProvider::Mode::Answer);
    else
      ASSERT_TRUE(provider.start(port));
    // No new exposure is stored, so this close alone must send both the create that failed earlier
    // and the set.
    f.controller->studyClosed();
    f.settle();
    const auto accepted = provider.accepted();
    ASSERT_EQ(commands(accepted), (QStringList{QStringLiteral("N-CREATE IN PROGRESS"),
                                               QStringLiteral("N-SET COMPLETED")}));
    // One series holds both images A and B, since both were stored in series ".1".
    EXPECT_EQ(accepted[1].data->itemCount(kPerformedSeries), 1);
    EXPECT_EQ(accepted[1].data->item(kPerformedSeries, 0).itemCount(kReferencedImages), 2);
    EXPECT_TRUE(f.controller->pending().isEmpty());
    // A successful resend tells the operator nothing more.
    EXPECT_EQ(f.told.size(), 1);
  }
}

TEST(MppsController, ExitWaitsABoundedTimeAndKeepsWhatDidNotGoOut) {
  test::ShortLimits limits(2, 3);
  MppsProvider provider;
  ASSERT_TRUE(provider.start());
  // The create never gets an answer, so its pass is still under way when finish is called.
  provider.setMode(MppsProvider::Mode::NeverAnswer);
  Fixture f(provider.port());
  f.controller->exposureStored(order(), exposure(kStudy + QStringLiteral(".1"), "A"));
  QElapsedTimer clock;
  clock.start();
  // Even with a hung pass, finish must return within 1500 ms scaled.
  f.controller->finish(500);
  EXPECT_LT(clock.elapsed(), test::scaledMs(1500));
  // After the controller is destroyed, the journal holds the one unsent step, which
  // readPendingSteps reads back.
  f.controller.reset();
  EXPECT_EQ(readPendingSteps(f.pendingFile()).size(), 1);
}

} // namespace
