// The storage user against real storage nodes on 127.0.0.1: DCMTK's storescp (with its
// fault options), a listener that never answers, a port where nothing listens, and a
// small DCMTK node of the test's own that answers with chosen statuses and drops
// associations between images.
#include "dimse/StoreUser.h"
#include "StoreUserPeer.h"
#include "dicom/DicomObject.h"
#include "dimse/NetworkLimits.h"
#include "support/DicomPeer.h"
#include "support/ShortLimits.h"
#include "support/TestImages.h"
#include "support/TimeScale.h"
#include "support/ToolRun.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace quendril;
using namespace quendril::dicom;
using namespace quendril::dimse;
using namespace quendril::imaging;

namespace {

// Builds a square 12-bit test image of the given side. The pixel formula wraps at 4096, so every
// value fits in 12 bits: x = 63, y = 63 gives 63*37 + 63*11 = 3024.
DicomObject crImage(int side = 64) {
  return test::greyImage(side, side, 12,
                         [](int x, int y) { return uint16_t((x * 37 + y * 11) % 4096); });
}

// A node on the loopback address at the given port, with the same two titles in every test, so
// only the port differs between them.
StoreNode nodeAt(quint16 port) {
  return StoreNode{QStringLiteral("127.0.0.1"), port, QStringLiteral("QUENDRIL"),
                   QStringLiteral("ARCHIVE")};
}

using test::ShortLimits;

QStringList filesIn(const QString &dir) {
  // Gives file names only, sorted by name, so the listing does not depend on the order the
  // directory returns them in.
  return QDir(dir).entryList(QDir::Files, QDir::Name);
}

/// Instance UIDs of the files storescp wrote, read back from the files themselves.
QStringList storedUids(const QString &dir) {
  QStringList uids;
  // Each file is parsed rather than trusted by its name, so the check proves storescp wrote a
  // readable data set that carries the instance UID.
  for (const QString &f : filesIn(dir))
    uids << DicomObject::read(dir + QLatin1Char('/') + f).sopInstanceUid();
  // Sorted because storescp's file names need not follow the order of sending; callers sort the
  // UIDs they sent before comparing.
  uids.sort();
  return uids;
}

/// A Part 10 file whose pixels are in JPEG 2000, which this station can show but not
/// decode into other syntaxes: written byte by byte, with a stand-in codestream.
QByteArray jpeg2000File(const QString &instanceUid) {
  // The file is assembled in explicit VR little endian by hand, so the test needs no codec that
  // can produce JPEG 2000.
  QByteArray out;
  // Appends a 16-bit value low byte first: u16(0x7FE0) appends 0xE0, then 0x7F.
  auto u16 = [&](quint16 v) { out.append(char(v & 0xFF)).append(char(v >> 8)); };
  // Appends a 32-bit value as two 16-bit halves, low half first, which gives little-endian byte
  // order.
  auto u32 = [&](quint32 v) {
    u16(quint16(v & 0xFFFF));
    u16(quint16(v >> 16));
  };
  auto element = [&](quint16 g, quint16 e, const char *vr, QByteArray value) {
    // DICOM values must have even length. A UID is padded with a NUL and other text with a space,
    // so a 25-character UID becomes 26 bytes.
    if (value.size() % 2)
      value.append(vr == QByteArray("UI") ? '\0' : ' ');
    u16(g);
    u16(e);
    out.append(vr, 2);
    // Short explicit-VR form: the two-letter VR followed by a 16-bit length, which is enough for
    // the short values written here.
    u16(quint16(value.size()));
    out.append(value);
  };
  // Writes one element with a fixed length of 2 and the 16-bit value.
  auto us = [&](quint16 g, quint16 e, quint16 v) {
    u16(g);
    u16(e);
    out.append("US", 2);
    u16(2);
    u16(v);
  };
  const QByteArray sopClass("1.2.840.10008.5.1.4.1.1.1");
  const QByteArray instance = instanceUid.toLatin1();
  const QByteArray j2k("1.2.840.10008.1.2.4.90");
  QByteArray meta;
  {
    // The meta elements are first built into a separate buffer by swapping `out` away. This way
    // their total size is known before the group length that must precede them is written.
    QByteArray saved;
    saved.swap(out);
    u16(0x0002);
    u16(0x0001);
    // OB takes the long form: two reserved zero bytes, then a 32-bit length.
    out.append("OB", 2);
    u16(0);
    u32(2);
    out.append('\0').append('\1');
    element(0x0002, 0x0002, "UI", sopClass);
    element(0x0002, 0x0003, "UI", instance);
    element(0x0002, 0x0010, "UI", j2k);
    // `meta` takes the meta bytes just built, and `out` gets back its earlier, still empty
    // content.
    meta.swap(out);
    out.swap(saved);
  }
  // Every Part 10 file begins with a 128-byte preamble and the "DICM" prefix.
  out.append(QByteArray(128, '\0')).append("DICM");
  u16(0x0002);
  u16(0x0000);
  out.append("UL", 2);
  u16(4);
  // The group length counts only the meta bytes that follow it, which is why `meta` had to be
  // complete first.
  u32(quint32(meta.size()));
  out.append(meta);
  // The data set repeats the class and instance UIDs that the meta header names.
  element(0x0008, 0x0016, "UI", sopClass);
  element(0x0008, 0x0018, "UI", instance);
  us(0x0028, 0x0002, 1);
  element(0x0028, 0x0004, "CS", "MONOCHROME2");
  us(0x0028, 0x0010, 8);
  us(0x0028, 0x0011, 8);
  us(0x0028, 0x0100, 16);
  us(0x0028, 0x0101, 12);
  us(0x0028, 0x0102, 11);
  us(0x0028, 0x0103, 0);
  // The pixels are encapsulated: OB with undefined length, then items, then a sequence delimiter.
  u16(0x7FE0);
  u16(0x0010);
  out.append("OB", 2);
  u16(0);
  u32(0xFFFFFFFF);
  u16(0xFFFE); // empty offset table
  u16(0xE000);
  u32(0);
  u16(0xFFFE); // one fragment: a codestream start and end marker around nothing
  u16(0xE000);
  u32(8);
  out.append(QByteArray::fromHex("FF4FFF51FFD9FFD9"));
  // A zero-length sequence delimiter closes the undefined-length pixel data.
  u16(0xFFFE);
  u16(0xE0DD);
  u32(0);
  return out;
}

} // namespace

