/*
 * Drives the e-mail export dialog through its widgets. It checks the translated captions and the
 * four quality entries, and that the quality list and the slider keep each other in step. It also
 * checks that Send writes the export folder while Cancel leaves none. Each test calls open()
 * first, which builds the form over the fixture's program folder and pins the exporter's clock, so
 * the folder names checked below do not depend on when the test runs.
 */
#include "export/ExportForm.h"
#include "ExportFixture.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTest>

using namespace quendril;
using test::unzipListing;

namespace {

struct ExportFormTest : test::ExportFixture {
  std::unique_ptr<ExportForm> form;

  void open(const QStringList &files = {}) {
    form = std::make_unique<ExportForm>(ProgramFolder(st.root()), files, *language, messages);
    // The fixed time gives the export folder the fixed name that the Send and Cancel tests look
    // for under Export/.
    form->exporter().setClock([] { return QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)); });
  }
  template <typename W> W *child(const char *name) {
    auto *w = form->findChild<W *>(QString::fromLatin1(name));
    // A missing widget records a failure that names it; the pointer is returned either way.
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  QComboBox *quality() { return child<QComboBox>("cboQuality"); }
  QSlider *slider() { return child<QSlider>("Slider1"); }
  // The operator picks an entry of the list.
  void choose(int index) {
    quality()->setCurrentIndex(index);
    // Qt sends activated only for a user's choice, not for setCurrentIndex, so the signal is
    // raised by hand to reach the form's handler as an operator's pick would.
    emit quality()->activated(index);
  }
};

TEST_F(ExportFormTest, OpensWithCaptionsAndMaximalQuality) {
  open();
  EXPECT_EQ(form->objectName(), QStringLiteral("ExportForm"));
  EXPECT_TRUE(form->isModal());
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Send E-Mail"));
  EXPECT_EQ(child<QLabel>("lblSmallFile")->text(), QStringLiteral("Small File"));
  EXPECT_EQ(child<QLabel>("lblBigFile")->text(), QStringLiteral("Big File"));
  EXPECT_EQ(child<QPushButton>("cmdSend")->text(), QStringLiteral("Send"));
  EXPECT_EQ(child<QPushButton>("cmdCancel")->text(), QStringLiteral("Cancel"));
  for (const char *name : {"txtSubject", "txtBody", "pbExport"})
    EXPECT_NE(form->findChild<QWidget *>(QString::fromLatin1(name)), nullptr) << name;
  ASSERT_EQ(quality()->count(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(quality()->itemText(i),
              language->ComponentText(QString::fromLatin1(kQualityEntries[i].key)));
    EXPECT_EQ(quality()->itemData(i).toInt(), kQualityEntries[i].position);
  }
  EXPECT_EQ(quality()->currentIndex(), kQualityMaximal);
  EXPECT_EQ(slider()->value(), 10);
  // The three pairs checked in these tests, slider 10 → 83, 9 → 75 and 5 → 42, all fit the slider
  // value times 8.3, rounded.
  EXPECT_EQ(form->quality(), 83);
}

TEST_F(ExportFormTest, ListAndSliderFollowEachOther) {
  open();
  choose(1); // "Medium"
  EXPECT_EQ(slider()->value(), 5);
  EXPECT_EQ(form->quality(), 42);
  slider()->setValue(9);
  EXPECT_EQ(quality()->currentIndex(), 2); // "High"
  EXPECT_EQ(slider()->value(), 9);         // the selection does not move the slider back
  EXPECT_EQ(form->quality(), 75);
  // Choosing the entry the slider already stands at, then moving the slider: the move
  // still selects its entry.
  choose(2);
  slider()->setValue(8);
  choose(2);
  slider()->setValue(3);
  EXPECT_EQ(quality()->currentIndex(), 0);
  // Both 3 and 2 lie in the first entry's range, so the list stays at index 0.
  slider()->setValue(2);
  EXPECT_EQ(quality()->currentIndex(), 0);
}

TEST_F(ExportFormTest, SendHandsOverTheExportFolder) {
  open({exposure(QStringLiteral("a.dcm"), 30, 20), exposure(QStringLiteral("b.dcm"), 30, 20)});
  child<QLineEdit>("txtSubject")->setText(QStringLiteral("Hand"));
  child<QPlainTextEdit>("txtBody")->setPlainText(QStringLiteral("Please review."));
  choose(0);
  form->show();
  // By the time the click returns, the export has run: the dialog is accepted and hidden, and the
  // files are already on disk.
  QTest::mouseClick(child<QPushButton>("cmdSend"), Qt::LeftButton);
  EXPECT_EQ(form->result(), QDialog::Accepted);
  EXPECT_FALSE(form->isVisible());
  ASSERT_TRUE(form->mailRequested());
  EXPECT_EQ(form->exportFolder(), st.path(QStringLiteral("Export/20240102030405")));
  // The progress bar ends at the number of exposures handed to open(), here 2.
  EXPECT_EQ(child<QProgressBar>("pbExport")->value(), 2);
  EXPECT_EQ(unzipListing(form->exportFolder() + QStringLiteral("/images.zip")).size(), 2);
  // The subject is stored with a CR LF line end.
  EXPECT_EQ(st.read(QStringLiteral("Export/20240102030405/subject.txt")), QByteArray("Hand\r\n"));
}

TEST_F(ExportFormTest, CancelRequestsNoMail) {
  open({exposure(QStringLiteral("a.dcm"), 30, 20)});
  form->show();
  QTest::mouseClick(child<QPushButton>("cmdCancel"), Qt::LeftButton);
  EXPECT_EQ(form->result(), QDialog::Rejected);
  EXPECT_FALSE(form->mailRequested());
  // Cancel writes nothing: the folder the pinned clock would name is absent.
  EXPECT_FALSE(st.exists(QStringLiteral("Export/20240102030405")));
}

} // namespace
