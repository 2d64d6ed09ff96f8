// Film printing from the main window: the menu entry and the toolbar key open the print
// dialog for the image on display, and a film of a turned image reaches the printer.
#include "app/AppFixture.h"
#include "app/StudyController.h"
#include "app/Workspace.h"
#include "dicomnet/PrintDialogForm.h"
#include "dicomnet/PrintPeer.h"
#include "review/ViewerTools.h"
#include "support/TimeScale.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace quendril;
using dicom::DicomObject;
using dicom::Tag;

namespace {

// Fixture for the print tests: it looks up the toolbar's print key by its toolbar and action
// names, and it can act on the print dialog while that dialog is open.
struct PrintCommand : test::AppFixture {
  QAction *printKey() {
    return window->ui().toolbarAction(QStringLiteral("tbImage"), QStringLiteral("print"));
  }

  /// Runs `inside` on the modal dialog once it is open, then closes it.
  void whileDialogOpen(QAction *command, const std::function<void(PrintDialogForm &)> &inside) {
    bool seen = false;
    // The callback is queued before the command is triggered, so it runs from the event loop that
    // serves the open dialog; if no dialog takes over that loop, `seen` is still false at the
    // check below.
    QTimer::singleShot(0, [&] {
      auto *form = qobject_cast<PrintDialogForm *>(QApplication::activeModalWidget());
      if (!form) {
        ADD_FAILURE() << "no print dialog is open";
        return;
      }
      seen = true;
      inside(*form);
      // Closing the dialog from inside the callback lets `trigger()` return; without the click the
      // test would stay in the dialog.
      form->cmdClose->click();
    });
    command->trigger();
    EXPECT_TRUE(seen);
  }
};

} // namespace

TEST_F(PrintCommand, WithoutAnImageThereIsNothingToPrint) {
  start();
  ASSERT_NE(printKey(), nullptr);
  // The menu entry and the toolbar key are checked the same way: each shows exactly one "no image
  // selected" message.
  for (QAction *command : {window->ui().mnuPrint, printKey()}) {
    EXPECT_TRUE(command->isEnabled());
    // Cleared for each command so the count covers only this trigger.
    messages.shown.clear();
    command->trigger();
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].text, station->language->message(MessageId::NoImageSelected));
    // Guards the comparison above, which would also pass if both message lookups came back empty.
    EXPECT_FALSE(messages.shown[0].text.isEmpty());
  }
  // The menu entry stays enabled until the menu is about to show; only then is it disabled for
  // want of an image.
  emit window->ui().mnuFile->aboutToShow();
  EXPECT_FALSE(window->ui().mnuPrint->isEnabled());
}

TEST_F(PrintCommand, ATurnedImageGoesOnALandscapeFilmOfTheChosenSize) {
  test::PrintPeer printer;
  ASSERT_TRUE(printer.start());
  setting("Vaultrim", "LocalAET", QStringLiteral("QUENDRIL"));
  setting("Printers", "KeyNames", QStringLiteral("Ward"));
  {
    // The block ends the store's lifetime before `start()`, so the printer entry is written before
    // the station reads its settings.
    SettingsStore store(st.root());
    PrinterSettings printers(store);
    ASSERT_TRUE(printers.write(
        {"Ward", "127.0.0.1", printer.portText(), test::PrintPeer::kAeTitle, 1, 0, 1}));
  }
  start();
  const QString file = storedExposure(QStringLiteral("1.2.9"), [](DicomObject &o) {
    o.setText(Tag{0x0010, 0x0010}, QStringLiteral("Doe^John"));
  });
  window->workspace().study().CreateThumbnailImage(file);
  ASSERT_NE(window->workspace().tools().current(), nullptr);
  // The turn is what must make the film landscape and swap the picture's height and width.
  window->workspace().tools().RotateLeft();
  emit window->ui().mnuFile->aboutToShow();
  EXPECT_TRUE(window->ui().mnuPrint->isEnabled());

  bool printed = false;
  whileDialogOpen(printKey(), [&](PrintDialogForm &form) {
    EXPECT_TRUE(form.isModal());
    ASSERT_NE(form.preview(), nullptr);
    EXPECT_EQ(form.preview()->label(QStringLiteral("name"))->text, QStringLiteral("Doe, John"));
    EXPECT_EQ(form.preview()->orientation(), QStringLiteral("LANDSCAPE"));
    QObject::connect(&form, &PrintDialogForm::printFinished, [&](bool ok) { printed = ok; });
    form.cmdPrint->click();
    // Waits, on a scaled limit, until printing has ended, so `printed` holds the result of
    // `printFinished` before the dialog is closed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form.printing(); }, test::scaledMs(15000)));
  });
  EXPECT_TRUE(printed);
  EXPECT_TRUE(messages.shown.isEmpty()) << messages.shown.value(0).text.toStdString();
  const QString film = printer.storedPrint();
  // The film box as the peer stored it, in its dump text: (2010,0050) Film Size ID, (2010,0040)
  // Film Orientation and (2010,0060) Magnification Type.
  EXPECT_TRUE(film.contains(QLatin1String("(2010,0050) CS [10INX14IN]"))) << film.toStdString();
  EXPECT_TRUE(film.contains(QLatin1String("(2010,0040) CS [LANDSCAPE]"))) << film.toStdString();
  EXPECT_TRUE(film.contains(QLatin1String("(2010,0060) CS [CUBIC]"))) << film.toStdString();
  // The 600 x 400 exposure, turned: the film's picture is 400 wide and 600 high.
  const QString picture = printer.storedPicture();
  // (0028,0010) is Rows and (0028,0011) Columns, so 600 rows and 400 columns is the turned 600 by
  // 400 exposure.
  EXPECT_TRUE(picture.contains(QLatin1String("(0028,0010) US 600"))) << picture.toStdString();
  EXPECT_TRUE(picture.contains(QLatin1String("(0028,0011) US 400"))) << picture.toStdString();
}