// Three images stored one at a time through one StoreUser must share a single association and each
// arrive whole.
TEST(StoreUser, BatchGoesOverOneAssociationAndArrivesComplete) {
  QTemporaryDir out;
  test::DicomPeer scp;
  ASSERT_TRUE(scp.start(QStringLiteral("storescp"), {QStringLiteral("-v"), QStringLiteral("-od"),
                                                     out.path(), QStringLiteral("{port}")}));
  StoreUser user(nodeAt(scp.port()));
  std::vector<DicomObject> images;
  QStringList sent;
  for (int i = 0; i < 3; ++i) {
    images.push_back(crImage(64 + i));
    sent << images.back().sopInstanceUid();
    const StoreResult r = user.store(images.back());
    EXPECT_TRUE(r.stored) << r.reason.toStdString();
    EXPECT_EQ(r.failure, StoreFailure::None);
    ASSERT_TRUE(r.status.has_value());
    EXPECT_EQ(*r.status, 0);
    EXPECT_FALSE(r.warning());
    // The user is still open after each image, so the association is kept between stores rather
    // than released each time.
    EXPECT_TRUE(user.isOpen());
  }
  EXPECT_EQ(user.associationsOpened(), 1);
  // close releases the association; only after this is storescp expected to log the release.
  user.close();
  EXPECT_FALSE(user.isOpen());

  // Sorted to match storedUids, which sorts as well.
  sent.sort();
  EXPECT_EQ(storedUids(out.path()), sent);
  // storescp tells of each association it acknowledges and of its release.
  QElapsedTimer clock;
  // storescp's log can lag behind the release, so the line is awaited for up to a scaled 3 s
  // before counting.
  clock.start();
  while (!scp.output().contains("Association Release") && clock.elapsed() < test::scaledMs(3000))
    QTest::qWait(20);
  // Exactly one acknowledgement shows that all three images went over one association.
  EXPECT_EQ(scp.output().count("Association Acknowledged"), 1) << scp.output().toStdString();
  EXPECT_EQ(scp.output().count("Association Release"), 1);
  // Each file is whole: dcmdump reads it to the end, and the pixels are ours.
  for (const QString &f : filesIn(out.path())) {
    const QString path = out.path() + QLatin1Char('/') + f;
    const test::ToolRun dump =
        test::dcmdump({QStringLiteral("+P"), QStringLiteral("7fe0,0010"), path});
    EXPECT_TRUE(dump.text().contains(QStringLiteral("PixelData"))) << dump.text().toStdString();
    const DicomObject back = DicomObject::read(path);
    // Received files are matched to the sent images by instance UID, since storescp's names give
    // no order.
    const auto original = std::find_if(images.begin(), images.end(), [&](const DicomObject &o) {
      return o.sopInstanceUid() == back.sopInstanceUid();
    });
    ASSERT_NE(original, images.end());
    EXPECT_EQ(back.pixels().grey, original->pixels().grey);
  }
}

