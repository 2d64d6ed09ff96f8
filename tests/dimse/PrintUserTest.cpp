// The print user against DCMTK's print server and against peers that fail it.
#include "dimse/PrintUser.h"

#include "dicom/DicomObject.h"
#include "dicomnet/PrintPeer.h"
#include "dimse/NetworkLimits.h"
#include "support/DicomPeer.h"
#include "support/TimeScale.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace quendril {
namespace {

using dimse::PrintError;
using dimse::PrintFailure;
using dimse::PrintUser;

// One byte per pixel, value (x*7 + y*3) & 0xFF; pixel (2,1) is 17, and values wrap after 255, so
// rows and columns differ.
QImage gradient(int w, int h) {
  QImage image(w, h, QImage::Format_Grayscale8);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      image.scanLine(y)[x] = uchar((x * 7 + y * 3) & 0xFF);
  return image;
}

// Runs one whole job in the order the user needs: open, image display format, orientation, film
// size, magnification as film box attribute (2010,0060), the image, then close. Any PrintError
// from these steps reaches the caller.
void printFilm(PrintUser &user, const QString &orientation, const QString &size,
               const QString &magnification, const QImage &picture, QStringList *notes = nullptr) {
  user.open();
  user.setImageDisplayFormat(QStringLiteral("STANDARD\\1,1"));
  user.setFilmOrientation(orientation);
  user.setFilmSizeId(size);
  user.addFilmBoxAttribute({0x2010, 0x0060}, magnification);
  user.printImage(picture);
  const QStringList n = user.close();
  if (notes)
    *notes = n;
}

// Checks the film box values in the printer's stored dump, and the stored picture's size and
// photometric interpretation.
TEST(PrintUser, TheFilmReachesThePrinterWithItsSettingsAndPixels) {
  test::PrintPeer printer;
  ASSERT_TRUE(printer.start());
  const QImage picture = gradient(64, 48);
  PrintUser user(QStringLiteral("127.0.0.1"), printer.portText(), QStringLiteral("QUENDRIL"),
                 QString::fromLatin1(test::PrintPeer::kAeTitle));
  ASSERT_NO_THROW(printFilm(user, QStringLiteral("LANDSCAPE"), QStringLiteral("10INX14IN"),
                            QStringLiteral("CUBIC"), picture));

  const QString film = printer.storedPrint();
  ASSERT_FALSE(film.isEmpty()) << printer.storedDumps().join('\n').toStdString();
  EXPECT_TRUE(film.contains(QLatin1String("[STANDARD\\1,1]"))) << film.toStdString();
  EXPECT_TRUE(film.contains(QLatin1String("[LANDSCAPE]"))) << film.toStdString();
  EXPECT_TRUE(film.contains(QLatin1String("[10INX14IN]"))) << film.toStdString();
  EXPECT_TRUE(film.contains(QLatin1String("[CUBIC]"))) << film.toStdString();

  const QString stored = printer.storedPicture();
  ASSERT_FALSE(stored.isEmpty());
  // Rows must equal the image height (48) and Columns its width (64).
  EXPECT_TRUE(stored.contains(QLatin1String("(0028,0010) US 48"))) << stored.toStdString();
  EXPECT_TRUE(stored.contains(QLatin1String("(0028,0011) US 64"))) << stored.toStdString();
  EXPECT_TRUE(stored.contains(QLatin1String("[MONOCHROME2]"))) << stored.toStdString();
}

TEST(PrintUser, EveryPixelArrivesAsSent) {
  test::PrintPeer printer;
  ASSERT_TRUE(printer.start());
  const QImage picture = gradient(37, 21); // odd width: rows are not padded
  PrintUser user(QStringLiteral("127.0.0.1"), printer.portText(), QStringLiteral("QUENDRIL"),
                 QString::fromLatin1(test::PrintPeer::kAeTitle));
  ASSERT_NO_THROW(printFilm(user, QStringLiteral("PORTRAIT"), QStringLiteral("8INX10IN"),
                            QStringLiteral("NONE"), picture));
  const QString file = printer.storedPictureFile();
  ASSERT_FALSE(file.isEmpty());
  // Reads the stored picture back and compares every byte with the source image, indexing the grey
  // buffer as y * width + x.
  const imaging::PixelImage got = dicom::DicomObject::read(file).pixels();
  ASSERT_EQ(got.width, picture.width());
  ASSERT_EQ(got.height, picture.height());
  for (int y = 0; y < got.height; ++y)
    for (int x = 0; x < got.width; ++x)
      ASSERT_EQ(got.grey[std::size_t(y) * got.width + x], picture.constScanLine(y)[x])
          << "pixel " << x << "," << y;
}

// One failing peer: how to start it, the port to aim at, the called AE and the failure expected.
struct FailureCase {
  const char *name;
  std::function<bool(test::DicomPeer &)> startPeer; ///< none: nothing listens
  QString port;                                     ///< empty: the peer's port
  QString calledAe;
  PrintFailure expected;
};

// Each case must raise a PrintError whose failure and number both match the expected kind and
// whose description is not empty, within the scaled 8-second bound.
TEST(PrintUser, EveryFailingPeerEndsInItsOwnErrorWithinTheLimits) {
  test::ShortNetworkLimits limits;
  const QString store = QStringLiteral("storescp");
  // A storage node that takes a print association and, knowing no print request,
  // breaks it off at the first one.
  QTemporaryDir folder;
  // A profile letting storescp accept the print presentation context under two uncompressed
  // transfer syntaxes, so the association is made and the peer breaks off only at the first print
  // request.
  const QString profile = folder.filePath(QStringLiteral("print.cfg"));
  {
    QFile file(profile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[[TransferSyntaxes]]\n[Uncompressed]\nTransferSyntax1 = LocalEndianExplicit\n"
               "TransferSyntax2 = LittleEndianImplicit\n[[PresentationContexts]]\n[Print]\n"
               "PresentationContext1 = 1.2.840.10008.5.1.1.9\\Uncompressed\n[[Profiles]]\n"
               "[Print]\nPresentationContexts = Print\n");
  }
  // Peer cases come first; the last four start nothing, so the failure comes from the port text or
  // the called AE given to PrintUser.
  const std::vector<FailureCase> cases = {
      {"association refused",
       [&](test::DicomPeer &p) {
         return p.start(store, {QStringLiteral("--refuse"), QStringLiteral("{port}")});
       },
       {},
       QStringLiteral("FILMPRINTER"),
       PrintFailure::Refused},
      {"a storage node that does not print",
       [&](test::DicomPeer &p) { return p.start(store, {QStringLiteral("{port}")}); },
       {},
       QStringLiteral("FILMPRINTER"),
       PrintFailure::NoPrintService},
      {"a peer that breaks off at the first request",
       [&](test::DicomPeer &p) {
         return p.start(store, {QStringLiteral("-xf"), profile, QStringLiteral("Print"),
                                QStringLiteral("{port}")});
       },
       {},
       QStringLiteral("FILMPRINTER"),
       PrintFailure::ConnectionLost},
      {"a printer that never answers",
       [](test::DicomPeer &p) { return p.startSilent(); },
       {},
       QStringLiteral("FILMPRINTER"),
       PrintFailure::TimedOut},
      {"nothing listens on the port", nullptr, QString::number(test::freePort()),
       QStringLiteral("FILMPRINTER"), PrintFailure::NoConnection},
      {"a port that is no number", nullptr, QStringLiteral("10x4"), QStringLiteral("FILMPRINTER"),
       PrintFailure::Settings},
      {"a port beyond 65535", nullptr, QStringLiteral("70000"), QStringLiteral("FILMPRINTER"),
       PrintFailure::Settings},
      {"an empty called AE title", nullptr, QStringLiteral("104"), QString(),
       PrintFailure::Settings},
  };
  for (const FailureCase &c : cases) {
    SCOPED_TRACE(c.name);
    test::DicomPeer peer;
    if (c.startPeer) {
      ASSERT_TRUE(c.startPeer(peer));
    }
    // An empty port in the case means the started peer's own port, read after it started.
    const QString port = c.port.isEmpty() ? QString::number(peer.port()) : c.port;
    PrintUser user(QStringLiteral("127.0.0.1"), port, QStringLiteral("QUENDRIL"), c.calledAe);
    QElapsedTimer clock;
    clock.start();
    std::optional<PrintFailure> got;
    QString description;
    try {
      printFilm(user, QStringLiteral("PORTRAIT"), QStringLiteral("8INX10IN"),
                QStringLiteral("NONE"), gradient(8, 8));
    } catch (const PrintError &e) {
      got = e.failure();
      description = e.description();
      // number() must be the integer value of the failure kind.
      EXPECT_EQ(e.number(), int(c.expected));
    }
    // No value here means printFilm returned without throwing, so the job was taken as printed.
    ASSERT_TRUE(got.has_value()) << "the print was reported as done";
    EXPECT_EQ(int(*got), int(c.expected)) << description.toStdString();
    EXPECT_FALSE(description.isEmpty());
    EXPECT_LT(clock.elapsed(), test::scaledMs(8000)) << description.toStdString();
  }
}

// The printer refuses an unknown film size or magnification at the film box step with status
// 0x0106, and no film is stored.
TEST(PrintUser, AFilmBoxValueThePrinterDoesNotKnowFailsThatStepWithItsStatus) {
  // A film size this printer does not have, and a magnification that is no DICOM term.
  const std::vector<std::pair<QString, QString>> cases = {
      {QStringLiteral("PAPER A3/A4"), QStringLiteral("NONE")},
      {QStringLiteral("8INX10IN"), QStringLiteral("LINEAR")},
  };
  for (const auto &[size, magnification] : cases) {
    SCOPED_TRACE((size + QLatin1Char(' ') + magnification).toStdString());
    test::PrintPeer printer;
    ASSERT_TRUE(printer.start());
    PrintUser user(QStringLiteral("127.0.0.1"), printer.portText(), QStringLiteral("QUENDRIL"),
                   QString::fromLatin1(test::PrintPeer::kAeTitle));
    try {
      printFilm(user, QStringLiteral("PORTRAIT"), size, magnification, gradient(8, 8));
      ADD_FAILURE() << "the print was reported as done";
    } catch (const PrintError &e) {
      EXPECT_EQ(e.failure(), PrintFailure::StepFailed) << e.description().toStdString();
      EXPECT_EQ(e.step(), QStringLiteral("N-CREATE Basic Film Box"));
      EXPECT_EQ(e.status(), 0x0106) << "invalid attribute value";
    }
    EXPECT_TRUE(printer.storedPrint().isEmpty());
  }
}

// A value that cannot be put into the film box fails the job as Settings before the film box
// reaches the printer, and every later call on that job fails with the text that the job is not
// open.
TEST(PrintUser, AFilmBoxValueThatCannotBeSentEndsTheJobWithoutAnAssociation) {
  test::PrintPeer printer;
  ASSERT_TRUE(printer.start());
  PrintUser user(QStringLiteral("127.0.0.1"), printer.portText(), QStringLiteral("QUENDRIL"),
                 QString::fromLatin1(test::PrintPeer::kAeTitle));
  ASSERT_NO_THROW(user.open());
  // Referenced Film Session Sequence is a sequence: no text value fits it.
  user.addFilmBoxAttribute({0x2010, 0x0500}, QStringLiteral("1"));
  try {
    user.printImage(gradient(8, 8));
    ADD_FAILURE() << "a film box that cannot be built was sent";
  } catch (const PrintError &e) {
    EXPECT_EQ(e.failure(), PrintFailure::Settings) << e.description().toStdString();
  }
  // The job is over: nothing more goes to the printer on that association.
  try {
    user.printImage(gradient(8, 8));
    ADD_FAILURE() << "the job went on after its failure";
  } catch (const PrintError &e) {
    EXPECT_EQ(e.description(), QStringLiteral("The print job is not open"));
  }
  // Neither failed call may have left a stored film on the printer.
  EXPECT_TRUE(printer.storedPrint().isEmpty());
}

} // namespace
} // namespace quendril
