// Qt's own buttons and dialogs speak the interface language, texts a user reads come
// from the language tables, and window captions name the program once.
#include "app/AppFixture.h"
#include "app/QtTranslations.h"
#include "app/Splash.h"
#include "app/StudyController.h"
#include "app/Workspace.h"
#include "dicom/DicomObject.h"
#include "log/Failure.h"
#include "review/ViewerTools.h"
#include "support/TestImages.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

using namespace quendril;
using dicom::DicomObject;
using dicom::Tag;

namespace {

// Takes out every translator a test installed.
void removeTranslators() {
  // Translators installed as children of the application object are found here; each is removed
  // before it is deleted.
  for (QTranslator *t : qApp->findChildren<QTranslator *>()) {
    QCoreApplication::removeTranslator(t);
    delete t;
  }
}

// The box is built fresh on each call, so its button texts reflect the translators installed right
// now.
QString messageBoxButton(QMessageBox::StandardButton which) {
  QMessageBox box;
  box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  return box.button(which)->text();
}

} // namespace

// Language 1 installs no translator and keeps Qt's English texts; the other two install at least
// one. Each case removes its translators so the next starts in English.
TEST(QtTranslations, MessageBoxButtonsAndTheFileDialogFollowTheInterfaceLanguage) {
  ASSERT_TRUE(QFile::exists(qtTranslationsFolder() + QStringLiteral("/qtbase_de.qm")))
      << "qt6-translations-l10n is installed by scripts/setup-deps.sh";
  const struct {
    int language;
    const char *yes, *no, *cancel;
  } cases[] = {
      {0, "&Ja", "&Nein", "Abbrechen"}, {2, "&Ja", "&Nej", "Avbryt"}, {1, "&Yes", "&No", "Cancel"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.language);
    const int installed = installQtTranslations(*qApp, c.language);
    // The count is above zero exactly when the language is not 1.
    EXPECT_EQ(installed > 0, c.language != 1);
    EXPECT_EQ(messageBoxButton(QMessageBox::Yes), QString::fromUtf8(c.yes));
    EXPECT_EQ(messageBoxButton(QMessageBox::No), QString::fromUtf8(c.no));
    EXPECT_EQ(messageBoxButton(QMessageBox::Cancel), QString::fromUtf8(c.cancel));
    removeTranslators();
  }
  // The file dialog's texts come from the same translations.
  installQtTranslations(*qApp, 0);
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "File &name:"),
            QStringLiteral("Datei&name:"));
  removeTranslators();
  // With the translators removed Qt is back to English.
  EXPECT_EQ(messageBoxButton(QMessageBox::Cancel), QStringLiteral("Cancel"));
}

// A folder without translation files installs nothing, keeps the English texts and leaves an entry
// in the error log.
TEST(QtTranslations, MissingTranslationsAreLoggedAndQtStaysEnglish) {
  test::TempStation st;
  EXPECT_EQ(installQtTranslations(*qApp, 0, st.path(QStringLiteral("none"))), 0);
  EXPECT_EQ(messageBoxButton(QMessageBox::Cancel), QStringLiteral("Cancel"));
  EXPECT_TRUE(QString::fromUtf8(st.read(QStringLiteral("Logs/Error.log")))
                  .contains(QStringLiteral("MainForm QtTranslations")));
  removeTranslators();
}

namespace {

struct Texts : test::AppFixture {};

} // namespace

TEST_F(Texts, LinesAndNoticesComeFromTheLanguageTables) {
  setting("GUI", "Language", QStringLiteral("0"));
  start();
  // Overlay line of the instance number and the exposure index in status panel 3.
  DicomObject o = test::greyImage(300, 200, 12, [](int x, int) { return uint16_t(x); });
  o.setText(Tag{0x0010, 0x0020}, QStringLiteral("P1"));
  // Instance number 4 gives the overlay line checked below; (0018,1405) gives the exposure index
  // shown in panel 3.
  o.setText(Tag{0x0020, 0x0013}, QStringLiteral("4"));
  o.setText(Tag{0x0018, 0x1405}, QStringLiteral("312"));
  o.setText(Tag{0x0019, 0x0025}, QStringLiteral("4000"));
  // The file is named after its SOP instance UID inside the image store.
  const QString file =
      station->settings.ImageStorageDir + o.sopInstanceUid() + QStringLiteral(".dcm");
  o.write(file);
  // Loading the file makes it the current image of the viewer tools.
  window->workspace().study().CreateThumbnailImage(file);
  auto image = window->workspace().tools().current();
  ASSERT_TRUE(image);
  bool numberLine = false;
  for (const imaging::Label &l : image->labels)
    numberLine = numberLine || l.text == QStringLiteral("Bild # 4");
  // The overlay line uses the table's wording for the instance number.
  EXPECT_TRUE(numberLine);
  EXPECT_EQ(window->ui().StatusBar1Panel[3]->text(), QStringLiteral("EXI: 312"));
  // The notice line without a Copyright entry in Splash.ini.
  st.write(QStringLiteral("Forms/Splash.ini"), "[Layout]\nAppTitle=Quendril\n");
  readBranding(*station);
  EXPECT_EQ(station->notice, station->language->TitleText(QStringLiteral("Splash.Copyright")));
  EXPECT_TRUE(station->notice.contains(QStringLiteral("Alle Rechte vorbehalten")));
}

// failureText formats an error number and a file name with one pattern shared by all later calls;
// an empty pattern is ignored, and the test puts the English pattern back for the tests that
// follow.
TEST(FailureText, TheOperatorsWordingReplacesTheEnglishOne) {
  EXPECT_EQ(failureText(53, QStringLiteral("a.dcm")), QStringLiteral("Error #53: a.dcm"));
  setFailureTextPattern(QStringLiteral("Fehler #%1: %2"));
  EXPECT_EQ(failureText(53, QStringLiteral("a.dcm")), QStringLiteral("Fehler #53: a.dcm"));
  setFailureTextPattern(QString()); // a missing table text keeps the last good one
  EXPECT_EQ(failureText(5, QStringLiteral("x")), QStringLiteral("Fehler #5: x"));
  setFailureTextPattern(QStringLiteral("Error #%1: %2"));
}
