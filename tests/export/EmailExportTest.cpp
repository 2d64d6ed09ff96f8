/*
 * Tests e-mail export. This covers mapping the quality slider to a JPEG quality and a list entry,
 * and picking files from the study strip. EmailExport::send turns each file into a JPEG inside
 * images.zip in a new timestamped folder under Export, and writes subject.txt and message.txt
 * beside it. The clock is replaced in SetUp so folder names are fixed, and archives are checked by
 * listing and extracting them with unzip. CreateZIP, zipFolderFiles and starting the external
 * mailer on an export folder are also covered.
 */
#include "export/EmailExport.h"
#include "ExportFixture.h"
#include "export/ZipArchive.h"
#include "records/StudyStrip.h"
#include "support/TimeScale.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>

using namespace quendril;
using test::unzipListing;
using test::unzippedImage;

namespace {

// Polls every 20 ms until the file appears or the scaled 5 s pass; the mailer runs as a separate
// process and writes its file in its own time.
bool waitForFile(const QString &path, int ms = test::scaledMs(5000)) {
  QDeadlineTimer deadline(ms);
  while (!QFileInfo::exists(path) && !deadline.hasExpired())
    QThread::msleep(20);
  return QFileInfo::exists(path);
}

TEST(EmailQuality, SliderPositionsGiveQualityAndEntry) {
  struct Case {
    int position;
    int quality;
    int entry; // from "Maximal" (3) selected before
  } cases[] = {
      {3, 25, 0}, {4, 33, 0},  {5, 42, 1},   {7, 58, 1}, {8, 67, 2},
      {9, 75, 2}, {10, 83, 3}, {12, 100, 3}, {2, 17, 3}, // below "Less": unchanged
  };
  for (const Case &c : cases) {
    EXPECT_EQ(jpegQuality(c.position), c.quality) << c.position;
    EXPECT_EQ(qualityEntryFor(c.position, kQualityMaximal), c.entry) << c.position;
  }
  // Below 3 with entry 1 selected before, the entry stays 1.
  EXPECT_EQ(qualityEntryFor(1, 1), 1);
}

TEST(EmailFiles, OnlyVisibleTickedTilesInStripOrder) {
  StudyStrip strip;
  const int a = strip.addTile(QStringLiteral("/s/a.dcm"), {});
  const int b = strip.addTile(QStringLiteral("/s/b.dcm"), {});
  const int c = strip.addTile(QStringLiteral("/s/c.dcm"), {});
  const int d = strip.addTile(QStringLiteral("/s/d.dcm"), {});
  strip.tile(a).sendMark = true;
  strip.tile(c).sendMark = true;
  strip.tile(d).sendMark = true;
  // d is ticked but removed, and b was never ticked, so only a and c remain, in strip order;
  // unticking all leaves none.
  strip.removeTile(d); // ticked but removed from the study
  (void)b;
  EXPECT_EQ(filesToMail(strip),
            (QStringList{QStringLiteral("/s/a.dcm"), QStringLiteral("/s/c.dcm")}));
  strip.checkAll(false);
  EXPECT_TRUE(filesToMail(strip).isEmpty());
}

struct EmailExportRun : test::ExportFixture {
  QDateTime now{QDate(2024, 3, 7), QTime(9, 5, 4)};
  std::unique_ptr<EmailExport> exporter;

