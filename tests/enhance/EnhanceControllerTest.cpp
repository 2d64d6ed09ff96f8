// The enhancement command around the edge program: started without blocking the
// window, its input tidied only after a good end with the result in the scan folder,
// and a missing, failing, crashing or hanging program reported and logged with
// nothing stored touched.
#include "enhance/EnhanceController.h"
#include "enhance/EnhanceBodypart.h"
#include "enhance/EnhanceLevels.h"
#include "enhance/EnhanceRunFixture.h"
#include "support/TimeScale.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>

using namespace quendril;
using dicom::DicomObject;
using dicom::Tag;
using enhance::EnhanceController;
using enhance::EnhanceSite;

namespace {

constexpr Tag kRawName{0x0019, 0x0099};

// Stand-ins for the edge program, started as "edge --home FOLDER JOBFILE".
const QByteArray kWritesResult = "#!/bin/sh\n"
                                 "[ \"$1\" = --home ] && [ -d \"$2/Export\" ] || exit 9\n"
                                 "result=$(sed -n 2p \"$3\")\n"
                                 "cp \"$2/Export/$(basename \"$result\")\" \"$result.part\" && "
                                 "mv \"$result.part\" \"$result\"\n";
const QByteArray kFails = "#!/bin/sh\necho 'strong.gop: bands out of range' >&2\nexit 3\n";
const QByteArray kCrashes = "#!/bin/sh\nkill -SEGV $$\n";
const QByteArray kWritesNothing = "#!/bin/sh\nexit 0\n";
// Hangs halfway through writing its result.
const QByteArray kHangs = "#!/bin/sh\n"
                          "echo half > \"$(sed -n 2p \"$3\").part\"\n"
                          "exec sleep 30\n";

// The main window as an enhancement run sees it: the image on display, the body part
// chosen, the edge program of the test station and what the database answers.
struct FakeEnhanceSite : EnhanceSite {
  test::TempStation &st;
  std::optional<enhance::EnhanceSource> shown;
  QString bodyPart = test::kBodyPart;
  bool registeredAnswer = false;
  QString askedRegistered;

  explicit FakeEnhanceSite(test::TempStation &station) : st(station) {}

  std::optional<enhance::EnhanceSource> shownImage() override {
    if (!shown)
      return std::nullopt;
    enhance::EnhanceSource copy;
    copy.object = shown->object.clone(false);
    copy.pixels = shown->pixels;
    copy.rotate = shown->rotate;
    copy.flip = shown->flip;
    copy.bodyPart = shown->bodyPart;
    return copy;
  }
  QString chosenBodyPart() override { return bodyPart; }
  QStringList studyImages(const QString &) override { return {}; }
  QString locateEdge() override {
    const QString edge = st.path(QStringLiteral("edge"));
    return QFileInfo(edge).isExecutable() ? edge : QString();
  }
  bool registered(const QString &uid) override {
    askedRegistered = uid;
    return registeredAnswer;
  }
};

struct EnhanceCommand : test::EnhanceRunFixture {
  FakeEnhanceSite site{st};
  std::unique_ptr<EnhanceController> controller;
  std::optional<enhance::EnhanceSource> &shown = site.shown;
  QStringList status;
  QString storedFile;
  QByteArray storedBytes;

  void SetUp() override {
    EnhanceRunFixture::SetUp();
    controller = std::make_unique<EnhanceController>(settings, folder, *language, messages,
                                                     QStringLiteral("Quendril"), site);
    QObject::connect(controller.get(), &EnhanceController::statusText,
                     [this](const QString &text) { status << text; });
  }

  void showImage(const std::function<void(DicomObject &)> &extra = {}) {
    shown = source(120, 80, extra);
    // The exposure as stored: nothing the run does may change it.
    DicomObject stored = shown->object.clone(false);
    stored.setPixels(*shown->pixels);
    storedFile = settings.ImageStorageDir + stored.sopInstanceUid() + QStringLiteral(".dcm");
    stored.write(storedFile);
    storedBytes = st.read(QStringLiteral("dcmimg/") + QFileInfo(storedFile).fileName());
  }

  void edge(const QByteArray &script) {
    const QString path = st.write(QStringLiteral("edge"), script);
    QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner | QFile::ExeUser);
  }

  /// Runs level `level` and waits for its end; returns whether it succeeded.
  bool runLevel(int level) {
    QSignalSpy ended(controller.get(), &EnhanceController::runFinished);
    controller->runLevel(level);
    if (ended.isEmpty() && !ended.wait(test::scaledMs(15000)))
      return false;
    return ended.first().first().toBool();
  }

  void expectStoredUntouched() {
    EXPECT_EQ(st.read(QStringLiteral("dcmimg/") + QFileInfo(storedFile).fileName()), storedBytes);
  }
};

