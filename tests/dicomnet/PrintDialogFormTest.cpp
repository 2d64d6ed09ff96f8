// The print dialog: choosing the printer, and printing against DCMTK's print server
// and against printers that fail.
#include "dicomnet/PrintDialogForm.h"

#include "dicomnet/PrintFixture.h"
#include "dicomnet/PrintPeer.h"
#include "support/DicomPeer.h"
#include "support/TestImages.h"
#include "support/TimeScale.h"
#include "viewer/ViewerImage.h"
#include "viewer/ViewerWidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

namespace quendril {
namespace {

using dicom::Tag;

// Fixture: each test gets a 240 x 160 12-bit image of patient Doe^John with a 4096/2048 window,
// and opens the dialog on it when it needs to. The dialog is kept as a member so that TearDown can
// still wait for a print that is running.
struct PrintDialog : test::PrintFixture {
  Settings settings;
  std::shared_ptr<viewer::ViewerImage> shown;
  std::unique_ptr<PrintDialogForm> dialog;

  void SetUp() override {
    settings.LocalAET = QStringLiteral("QUENDRIL");
    settings.Language = 1;
    settings.FontSize = 20;
    dicom::DicomObject o = test::greyImage(
        240, 160, 12, [](int x, int y) { return uint16_t((x * 17 + y * 5) % 4096); });
    o.setText(Tag{0x0010, 0x0010}, QStringLiteral("Doe^John"));
    o.setText(Tag{0x0010, 0x0020}, QStringLiteral("P-17"));
    auto pixels = std::make_shared<const imaging::PixelImage>(o.pixels());
    // The viewer image takes the object and shares the decoded pixels through the shared pointer.
    shown = std::make_shared<viewer::ViewerImage>(std::move(o), pixels);
    shown->setWindow(4096, 2048);
  }
  void TearDown() override {
    // A dialog destroyed while its film is still being sent would end the print midway, so
    // TearDown waits for it first. The null check comes first because waitForPrint dereferences
    // dialog.
    if (dialog && dialog->printing())
      waitForPrint();
  }