// Each way a node can fail an image ends in its own reason, within the limits, and
// never as "stored".
struct NodeFault {
  const char *name;
  QStringList storescpArguments; ///< empty: see `kind`
  // Storescp runs storescp with the listed arguments, Silent uses a listener that never answers,
  // and NothingListens dials a free port where nothing listens.
  enum Kind { Storescp, Silent, NothingListens } kind;
  StoreFailure expected;
};

class StoreUserFault : public testing::TestWithParam<NodeFault> {};

// Every case must end within a scaled 6 s, not stored, with its expected failure kind, a non-empty
// reason and no association left open.
TEST_P(StoreUserFault, EndsInItsReasonWithinTheLimits) {
  const NodeFault &fault = GetParam();
  ShortLimits limits;
  QTemporaryDir out;
  test::DicomPeer peer;
  quint16 port = 0;
  switch (fault.kind) {
  case NodeFault::Storescp: {
    QStringList args = fault.storescpArguments;
    // "{port}" is placed last, after the fault arguments and the output folder; the test then
    // reads the port the peer actually uses.
    args << QStringLiteral("-od") << out.path() << QStringLiteral("{port}");
    ASSERT_TRUE(peer.start(QStringLiteral("storescp"), args));
    port = peer.port();
    break;
  }
  case NodeFault::Silent:
    ASSERT_TRUE(peer.startSilent());
    port = peer.port();
    break;
  case NodeFault::NothingListens:
    port = test::freePort();
    // Port 0 would fail without dialling at all, as the range test shows, so this assertion keeps
    // the case about a connection that is refused.
    ASSERT_NE(port, 0);
    break;
  }
  StoreUser user(nodeAt(port));
  const DicomObject image = crImage();
  QElapsedTimer clock;
  clock.start();
  const StoreResult r = user.store(image);
  EXPECT_LT(clock.elapsed(), test::scaledMs(6000));
  EXPECT_FALSE(r.stored);
  EXPECT_EQ(r.failure, fault.expected) << r.reason.toStdString();
  EXPECT_FALSE(r.reason.isEmpty());
  EXPECT_FALSE(user.isOpen());
  user.close(); // nothing left to release: returns at once
}

// The last lambda names each instance after its `name` field, e.g.
// StoreUserFault.EndsInItsReasonWithinTheLimits/answersTooLate, where storescp sleeps 4 s during
// the image and the store must time out instead.
INSTANTIATE_TEST_SUITE_P(
    Nodes, StoreUserFault,
    testing::Values(
        NodeFault{
            "refuses", {QStringLiteral("--refuse")}, NodeFault::Storescp, StoreFailure::Refused},
        NodeFault{"abortsAfterImage",
                  {QStringLiteral("--abort-after")},
                  NodeFault::Storescp,
                  StoreFailure::Aborted},
        NodeFault{"abortsDuringImage",
                  {QStringLiteral("--abort-during")},
                  NodeFault::Storescp,
                  StoreFailure::Aborted},
        NodeFault{"answersTooLate",
                  {QStringLiteral("--sleep-during"), QStringLiteral("4")},
                  NodeFault::Storescp,
                  StoreFailure::TimedOut},
        NodeFault{"neverAnswers", {}, NodeFault::Silent, StoreFailure::TimedOut},
        NodeFault{"wrongPort", {}, NodeFault::NothingListens, StoreFailure::NoConnection}),
    [](const testing::TestParamInfo<NodeFault> &info) { return std::string(info.param.name); });

// The storage warnings keep the image (an archive that coerces attributes has it);
// every other status is a failure carrying its number.
struct StatusCase {
  quint16 status;
  bool stored;
};

class StoreUserStatus : public testing::TestWithParam<StatusCase> {};