TEST_F(EnhanceCommand, WithoutAnImageNothingIsWrittenAndNothingStarted) {
  edge(kWritesResult);
  QSignalSpy ended(controller.get(), &EnhanceController::runFinished);
  controller->runLevel(1);
  EXPECT_FALSE(controller->running());
  EXPECT_FALSE(st.exists(QStringLiteral("edge.def")));
  EXPECT_TRUE(QDir(st.path(QStringLiteral("Export"))).isEmpty());
  EXPECT_TRUE(QDir(st.path(QStringLiteral("scans"))).isEmpty());
  EXPECT_TRUE(messages.shown.isEmpty());
  EXPECT_TRUE(ended.isEmpty());
}

TEST_F(EnhanceCommand, AGoodRunLeavesTheResultInScansAndRemovesTheExportCopyAfterwards) {
  showImage();
  edge(kWritesResult);
  ASSERT_TRUE(runLevel(2)) << errorLog().toStdString();
  const auto &job = controller->lastJob();
  ASSERT_TRUE(job);
  EXPECT_TRUE(QFileInfo::exists(job->resultFile));
  EXPECT_FALSE(QFileInfo::exists(job->exportCopy)) << "the input went once the result was there";
  EXPECT_EQ(DicomObject::read(job->resultFile).sopInstanceUid(), job->instanceUid);
  EXPECT_NE(job->instanceUid, shown->object.sopInstanceUid());
  EXPECT_TRUE(messages.shown.isEmpty());
  expectStoredUntouched();
}

TEST_F(EnhanceCommand, AResultTheIntakeTookAlreadyCountsAsArrived) {
  showImage();
  edge(kWritesNothing); // as if the intake had taken the result before its end was seen
  site.registeredAnswer = true;
  ASSERT_TRUE(runLevel(1));
  EXPECT_EQ(site.askedRegistered, controller->lastJob()->instanceUid);
  EXPECT_FALSE(QFileInfo::exists(controller->lastJob()->exportCopy));
  EXPECT_TRUE(messages.shown.isEmpty());
}

TEST_F(EnhanceCommand, TheRawFileAndAKeptExportCopyStayAfterAGoodRun) {
  const QString raw = st.write(QStringLiteral("dcmimg/det7.raw"), QByteArray(120 * 80 * 2, 2));
  showImage([](DicomObject &o) { o.setText(kRawName, QStringLiteral("det7")); });
  shown->rotate = 1; // shown turned: the copy describing the unturned raw file is not
  edge(kWritesResult);
  ASSERT_TRUE(runLevel(0));
  EXPECT_TRUE(QFileInfo::exists(raw));
  const DicomObject header = DicomObject::read(controller->lastJob()->exportCopy);
  EXPECT_EQ(header.columns(), 120);
  EXPECT_EQ(header.text(dicom::tags::kRotate), QStringLiteral("1"));

  QFile::remove(raw);
  showImage();
  settings.ExEdge = 1;
  ASSERT_TRUE(runLevel(1));
  EXPECT_TRUE(QFileInfo::exists(controller->lastJob()->exportCopy));
}

TEST_F(EnhanceCommand, AFailingOrMissingProgramIsReportedLoggedAndTouchesNothingStored) {
  struct Case {
    const char *name;
    QByteArray script; ///< empty: no program at all
    MessageId message;
    QString said; ///< part of the operator's message and the log line
  };
  const Case cases[] = {
      {"error exit", kFails, MessageId::EnhancementFailed,
       QStringLiteral("strong.gop: bands out of range")},
      {"crash", kCrashes, MessageId::EnhancementFailed, QStringLiteral("crashed")},
      {"no result", kWritesNothing, MessageId::EnhancementFailed,
       QStringLiteral("without writing")},
      {"missing", QByteArray(), MessageId::EdgeProgramMissing, st.root()},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(st.path(QStringLiteral("edge")));
    if (!c.script.isEmpty())
      edge(c.script);
    showImage();
    messages.shown.clear();
    EXPECT_FALSE(runLevel(2));
    ASSERT_EQ(messages.shown.size(), 1);
    const QString expected = language->message(c.message).section(QLatin1Char('\n'), 0, 0);
    EXPECT_TRUE(messages.shown[0].text.startsWith(expected.left(20)))
        << messages.shown[0].text.toStdString();
    EXPECT_EQ(messages.shown[0].title, QStringLiteral("Quendril"));
    const QString logged = errorLog();
    EXPECT_TRUE(logged.contains(QStringLiteral("cmdImgEnhancement")));
    EXPECT_TRUE(logged.contains(c.said) || messages.shown[0].text.contains(c.said))
        << logged.toStdString();
    EXPECT_FALSE(QFileInfo::exists(controller->lastJob()->resultFile));
    EXPECT_FALSE(QFileInfo::exists(controller->lastJob()->exportCopy));
    expectStoredUntouched();
    EXPECT_FALSE(controller->running());
  }
}

