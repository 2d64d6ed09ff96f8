/*
 * Checks the DICOM import menu command end to end. The test writes three small images for patients
 * K1 to K3, an object carrying only a SOP class UID and a patient ID, and a text file with a .dcm
 * name; a FileChooser subclass hands these back when the command asks for files. It then checks
 * the single warning listing each refused file with its reason, that only the images were
 * registered and stored, and that the study on screen is untouched.
 */
#include "app/AppFixture.h"
#include "app/FileChooser.h"
#include "app/StoreAuditRun.h"
#include "app/Workspace.h"
#include "support/TestImages.h"

#include <QDir>

using namespace quendril;
using dicom::Tag;

using ImportCommand = test::AppFixture;

TEST_F(ImportCommand, FilesChosenOnDiskLandUnderTheirOwnPatients) {
  start();
  QStringList files;
  for (const char *id : {"K1", "K2", "K3"}) {
    // A 4 by 4, 8-bit image whose every pixel is 7.
    dicom::DicomObject o = test::greyImage(4, 4, 8, [](int, int) { return uint16_t(7); });
    // Patient ID (0010,0020), patient name (0010,0010) and study date (0008,0020) decide where
    // each image is filed.
    o.setText(Tag{0x0010, 0x0020}, QString::fromLatin1(id));
    o.setText(Tag{0x0010, 0x0010}, QStringLiteral("Patient^") + QString::fromLatin1(id));
    o.setText(Tag{0x0008, 0x0020}, QStringLiteral("20261201"));
    files << st.path(QStringLiteral("incoming/%1.dcm").arg(QString::fromLatin1(id)));
    // Making the folder on every pass is harmless; it must exist before the first write.
    QDir().mkpath(st.path(QStringLiteral("incoming")));
    o.write(files.last());
  }
  // A report among the images, and a file that is no DICOM at all.
  dicom::DicomObject report;
  // SOP class UID (0008,0016) and no pixel data; its patient K9 must not be registered.
  report.setText(Tag{0x0008, 0x0016}, QStringLiteral("1.2.840.10008.5.1.4.1.1.88.11"));
  report.setText(Tag{0x0010, 0x0020}, QStringLiteral("K9"));
  files << st.path(QStringLiteral("incoming/report.dcm"));
  report.write(files.last());
  files << st.write(QStringLiteral("incoming/notes.dcm"), "not DICOM");
  // The import dialog answers with the files.
  struct Chosen : FileChooser {
    QStringList files;
    QStringList chooseDicomFiles() override { return files; }
    QStringList chooseFilesToOpen(const QString &) override { return {}; }
  } chosen;
  chosen.files = files;
  // The workspace keeps only a pointer to this local chooser, so it is set back to null before the
  // chooser goes out of scope.
  window->workspace().setFileChooser(&chosen);
  window->ui().mnuFileImportDicom->trigger();
  window->workspace().setFileChooser(nullptr);
  // The operator is told which files failed and why.
  ASSERT_EQ(messages.shown.size(), 1);
  EXPECT_EQ(messages.shown[0].icon, MessageIcon::Warning);
  const QString told = messages.shown[0].text;
  // Only the part of the message before "%1" is compared, since the file list fills the rest.
  EXPECT_TRUE(told.startsWith(
      station->language->message(MessageId::FilesNotImported).section(QStringLiteral("%1"), 0, 0)))
      << told.toStdString();
  // Each refused file is named with its reason; the reason for the report is filled with the class
  // name shown.
  EXPECT_TRUE(told.contains(QStringLiteral("report.dcm: ") +
                            station->language->message(MessageId::ReasonNotAnImage)
                                .arg(QStringLiteral("BasicTextSRStorage"))))
      << told.toStdString();
  EXPECT_TRUE(told.contains(QStringLiteral("notes.dcm: ") +
                            station->language->message(MessageId::ReasonNotDicom)))
      << told.toStdString();
  // Files that were imported are not listed.
  EXPECT_FALSE(told.contains(QStringLiteral("K1.dcm")));
  EXPECT_EQ(station->records->countPatient(QStringLiteral("K9")), 0);
  for (const char *id : {"K1", "K2", "K3"})
    EXPECT_EQ(station->records->countPatient(QString::fromLatin1(id)), 1) << id;
  EXPECT_EQ(station->records->countAllImages(), 3);
  EXPECT_EQ(QDir(station->settings.ImageStorageDir).entryList({QStringLiteral("*.dcm")}).size(), 3);
  // Nothing was added to the thumbnail strip of the open study.
  EXPECT_EQ(window->workspace().strip().visibleCount(), 0) << "the current study is not touched";
  EXPECT_TRUE(window->ui().mnuFileImportDicom->isEnabled());
  // The station's folders hold nothing left over from the import.
  test::expectStoreClean(st.root());
}