// For each status the result must carry that number and its stored, warning and failure flags, and
// the association must stay open.
TEST_P(StoreUserStatus, WarningsAreStoredFailuresAreNot) {
  const StatusCase &c = GetParam();
  test::StoreUserPeer node;
  // Aggregate order of Options: status c.status, dropAfter 0 (never drops), ignoreRelease left
  // false.
  ASSERT_TRUE(node.start({c.status, 0}));
  StoreUser user(nodeAt(node.port()));
  const DicomObject image = crImage();
  const StoreResult r = user.store(image);
  ASSERT_TRUE(r.status.has_value()) << r.reason.toStdString();
  EXPECT_EQ(*r.status, c.status);
  EXPECT_EQ(r.stored, c.stored);
  EXPECT_EQ(r.warning(), c.stored);
  EXPECT_EQ(r.failure, c.stored ? StoreFailure::None : StoreFailure::Status);
  // The reason must contain the status as "0x" and four zero-padded hex digits, compared ignoring
  // case: 0x0110 gives "0x0110", and 0xA700 gives "0xa700".
  EXPECT_TRUE(r.reason.contains(QStringLiteral("0x%1").arg(c.status, 4, 16, QLatin1Char('0')),
                                Qt::CaseInsensitive))
      << r.reason.toStdString();
  // A failure status leaves the association usable for the next image.
  EXPECT_TRUE(user.isOpen());
}

// Three statuses are expected to be stored as warnings and four to fail.
INSTANTIATE_TEST_SUITE_P(Statuses, StoreUserStatus,
                         testing::Values(StatusCase{0xB000, true}, StatusCase{0xB006, true},
                                         StatusCase{0xB007, true}, StatusCase{0xA700, false},
                                         StatusCase{0xA900, false}, StatusCase{0xC000, false},
                                         StatusCase{0x0110, false}));

TEST(StoreUser, OpensTheAssociationAgainWhenTheNodeDroppedIt) {
  test::StoreUserPeer node;
  // With dropAfter 1 the node aborts after every image, so each later store finds the association
  // gone and must open a new one.
  ASSERT_TRUE(node.start({0x0000, 1})); // drops the association after each image
  StoreUser user(nodeAt(node.port()));
  QStringList sent;
  for (int i = 0; i < 3; ++i) {
    const DicomObject image = crImage(32 + i);
    sent << image.sopInstanceUid();
    const StoreResult r = user.store(image);
    EXPECT_TRUE(r.stored) << i << ": " << r.reason.toStdString();
  }
  // Same order as sent, with nothing lost or repeated across the reconnections.
  EXPECT_EQ(node.received(), sent);
  EXPECT_EQ(user.associationsOpened(), 3);
  EXPECT_EQ(node.associations(), 3);
}

TEST(StoreUser, KeepsOneAssociationWhileTheNodeKeepsIt) {
  test::StoreUserPeer node;
  // dropAfter 0: the node never aborts, so four stores must reuse one association.
  ASSERT_TRUE(node.start({0x0000, 0}));
  StoreUser user(nodeAt(node.port()));
  for (int i = 0; i < 4; ++i)
    EXPECT_TRUE(user.store(crImage(32)).stored);
  EXPECT_EQ(node.received().size(), 4);
  EXPECT_EQ(node.associations(), 1);
}

// The node never answers the release, so close must stop waiting and abort within a scaled 4 s.
TEST(StoreUser, CloseAbortsWhenTheNodeNeverAnswersTheRelease) {
  ShortLimits limits;
  test::StoreUserPeer node;
  test::StoreUserPeer::Options options;
  options.ignoreRelease = true;
  ASSERT_TRUE(node.start(options));
  StoreUser user(nodeAt(node.port()));
  ASSERT_TRUE(user.store(crImage()).stored);
  QElapsedTimer clock;
  clock.start();
  user.close();
  EXPECT_LT(clock.elapsed(), test::scaledMs(4000));
  EXPECT_FALSE(user.isOpen());
}