// The parameters and the caption are those of the image's own body part, not of the one
// chosen for the next exposure; only an image that names none takes the chosen one.
TEST_F(EnhanceCommand, TheImagesOwnBodyPartChoosesTheParameters) {
  // Each body part's medium level is told apart by its number of bands.
  const QList<std::pair<QString, int>> parts{
      {QStringLiteral("Elbow"), 2}, {QStringLiteral("Hand"), 3}, {QStringLiteral("Default"), 5}};
  for (const auto &[part, bands] : parts) {
    enhance::EnhanceParameters p;
    p.bands = bands;
    p.gains = std::vector<double>(std::size_t(bands), 1.5);
    QDir().mkpath(QFileInfo(lutFile(enhance::gopFileName(1), part)).path());
    ASSERT_TRUE(enhance::writeParameterFile(lutFile(enhance::gopFileName(1), part), p));
  }
  site.bodyPart = QStringLiteral("Hand");
  edge(kWritesResult);
  const struct {
    const char *examined;    // Body Part Examined
    const char *stationName; // (0019,0019)
    const char *folder;      // whose parameters
    const char *name;        // what the result is called
    int bands;
  } cases[] = {
      {"ELBOW", nullptr, "Elbow", "Elbow", 2},     // DICOM's capitals name the folder
      {"ELBOW", "Hand", "Elbow", "Elbow", 2},      // Body Part Examined comes first
      {nullptr, "Elbow", "Elbow", "Elbow", 2},     // the station's own name for it
      {"Any", nullptr, "Hand", "Hand", 3},         // the entry's placeholder names none
      {nullptr, nullptr, "Hand", "Hand", 3},       // none at all: the chosen one
      {"FINGER", nullptr, "Default", "FINGER", 5}, // no parameters of its own: Default's
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.examined ? c.examined : "-") + " / " +
                 (c.stationName ? c.stationName : "-"));
    showImage([&](DicomObject &o) {
      if (c.examined)
        o.setText(dicom::tags::kBodyPart, QString::fromLatin1(c.examined));
      if (c.stationName)
        o.setText(dicom::tags::kBodypartName, QString::fromLatin1(c.stationName));
    });
    shown->bodyPart = enhance::ownBodypart(shown->object);
    ASSERT_TRUE(runLevel(1)) << errorLog().toStdString();
    EXPECT_EQ(controller->lastJob()->parameterFile,
              lutFile(enhance::gopFileName(1), QString::fromLatin1(c.folder)));
    const DicomObject result = DicomObject::read(controller->lastJob()->resultFile);
    const QString medium = enhance::levelName(*language, 1);
    EXPECT_EQ(result.text(dicom::tags::kBodypartName),
              QString::fromLatin1(c.name) + QLatin1Char('^') + medium);
    const QString description = result.text(Tag{0x0008, 0x2111});
    EXPECT_TRUE(description.startsWith(
        QStringLiteral("Enhancement %1 (%2, medium.gop)").arg(medium, QString::fromLatin1(c.name))))
        << description.toStdString();
    EXPECT_TRUE(description.contains(QStringLiteral("bands %1;").arg(c.bands)))
        << description.toStdString();
  }
}

TEST_F(EnhanceCommand, AHangingProgramIsStoppedAfterTheBoundWhileTheWindowGoesOn) {
  showImage();
  edge(kHangs);
  controller->setEdgeTimeLimit(test::scaledMs(400));
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(20);
  QElapsedTimer clock;
  clock.start();
  QSignalSpy ended(controller.get(), &EnhanceController::runFinished);
  controller->runLevel(1);
  EXPECT_LT(clock.elapsed(), 1000) << "the command does not wait for the program";
  EXPECT_TRUE(controller->running());

  // A second command meanwhile is refused in the status line; the job stays the first's.
  const QString firstJob = controller->lastJob()->instanceUid;
  controller->runLevel(2);
  EXPECT_EQ(controller->lastJob()->instanceUid, firstJob);
  ASSERT_EQ(status.size(), 1);
  EXPECT_EQ(status[0], language->message(MessageId::EnhancementBusy));

  ASSERT_TRUE(ended.wait(test::scaledMs(10000)));
  EXPECT_FALSE(ended.first().first().toBool());
  EXPECT_LT(clock.elapsed(), test::scaledMs(10000)) << "stopped long before its 30 s";
  EXPECT_GT(ticks, 5) << "the event loop ran while the program worked";
  ASSERT_EQ(messages.shown.size(), 1);
  EXPECT_TRUE(messages.shown[0].text.startsWith(
      language->message(MessageId::EnhancementTimedOut).left(20)));
  EXPECT_TRUE(errorLog().contains(QStringLiteral("cmdImgEnhancement")));
  EXPECT_FALSE(controller->running());
  EXPECT_TRUE(QDir(st.path(QStringLiteral("scans"))).isEmpty()) << "its unfinished result went";
  expectStoredUntouched();

  // The next command runs again.
  edge(kWritesResult);
  EXPECT_TRUE(runLevel(0));
}

} // namespace
