// The store audit from the command line: read-only, beside the data of a station,
// silent and 0 on a store that agrees, one line per finding and non-zero otherwise.
#include "app/StoreAuditRun.h"
#include "dicom/DicomObject.h"
#include "support/TempStation.h"
#include "support/TestImages.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

using namespace quendril;

TEST(StoreAuditCommand, ReportsEachFindingAndExitsNonZeroOnlyThen) {
  test::TempStation st;
  // A fresh station's empty store and database.
  QFile::copy(st.path(QStringLiteral("defaultlocal.mdb")), st.path(QStringLiteral("local.mdb")));
  QDir().mkpath(st.path(QStringLiteral("dcmimg")));
  int code = -1;
  EXPECT_EQ(test::verifyStore(st.root(), &code), QString());
  EXPECT_EQ(code, 0);

  dicom::DicomObject o = test::greyImage(4, 4, 8, [](int x, int) { return uint16_t(x); });
  o.setText(dicom::Tag{0x0010, 0x0020}, QStringLiteral("P1"));
  const QString file = st.path(QStringLiteral("dcmimg/") + o.sopInstanceUid() + ".dcm");
  o.write(file);
  const QByteArray before = st.read(QStringLiteral("local.mdb"));
  const QString findings = test::verifyStore(st.root(), &code);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(findings.trimmed(), QStringLiteral("file without row: ") + file);
  EXPECT_EQ(st.read(QStringLiteral("local.mdb")), before) << "the audit changes nothing";
  EXPECT_TRUE(QFile::exists(file));
}
