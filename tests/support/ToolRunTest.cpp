// The runs of outside programs the tests rely on: a program that is missing, crashes,
// ends with a status that means failure or prints nothing where it always prints is a
// failed test, never an empty answer read as "nothing wrong".
#include "support/ToolRun.h"
#include "support/TempStation.h"
#include "support/TestImages.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

using namespace quendril;
using test::ToolEnd;
using test::ToolRun;

TEST(ToolRun, ARunThatDidNotHappenFailsTheTest) {
  struct Case {
    const char *name;
    QString program;
    QStringList arguments;
    ToolEnd end;
    const char *failure;
  } cases[] = {
      {"missing program", QStringLiteral("/nonexistent/dciodvfy"), {}, {}, "did not start"},
      {"crash",
       QStringLiteral("/bin/sh"),
       {QStringLiteral("-c"), QStringLiteral("kill -SEGV $$")},
       {},
       "crashed"},
      {"failure status",
       QStringLiteral("/bin/sh"),
       {QStringLiteral("-c"), QStringLiteral("echo half; exit 3")},
       {.exitCodes = {0, 1}},
       "exit status 3"},
      {"silent where it always prints", QStringLiteral("/bin/true"), {}, {}, "printed nothing"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ToolRun run;
    EXPECT_NONFATAL_FAILURE(run = test::runTool(c.program, c.arguments, c.end), c.failure);
    EXPECT_FALSE(run.ran);
  }
}

TEST(ToolRun, AnExpectedEndKeepsStatusAndBothOutputs) {
  const ToolRun run =
      test::runTool(QStringLiteral("/bin/sh"),
                    {QStringLiteral("-c"), QStringLiteral("echo out; echo err >&2; exit 2")},
                    {.exitCodes = {0, 2}});
  EXPECT_TRUE(run.ran);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.out, "out\n");
  EXPECT_EQ(run.err, "err\n");
  EXPECT_EQ(run.text(), QStringLiteral("out\nerr\n"));
  EXPECT_TRUE(test::runTool(QStringLiteral("/bin/true"), {}, {.prints = false}).ran);
}

TEST(ToolRun, DcmdumpFailsTheTestOnAFileItCannotRead) {
  test::TempStation st(false);
  const QString junk = st.write(QStringLiteral("junk.dcm"), "not DICOM");
  EXPECT_NONFATAL_FAILURE(test::dcmdump({junk}), "exit status 1");
}

TEST(ToolRun, DciodvfyTellsTheErrorsOfAnIncompleteObject) {
  test::TempStation st(false);
  dicom::DicomObject bare;
  bare.setText(dicom::Tag{0x0008, 0x0016}, QStringLiteral("1.2.840.10008.5.1.4.1.1.1"));
  bare.setText(dicom::Tag{0x0008, 0x0018}, dicom::newUid());
  const QString file = st.path(QStringLiteral("bare.dcm"));
  bare.write(file);
  const test::Verification v = test::dciodvfy(file);
  EXPECT_TRUE(v.run.ran);
  EXPECT_EQ(v.run.exitCode, 1);
  EXPECT_TRUE(v.errors.join(QLatin1Char('\n')).contains(QLatin1String("PixelData")))
      << v.run.text().toStdString();
  // A file it cannot open is no file without errors.
  EXPECT_NONFATAL_FAILURE(test::dciodvfy(st.path(QStringLiteral("gone.dcm"))), "exit status 1");
}