  // Each call builds a new dialog, which replaces and destroys the one before. The comment reaches
  // the dialog only through the context.
  void open(const QString &comment = QString()) {
    dialog = std::make_unique<PrintDialogForm>(
        PrintDialogContext{*store, settings, *language, messages, shown, comment});
    dialog->show();
    // Any language key the dialog asked for and did not find makes the test fail, with the keys
    // listed.
    EXPECT_TRUE(language->missingKeys().isEmpty())
        << QStringList(language->missingKeys().values()).join(' ').toStdString();
  }
  /// Waits until the print ended; false when it did not end in time.
  bool waitForPrint(int ms = 15000) {
    // qWaitFor keeps processing events while it polls, so the end of the print can be delivered to
    // the dialog. The limit is stretched by test::scaledMs.
    return QTest::qWaitFor([this] { return !dialog->printing(); }, test::scaledMs(ms));
  }
};

TEST_F(PrintDialog, ThePrinterChosenLastIsSelectedAndAMissingOneGivesTheFirst) {
  // The entry fields are name, IP, port, AE title, then the film size, bit and magnification list
  // indices. Ward's indices 1, 2, 2 come back below as "10IN x 14IN", "12" and "LINEAR".
  addPrinter({"First", "10.0.0.1", "104", "FIRST", 0, 0, 0});
  addPrinter({"Ward", "10.0.0.7", "105", "WARDPRN", 1, 2, 2});
  struct Case {
    const char *lastUsed;
    const char *selected;
  };
  // There are three cases: a remembered printer that exists, a name that is no longer in the list,
  // and no name at all. The last two fall back to the first entry, and the dialog writes that
  // choice back as the last one used.
  for (const Case &c : {Case{"Ward", "Ward"}, Case{"Gone", "First"}, Case{"", "First"}}) {
    SCOPED_TRACE(c.lastUsed);
    printers.setLastUsed(QLatin1String(c.lastUsed));
    open();
    EXPECT_EQ(dialog->cboPrinter->count(), 2);
    EXPECT_EQ(dialog->cboPrinter->currentText(), QLatin1String(c.selected));
    EXPECT_EQ(printers.lastUsed(), QLatin1String(c.selected));
    EXPECT_TRUE(dialog->cmdPrint->isEnabled());
  }
  // Choosing a printer shows its entry and remembers it.
  dialog->cboPrinter->setCurrentIndex(1);
  // Index 1 is Ward, the second printer added.
  EXPECT_EQ(dialog->txtIP->text(), QStringLiteral("10.0.0.7"));
  EXPECT_EQ(dialog->txtPort->text(), QStringLiteral("105"));
  EXPECT_EQ(dialog->txtAET->text(), QStringLiteral("WARDPRN"));
  EXPECT_EQ(dialog->txtFilmSize->text(), QStringLiteral("10IN x 14IN"));
  EXPECT_EQ(dialog->txtBit->text(), QStringLiteral("12"));
  EXPECT_EQ(dialog->txtMagnification->text(), QStringLiteral("LINEAR"));
  EXPECT_EQ(printers.lastUsed(), QStringLiteral("Ward"));
  // Every field is read-only and the combo box cannot be edited, so the dialog only chooses among
  // stored printers.
  for (QLineEdit *box : {dialog->txtIP, dialog->txtPort, dialog->txtAET, dialog->txtFilmSize,
                         dialog->txtBit, dialog->txtMagnification})
    EXPECT_TRUE(box->isReadOnly());
  EXPECT_FALSE(dialog->cboPrinter->isEditable());
}

TEST_F(PrintDialog, WithoutAPrinterPrintIsDisabledAndThePreviewStillShows) {
  open(QStringLiteral("Left knee"));
  EXPECT_EQ(dialog->cboPrinter->count(), 0);
  // With no printer the button is disabled. Calling the slot directly must not start a print
  // either.
  EXPECT_FALSE(dialog->cmdPrint->isEnabled());
  dialog->cmdPrint_Click();
  EXPECT_FALSE(dialog->printing());
  ASSERT_NE(dialog->preview(), nullptr);
  EXPECT_EQ(dialog->PrintViewer->count(), 1);
  // The viewer holds the preview alone, and its single image is addressed as 1.
  EXPECT_EQ(dialog->PrintViewer->image(1), dialog->preview()->image());
}

TEST_F(PrintDialog, TheTwoBoxesActOnThePreview) {
  open(QStringLiteral("Left knee"));
  ASSERT_NE(dialog->preview(), nullptr);
  // Unchecking Print Labels hides every label except the comment. Toggling the comment box removes
  // the comment label and then adds it again with the text given at open.
  EXPECT_TRUE(dialog->chkPrintLabels->isChecked());
  dialog->chkPrintLabels->click();
  for (const imaging::Label &l : dialog->preview()->image()->labels)
    EXPECT_EQ(l.visible, l.tag == QLatin1String("comment")) << l.tag.toStdString();
  ASSERT_TRUE(dialog->chkImgCom->isChecked());
  dialog->chkImgCom->click();
  EXPECT_EQ(dialog->preview()->label(QStringLiteral("comment")), nullptr);
  dialog->chkImgCom->click();
  ASSERT_NE(dialog->preview()->label(QStringLiteral("comment")), nullptr);
  EXPECT_EQ(dialog->preview()->label(QStringLiteral("comment"))->text, QStringLiteral("Left knee"));
}

TEST_F(PrintDialog, AFilmReachesThePrinterWithItsSizeOrientationAndMagnification) {
  // The peer is DCMTK's dcmprscp on a free local port. Ward's indices ask for 10IN x 14IN film, 12
  // bits and LINEAR magnification.
  test::PrintPeer printer;
  ASSERT_TRUE(printer.start());
  addPrinter({"Ward", "127.0.0.1", printer.portText(), test::PrintPeer::kAeTitle, 1, 2, 2});
  shown->setRotate(1); // turned by 90 degrees
  open();
  dialog->cmdPrint->click();
  // The film is sent in the background. Right after the click, printing() is true, Print is
  // disabled and the wait cursor is set; all three are undone when the print ends.
  EXPECT_TRUE(dialog->printing());
  EXPECT_FALSE(dialog->cmdPrint->isEnabled());
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  ASSERT_TRUE(waitForPrint());

  EXPECT_TRUE(messages.shown.isEmpty()) << messages.shown.value(0).text.toStdString();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(dialog->isVisible()) << "the dialog stays open";
  EXPECT_TRUE(dialog->cmdPrint->isEnabled());
  // The box shows the size as sent, its blanks removed.
  EXPECT_EQ(dialog->txtFilmSize->text(), QStringLiteral("10INx14IN"));
  const QString film = printer.storedPrint();
  ASSERT_FALSE(film.isEmpty()) << printer.peer().output().toStdString();
  // The size is sent upper-cased without blanks, and LINEAR is sent as the DICOM term BILINEAR.
  // STANDARD\1,1 is a display format with one image on the film.
  EXPECT_TRUE(film.contains(QLatin1String("(2010,0050) CS [10INX14IN]"))) << film.toStdString();
  EXPECT_TRUE(film.contains(QLatin1String("(2010,0040) CS [LANDSCAPE]"))) << film.toStdString();
  EXPECT_TRUE(film.contains(QLatin1String("(2010,0060) CS [BILINEAR]"))) << film.toStdString();
  EXPECT_TRUE(film.contains(QLatin1String("[STANDARD\\1,1]"))) << film.toStdString();
  // The picture is the turned image: as high as the image is wide.
  const QString picture = printer.storedPicture();
  // The source is 240 wide and 160 high; after the quarter turn it has 240 rows and 160 columns.
  EXPECT_TRUE(picture.contains(QLatin1String("(0028,0010) US 240"))) << picture.toStdString();
  EXPECT_TRUE(picture.contains(QLatin1String("(0028,0011) US 160"))) << picture.toStdString();
}

TEST_F(PrintDialog, APrinterThatFailsGivesTheErrorBoxAndLeavesTheDialogUsable) {
  // While this object lives, connect, association and message time-outs are two seconds. The
  // silent case relies on this to end within the 8-second bound checked below.
  test::ShortNetworkLimits limits;
  struct Case {
    const char *name;
    std::function<bool(test::DicomPeer &)> start; ///< none: nothing listens
    std::function<QString(const QString &port)> text;
  };
  const QString aet = QStringLiteral("WARDPRN");
  // There are three ways to fail. storescp with --refuse rejects the association. The silent peer
  // never answers. The wrong port has nothing listening on a free port. Each expected text is
  // built from the same language tables, with its number prefix.
  const Case cases[] = {
      {"refused",
       [](test::DicomPeer &p) {
         return p.start(QStringLiteral("storescp"),
                        {QStringLiteral("--refuse"), QStringLiteral("{port}")});
       },
       [&](const QString &) {
         return QStringLiteral("#9103: ") +
                language->message(MessageId::NodeRefusedAssociation).arg(aet);
       }},
      {"silent", [](test::DicomPeer &p) { return p.startSilent(); },
       [&](const QString &) {
         return QStringLiteral("#9105: ") + language->message(MessageId::NodeTimedOut).arg(2);
       }},
      {"wrong port", nullptr,
       [&](const QString &port) {
         return QStringLiteral("#9102: ") + language->message(MessageId::NoConnectionToNode)
                                                .arg(aet, QStringLiteral("127.0.0.1"), port);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    test::DicomPeer peer;
    if (c.start) {
      ASSERT_TRUE(c.start(peer));
    }
    const QString port = QString::number(c.start ? peer.port() : test::freePort());
    // The previous case's Ward section is removed and KeyNames cleared, so addPrinter appends to
    // an empty list and the dialog sees one printer.
    store->remove(kAppPrinters, QStringLiteral("Ward"), QString());
    printers.setKeyNames({});
    addPrinter({"Ward", "127.0.0.1", port, aet, 0, 0, 0});
    // Clearing the messages makes the count of one refer to this case alone.
    messages.shown.clear();
    open();
    QElapsedTimer clock;
    clock.start();
    dialog->cmdPrint->click();
    ASSERT_TRUE(waitForPrint());
    EXPECT_LT(clock.elapsed(), test::scaledMs(8000));
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].icon, MessageIcon::Critical);
    EXPECT_EQ(messages.shown[0].text, c.text(port));
    // A text longer than 30 characters shows that the message came from the tables and is not just
    // the number prefix.
    EXPECT_GT(messages.shown[0].text.size(), 30) << "the failure is told in words";
    EXPECT_TRUE(messages.shown[0].title.isEmpty());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->cmdPrint->isEnabled());
    EXPECT_TRUE(dialog->cmdClose->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  }
  // Each failed print writes one error-log line naming the slot, so the three cases leave exactly
  // three.
  EXPECT_EQ(errorLog().count(QStringLiteral("PrintDialogForm cmdPrint_Click")), 3)
      << errorLog().toStdString();
}

TEST_F(PrintDialog, WhileAFilmIsOnItsWayPrintAndCloseWaitAndTheWindowStaysResponsive) {
  // The silent peer keeps the first print running until the two-second time-out. A 10 ms timer
  // counts how often the event loop turns in the meantime.
  test::ShortNetworkLimits limits;
  test::DicomPeer silent;
  ASSERT_TRUE(silent.startSilent());
  addPrinter({"Ward", "127.0.0.1", QString::number(silent.port()), "WARDPRN", 0, 0, 0});
  open();
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start(10);
  dialog->cmdPrint->click();
  ASSERT_TRUE(dialog->printing());
  // The direct slot call and the click on the disabled button must both be ignored; the single
  // message checked below proves no second film was started.
  dialog->cmdPrint_Click(); // a second press while the first film is sent
  dialog->cmdPrint->click();
  // Neither reject nor close ends the dialog while printing, and Close stays disabled.
  dialog->reject();
  dialog->close();
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_FALSE(dialog->cmdClose->isEnabled());
  ASSERT_TRUE(waitForPrint());
  // More than 50 ticks of 10 ms means the event loop ran for over half a second during the wait.
  // That cannot happen if the sending blocks the interface thread.
  EXPECT_GT(ticks, 50) << "the interface thread was blocked";
  EXPECT_EQ(messages.shown.size(), 1) << "one press, one film, one answer";
  // Once the print has ended, Close closes the dialog.
  dialog->cmdClose->click();
  EXPECT_FALSE(dialog->isVisible());
}

} // namespace
} // namespace quendril