// A compressed image goes as it is where the node takes its syntax, and is decoded
// where the node takes only the uncompressed syntaxes.
TEST(StoreUser, CompressedImageIsSentAsItIsOrConverted) {
  QTemporaryDir work;
  const QString jpegFile = work.filePath(QStringLiteral("lossless.dcm"));
  const DicomObject original = crImage(48);
  // Lossless compression, so decoding gives back the original pixels exactly, which each case
  // checks at its end.
  original.write(jpegFile, TransferSyntax::JpegLossless);

  struct Case {
    QStringList options;
    const char *expectedSyntax;
  };
  for (const Case &c :
       {Case{{QStringLiteral("+xa")}, "JPEGLossless"}, Case{{}, "LittleEndianExplicit"}}) {
    // A fresh folder and storescp for each case, so each folder holds exactly one file.
    QTemporaryDir out;
    test::DicomPeer scp;
    QStringList args = c.options;
    args << QStringLiteral("-od") << out.path() << QStringLiteral("{port}");
    ASSERT_TRUE(scp.start(QStringLiteral("storescp"), args));
    StoreUser user(nodeAt(scp.port()));
    const StoreResult r = user.storeFile(jpegFile);
    ASSERT_TRUE(r.stored) << r.reason.toStdString();
    user.close();
    const QStringList files = filesIn(out.path());
    ASSERT_EQ(files.size(), 1);
    const QString path = out.path() + QLatin1Char('/') + files.first();
    const test::ToolRun dump = test::dcmdump(
        {QStringLiteral("-M"), QStringLiteral("+P"), QStringLiteral("0002,0010"), path});
    EXPECT_TRUE(dump.text().contains(QString::fromLatin1(c.expectedSyntax)))
        << c.expectedSyntax << ": " << dump.text().toStdString();
    EXPECT_EQ(DicomObject::read(path).pixels().grey, original.pixels().grey);
  }
}

TEST(StoreUser, RefusesWhatCannotBeSent) {
  test::StoreUserPeer node; // takes the storage SOP classes only
  ASSERT_TRUE(node.start({0x0000, 0}));
  StoreUser user(nodeAt(node.port()));

  DicomObject noInstance = crImage();
  // Without an instance UID the image counts as bad and is refused before anything is sent.
  noInstance.remove(Tag{0x0008, 0x0018});
  EXPECT_EQ(user.store(noInstance).failure, StoreFailure::BadImage);

  DicomObject unknownClass = crImage();
  // The node offers no context for this class, so the store fails for lack of a presentation
  // context, not by a status.
  unknownClass.setText(Tag{0x0008, 0x0016}, QStringLiteral("1.2.826.0.1.3680043.2.1143.99"));
  const StoreResult r = user.store(unknownClass);
  EXPECT_FALSE(r.stored);
  EXPECT_EQ(r.failure, StoreFailure::NoPresentationContext) << r.reason.toStdString();

  QTemporaryDir work;
  // A file that does not exist is refused as a bad image, the same kind as the missing UID.
  EXPECT_EQ(user.storeFile(work.filePath(QStringLiteral("missing.dcm"))).failure,
            StoreFailure::BadImage);

  // The node takes only uncompressed pixels, and JPEG 2000 cannot be decoded here.
  QFile j2k(work.filePath(QStringLiteral("j2k.dcm")));
  ASSERT_TRUE(j2k.open(QIODevice::WriteOnly));
  j2k.write(jpeg2000File(newUid()));
  j2k.close();
  const StoreResult notConverted = user.storeFile(j2k.fileName());
  EXPECT_FALSE(notConverted.stored);
  EXPECT_EQ(notConverted.failure, StoreFailure::NoPresentationContext)
      << notConverted.reason.toStdString();
  EXPECT_TRUE(notConverted.reason.contains(QStringLiteral("JPEG 2000")))
      << notConverted.reason.toStdString();
  // None of the refused images reached the node.
  EXPECT_TRUE(node.received().isEmpty());

  // Nothing of that spoils the next image.
  const DicomObject good = crImage();
  // After three refusals the same user still opens and stores normally.
  EXPECT_TRUE(user.store(good).stored);
  EXPECT_EQ(node.received(), QStringList{good.sopInstanceUid()});
}

TEST(StoreUser, PortsOutsideTheTcpRangeFailWithoutDialling) {
  // 0 and every value outside 1..65535, including negative values and INT_MAX, must fail as
  // NoConnection without any attempt to connect.
  for (int port : {0, -1, 65536, 2147483647}) {
    StoreUser user(StoreNode{QStringLiteral("127.0.0.1"), port, QStringLiteral("QUENDRIL"),
                             QStringLiteral("ARCHIVE")});
    const StoreResult r = user.store(crImage());
    EXPECT_FALSE(r.stored) << port;
    EXPECT_EQ(r.failure, StoreFailure::NoConnection) << port;
  }
}