  void SetUp() override {
    ExportFixture::SetUp();
    exporter = std::make_unique<EmailExport>(ProgramFolder(st.root()), *language, messages);
    // The clock reads now through this, so a test can move it forward between sends.
    exporter->setClock([this] { return now; });
  }
};

TEST_F(EmailExportRun, PacksTheJpegsAndWritesTheTexts) {
  const QString upright = exposure(QStringLiteral("a.dcm"), 40, 20);
  const QString turned = exposure(QStringLiteral("b.dcm"), 40, 20, 1);
  QList<int> progress;
  // Each call is recorded as done x 10 + total, so 12 means 1 of 2 and 22 means 2 of 2.
  exporter->setProgress([&](int done, int total) { progress << done * 10 + total; });

  const EmailExport::Outcome out =
      exporter->send({upright, turned}, jpegQuality(10), QStringLiteral("Knee ä"),
                     QStringLiteral("Line one\nLine two"));
  ASSERT_TRUE(out.mailRequested);
  EXPECT_EQ(out.exportFolder, st.path(QStringLiteral("Export/20240307090504")));
  EXPECT_EQ(progress, (QList<int>{12, 22}));

  const QString archive = out.exportFolder + QStringLiteral("/images.zip");
  const QString a = uidOf(upright) + QStringLiteral(".jpg");
  const QString b = uidOf(turned) + QStringLiteral(".jpg");
  QStringList expected{a, b};
  expected.sort();
  EXPECT_EQ(unzipListing(archive), expected);
  // The receiver sees each exposure as it was shown: the turned one stands upright.
  EXPECT_EQ(unzippedImage(archive, a).size(), QSize(40, 20));
  // The exposure turned by rotation 1 is stored 40 x 20 but must arrive 20 x 40.
  EXPECT_EQ(unzippedImage(archive, b).size(), QSize(20, 40));

  // Both texts get CRLF line ends, including after the last line.
  EXPECT_EQ(QString::fromUtf8(st.read(QStringLiteral("Export/20240307090504/subject.txt"))),
            QStringLiteral("Knee ä\r\n"));
  EXPECT_EQ(st.read(QStringLiteral("Export/20240307090504/message.txt")),
            QByteArray("Line one\r\nLine two\r\n"));
  // The pictures travel only inside the archive.
  EXPECT_EQ(QDir(out.exportFolder).entryList(QDir::Files, QDir::Name),
            (QStringList{QStringLiteral("images.zip"), QStringLiteral("message.txt"),
                         QStringLiteral("subject.txt")}));
  EXPECT_TRUE(messages.shown.isEmpty());
}

TEST_F(EmailExportRun, LowerQualityGivesSmallerPictures) {
  const QString file = exposure(QStringLiteral("a.dcm"), 200, 160);
  // Each call sends once, moves the clock one second so the next send gets its own folder, and
  // returns the byte size of the extracted JPEG; quality 25 must be smaller than quality 100.
  const auto sizeAt = [&](int position) {
    const EmailExport::Outcome out = exporter->send({file}, jpegQuality(position), {}, {});
    now = now.addSecs(1);
    const QString entry = uidOf(file) + QStringLiteral(".jpg");
    return test::runTool(
               QStringLiteral("/usr/bin/unzip"),
               {QStringLiteral("-p"), out.exportFolder + QStringLiteral("/images.zip"), entry})
        .out.size();
  };
  EXPECT_LT(sizeAt(3), sizeAt(12));
}

TEST_F(EmailExportRun, AFailingFileIsLoggedAndTheOthersAreMailed) {
  const QString good = exposure(QStringLiteral("a.dcm"), 30, 30);
  // A text file with a .dcm name and a missing file both fail. Each is logged under "ExportForm
  // ExportJPEG", and only the good file is packed.
  const QString text = st.write(QStringLiteral("store/notes.dcm"), "not an image");
  const EmailExport::Outcome out =
      exporter->send({st.path(QStringLiteral("store/gone.dcm")), text, good}, 83, {}, {});
  ASSERT_TRUE(out.mailRequested);
  EXPECT_EQ(unzipListing(out.exportFolder + QStringLiteral("/images.zip")),
            QStringList{uidOf(good) + QStringLiteral(".jpg")});
  EXPECT_EQ(errorLog().count(QLatin1String("ExportForm ExportJPEG")), 2);
}

TEST_F(EmailExportRun, NothingPackedRequestsNoMail) {
  // When nothing can be packed, no mail is requested, one critical ZipUnexpectedError message is
  // shown, and no subject file is written.
  const EmailExport::Outcome out =
      exporter->send({st.path(QStringLiteral("store/gone.dcm"))}, 83, QStringLiteral("s"), {});
  EXPECT_FALSE(out.mailRequested);
  ASSERT_EQ(messages.shown.size(), 1);
  EXPECT_EQ(messages.shown[0].icon, MessageIcon::Critical);
  EXPECT_EQ(messages.shown[0].text, language->message(MessageId::ZipUnexpectedError));
  EXPECT_FALSE(st.exists(QStringLiteral("Export/20240307090504/subject.txt")));
}

TEST_F(EmailExportRun, ExportsInTheSameSecondGetTheirOwnFolders) {
  const QString file = exposure(QStringLiteral("a.dcm"), 30, 30);
  // Both sends fall in the same second; the second gets a different folder and the first folder's
  // subject is left as "first".
  const EmailExport::Outcome first = exporter->send({file}, 83, QStringLiteral("first"), {});
  const EmailExport::Outcome second = exporter->send({file}, 83, QStringLiteral("second"), {});
  ASSERT_TRUE(first.mailRequested && second.mailRequested);
  EXPECT_NE(first.exportFolder, second.exportFolder);
  EXPECT_EQ(unzipListing(second.exportFolder + QStringLiteral("/images.zip")),
            QStringList{uidOf(file) + QStringLiteral(".jpg")});
  EXPECT_EQ(st.read(QStringLiteral("Export/20240307090504/subject.txt")), QByteArray("first\r\n"));
}

TEST_F(EmailExportRun, AnArchiveThatCannotBeWrittenShowsTheZipMessage) {
  const QString folder = st.path(QStringLiteral("Export/manual"));
  st.write(QStringLiteral("Export/manual/a.jpg"), "jpeg");
  // A folder named images.zip blocks the archive, so CreateZIP must return ZipFailed, show the
  // ZipFailed message and log under "ExportForm CreateZIP".
  st.write(QStringLiteral("Export/manual/images.zip/keep"), "a folder in the way");
  EXPECT_EQ(exporter->CreateZIP(folder), EmailExport::ZipFailed);
  ASSERT_EQ(messages.shown.size(), 1);
  EXPECT_EQ(messages.shown[0].text, language->message(MessageId::ZipFailed));
  EXPECT_TRUE(errorLog().contains(QLatin1String("ExportForm CreateZIP")));
}

TEST_F(EmailExportRun, ArchiveHoldsTheFolderFilesWithoutSubfolders) {
  const QString folder = st.path(QStringLiteral("Export/manual"));
  st.write(QStringLiteral("Export/manual/b.jpg"), QByteArray(5000, 'b'));
  st.write(QStringLiteral("Export/manual/a.jpg"), "first");
  st.write(QStringLiteral("Export/manual/sub/c.jpg"), "inside a subfolder");
  st.write(QStringLiteral("Export/manual/images.zip"), "an old archive");
  // Only the two top-level JPEGs are packed: the sub folder and the old images.zip are left out,
  // and the old archive is replaced. The 5000-byte file must come out byte for byte.
  EXPECT_EQ(zipFolderFiles(folder, folder + QStringLiteral("/images.zip")), 2);
  EXPECT_EQ(unzipListing(folder + QStringLiteral("/images.zip")),
            (QStringList{QStringLiteral("a.jpg"), QStringLiteral("b.jpg")}));
  EXPECT_EQ(test::runTool(QStringLiteral("/usr/bin/unzip"),
                          {QStringLiteral("-p"), folder + QStringLiteral("/images.zip"),
                           QStringLiteral("b.jpg")})
                .out,
            QByteArray(5000, 'b'));
  // A folder that does not exist returns kZipNothingToPack.
  EXPECT_EQ(zipFolderFiles(st.path(QStringLiteral("Export/manual/sub/none")),
                           st.path(QStringLiteral("x.zip"))),
            kZipNothingToPack);
}

TEST_F(EmailExportRun, StartsTheMailerOnTheExportFolder) {
  // Both names are tried; the mailer started by startMailer is expected to write its argument, the
  // export folder plus a line break, to mailer-args.txt.
  for (const QString &name : {QStringLiteral("mailer"), QStringLiteral("mailer.exe")}) {
    SCOPED_TRACE(name.toStdString());
    installMailer(name);
    const QString folder = st.path(QStringLiteral("Export/20240307090504"));
    ASSERT_TRUE(startMailer(st.root(), folder));
    ASSERT_TRUE(waitForFile(st.path(QStringLiteral("mailer-args.txt"))));
    EXPECT_EQ(st.read(QStringLiteral("mailer-args.txt")), (folder + QLatin1Char('\n')).toUtf8());
    // Both files are removed so the next name starts without an old mailer or an old argument file
    // to find.
    QFile::remove(st.path(name));
    QFile::remove(st.path(QStringLiteral("mailer-args.txt")));
  }
}

TEST_F(EmailExportRun, AMissingMailerIsLogged) {
  // First the mailer is present but not executable, then it is absent; both starts must fail and
  // each must be logged.
  st.write(QStringLiteral("mailer"), "#!/bin/sh\n"); // present but not executable
  EXPECT_FALSE(startMailer(st.root(), st.path(QStringLiteral("Export/x"))));
  QFile::remove(st.path(QStringLiteral("mailer")));
  EXPECT_FALSE(startMailer(st.root(), st.path(QStringLiteral("Export/y"))));
  EXPECT_EQ(errorLog().count(QLatin1String("MainForm mnuFileExportEmail_Click")), 2);
}

} // namespace
