// The day's results file and the DICOM copies of the measurement run.
#include "measure/MeasureOutput.h"
#include "dicom/DicomObject.h"
#include "support/TestImages.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quendril;

TEST(MeasureOutput, TheResultsFileIsNamedByTheIsoDateInEveryLanguage) {
  const QDate day(2026, 3, 7);
  EXPECT_EQ(resultsFileName(day), QStringLiteral("2026-03-07.csv"));
  // The name changes at midnight: two days, two files, in date order by name.
  EXPECT_LT(resultsFileName(day), resultsFileName(day.addDays(1)));
  EXPECT_LT(resultsFileName(QDate(2026, 12, 31)), resultsFileName(QDate(2027, 1, 1)));
}

TEST(MeasureOutput, ResultLinesKeepOneFieldPerValue) {
  EXPECT_EQ(resultsLine(QStringLiteral("4711"), QStringLiteral("12.5")),
            QStringLiteral("4711;12.5\r\n"));
  EXPECT_EQ(resultsLine(QStringLiteral("4711"), QStringLiteral("-")), QStringLiteral("4711;-\r\n"));
  // An ID from elsewhere that holds the separator or a quote stays one field.
  EXPECT_EQ(resultsLine(QStringLiteral("A;B\"C"), QStringLiteral("-")),
            QStringLiteral("\"A;B\"\"C\";-\r\n"));
  EXPECT_EQ(lengthText(12.5), QStringLiteral("12.5"));
  EXPECT_EQ(lengthText(40), QStringLiteral("40"));
  EXPECT_EQ(lengthText(1.0 / 3.0), QStringLiteral("0.3333333"));
}

TEST(MeasureOutput, LinesOfOneDayAccumulateAndAnUnwritableFileSaysWhy) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("Output/07.03.2026.csv"));
  QString why;
  ASSERT_TRUE(appendResults(file, resultsLine(QStringLiteral("1"), QStringLiteral("3")), &why));
  ASSERT_TRUE(appendResults(file, resultsLine(QStringLiteral("2"), QStringLiteral("-")), &why));
  QFile in(file);
  ASSERT_TRUE(in.open(QIODevice::ReadOnly));
  EXPECT_EQ(in.readAll(), QByteArray("1;3\r\n2;-\r\n"));

  // "Output" is a file, not a folder: nothing can be written below it.
  QFile blocker(dir.filePath(QStringLiteral("blocked")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  why.clear();
  EXPECT_FALSE(appendResults(dir.filePath(QStringLiteral("blocked/x.csv")),
                             QStringLiteral("1;-\r\n"), &why));
  EXPECT_FALSE(why.isEmpty());
}

TEST(MeasureOutput, CopiesAreWrittenWholeAndRefuseUnsafeNames) {
  QTemporaryDir dir;
  dicom::DicomObject picture = test::greyImage(8, 6, 8, [](int x, int) { return uint16_t(x); });
  const QString uid = picture.sopInstanceUid();
  const QString folder = dir.filePath(QStringLiteral("Output/DCM"));
  QString why;
  ASSERT_TRUE(writePictureCopy(picture, folder, uid, &why)) << why.toStdString();
  // A second copy of the same picture replaces the first.
  picture.setText(dicom::Tag{0x0019, 0x0061}, QStringLiteral("12.5;"));
  ASSERT_TRUE(writePictureCopy(picture, folder, uid, &why)) << why.toStdString();
  EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
            QStringList{uid + QStringLiteral(".dcm")});
  EXPECT_EQ(dicom::DicomObject::read(folder + QLatin1Char('/') + uid + QStringLiteral(".dcm"))
                .text(dicom::Tag{0x0019, 0x0061}),
            QStringLiteral("12.5;"));
  EXPECT_EQ(fileCount(folder), 1);

  for (const char *bad : {"../../etc/passwd", "", "1.2.3/4"}) {
    EXPECT_FALSE(writePictureCopy(picture, folder, QString::fromLatin1(bad), &why)) << bad;
  }
  EXPECT_EQ(fileCount(folder), 1);
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("etc"))));
}
