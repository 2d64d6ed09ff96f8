// The ".par"/".gop" text format: sound files read, every kind of nonsense refused with
// a sentence that names the file and the fault, and no parameters.
#include "enhance/EnhanceParameters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quendril::enhance;

namespace {

// Every call writes the same level.gop, truncating it, so each case replaces the previous case's
// text; a failed open is recorded as a test failure, but the path is still returned.
QString writeFile(const QTemporaryDir &dir, const QByteArray &text) {
  const QString path = dir.filePath(QStringLiteral("level.gop"));
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(text);
  return path;
}

struct BadFile {
  const char *name;
  QByteArray text;
  // Each case pairs a trace name, the exact bytes of the file and a fragment the error must
  // contain.
  const char *fault; ///< part of the error sentence
};

} // namespace

TEST(ParameterFile, ReadsKeysCommentsAndSeparators) {
  QTemporaryDir dir;
  // Covers a CRLF line end, a blank line, spaces around key and value, a capitalised key, gains
  // split by ", " and ";", no spaces around "=", comments and a last line with no line break.
  const QString path = writeFile(dir, "# strong level\r\n"
                                      "\n"
                                      "  Bands = 3  \n"
                                      "gains = 2.5, 1.5;0.75\n"
                                      "curve=0.5\n"
                                      "# the edge step\n"
                                      "edge = 0.3\n"
                                      "noise = 0.01\n"
                                      "detail = 0.04"); // no line break at the end
  const ParameterFile file = readParameterFile(path);
  ASSERT_TRUE(file.parameters.has_value()) << file.error.toStdString();
  EXPECT_TRUE(file.error.isEmpty());
  const EnhanceParameters &p = *file.parameters;
  EXPECT_EQ(p.bands, 3);
  EXPECT_EQ(p.gains, (std::vector<double>{2.5, 1.5, 0.75}));
  EXPECT_DOUBLE_EQ(p.curve, 0.5);
  // The keys edge, noise and detail fill edgeAmount, noiseFloor and detailLimit.
  EXPECT_DOUBLE_EQ(p.edgeAmount, 0.3);
  EXPECT_DOUBLE_EQ(p.noiseFloor, 0.01);
  EXPECT_DOUBLE_EQ(p.detailLimit, 0.04);
}

TEST(ParameterFile, OptionalKeysKeepTheirDefaults) {
  QTemporaryDir dir;
  // Only bands and gains are given; the other four fields must equal those of a
  // default-constructed EnhanceParameters.
  const ParameterFile file = readParameterFile(writeFile(dir, "bands = 1\ngains = 1.5\n"));
  ASSERT_TRUE(file.parameters.has_value()) << file.error.toStdString();
  const EnhanceParameters defaults;
  EXPECT_EQ(file.parameters->curve, defaults.curve);
  EXPECT_EQ(file.parameters->edgeAmount, defaults.edgeAmount);
  EXPECT_EQ(file.parameters->noiseFloor, defaults.noiseFloor);
  EXPECT_EQ(file.parameters->detailLimit, defaults.detailLimit);
}

TEST(ParameterFile, WrittenParametersReadBackExactly) {
  QTemporaryDir dir;
  EnhanceParameters p;
  p.bands = 4;
  // Exact equality after the round trip means the written text must carry enough digits to restore
  // each double, including values such as 0.45 that are not exact binary fractions.
  p.gains = {1.125, 2.5, 3.0625, 0.4};
  p.curve = 0.45;
  p.edgeAmount = 0.35;
  p.noiseFloor = 0.0125;
  p.detailLimit = 0.03;
  const QString path = dir.filePath(QStringLiteral("written.par"));
  QString error;
  ASSERT_TRUE(writeParameterFile(path, p, &error)) << error.toStdString();
  const ParameterFile back = readParameterFile(path);
  ASSERT_TRUE(back.parameters.has_value()) << back.error.toStdString();
  EXPECT_EQ(back.parameters->bands, 4);
  EXPECT_EQ(back.parameters->gains, p.gains);
  EXPECT_EQ(back.parameters->curve, p.curve);
  EXPECT_EQ(back.parameters->edgeAmount, p.edgeAmount);
  EXPECT_EQ(back.parameters->noiseFloor, p.noiseFloor);
  EXPECT_EQ(back.parameters->detailLimit, p.detailLimit);
}

TEST(ParameterFile, UnsoundParametersAreNotWritten) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("unsound.par"));
  EnhanceParameters p;
  p.bands = 3;
  // Three bands with two gains is refused before any file is made, and the error names the path.
  p.gains = {1.0, 2.0};
  QString error;
  EXPECT_FALSE(writeParameterFile(path, p, &error));
  EXPECT_TRUE(error.contains(path));
  EXPECT_FALSE(QFile::exists(path));
  // A folder that does not exist.
  p.gains = {1.0, 2.0, 3.0};
  // Sound parameters into a folder that does not exist also fail, with the path in the error.
  const QString nowhere = dir.filePath(QStringLiteral("missing/level.par"));
  EXPECT_FALSE(writeParameterFile(nowhere, p, &error));
  EXPECT_TRUE(error.contains(nowhere));
}

TEST(ParameterFile, NonsenseIsRefusedWithTheFileAndTheFault) {
  // The "binary" text is given an explicit length of 12 so that the NUL byte and what follows stay
  // in the file. "bands 0 alone" has no gains yet expects the range fault, and "nan" and "0,5" are
  // refused even though some number parsers accept them.
  const BadFile cases[] = {
      {"empty", "", "no parameters"},
      {"only comments", "# nothing here\n\n", "no parameters"},
      {"binary", QByteArray("bands = 2\0\x01\x02", 12), "not text"},
      {"no equals sign", "bands 3\ngains = 1 1 1\n", "line 1"},
      {"unknown key", "bands = 1\ngains = 1\nsharpen = 2\n", "unknown key \"sharpen\""},
      {"repeated key", "bands = 1\nbands = 1\ngains = 1\n", "repeats"},
      {"empty value", "bands =\ngains = 1\n", "no value"},
      {"bands not a number", "bands = six\ngains = 1\n", "\"six\""},
      {"bands fractional", "bands = 2.5\ngains = 1 1\n", "\"2.5\""},
      {"no bands", "gains = 1 2\n", "\"bands\""},
      {"bands 0 alone", "bands = 0\n", "outside 1 .. 10"},
      {"bands 11", "bands = 11\ngains = 1 1 1 1 1 1 1 1 1 1 1\n", "outside 1 .. 10"},
      {"no gains", "bands = 2\ncurve = 0.5\n", "\"gains\""},
      {"too few gains", "bands = 3\ngains = 1 2\n", "2 gains are given for 3 bands"},
      {"too many gains", "bands = 1\ngains = 1 2\n", "2 gains are given for 1 bands"},
      {"gain not a number", "bands = 2\ngains = 1 x\n", "gain \"x\""},
      {"gain not finite", "bands = 1\ngains = inf\n", "gain \"inf\""},
      {"negative gain", "bands = 1\ngains = -1\n", "outside 0 .. 8"},
      {"huge gain", "bands = 1\ngains = 80\n", "outside 0 .. 8"},
      {"curve not a number", "bands = 1\ngains = 1\ncurve = steep\n", "\"steep\""},
      {"curve nan", "bands = 1\ngains = 1\ncurve = nan\n", "\"nan\""},
      {"curve too small", "bands = 1\ngains = 1\ncurve = 0\n", "outside 0.1 .. 1"},
      {"curve above one", "bands = 1\ngains = 1\ncurve = 1.2\n", "outside 0.1 .. 1"},
      {"edge negative", "bands = 1\ngains = 1\nedge = -0.5\n", "outside 0 .. 4"},
      {"comma decimal", "bands = 1\ngains = 1\nedge = 0,5\n", "\"0,5\""},
      {"noise too large", "bands = 1\ngains = 1\nnoise = 0.5\n", "outside 0 .. 0.2"},
      {"detail zero", "bands = 1\ngains = 1\ndetail = 0\n", "outside 0.001 .. 0.5"},
  };
  QTemporaryDir dir;
  for (const BadFile &c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = writeFile(dir, c.text);
    const ParameterFile file = readParameterFile(path);
    EXPECT_FALSE(file.parameters.has_value());
    // The error must name the file and contain the fault fragment, and no parameters may be
    // returned.
    EXPECT_TRUE(file.error.contains(path)) << file.error.toStdString();
    EXPECT_TRUE(file.error.contains(QString::fromUtf8(c.fault))) << file.error.toStdString();
  }
}

TEST(ParameterFile, MissingFileOrFolderIsRefused) {
  QTemporaryDir dir;
  // A missing file, the folder itself and an empty path must all be reported as not existing.
  for (const QString &path : {dir.filePath(QStringLiteral("absent.gop")), dir.path(), QString()}) {
    SCOPED_TRACE(path.toStdString());
    const ParameterFile file = readParameterFile(path);
    EXPECT_FALSE(file.parameters.has_value());
    EXPECT_TRUE(file.error.contains(QStringLiteral("does not exist"))) << file.error.toStdString();
  }
}

TEST(ParameterFile, RangeErrorsAreWholeSentencesWithLineKeyValueAndBounds) {
  const struct {
    QByteArray text;
    const char *sentence; ///< after the file's name
  } cases[] = {
      {"bands = 11\n", "line 1: bands = 11 is outside 1 .. 10."},
      {"bands = 2\ngains = 1 9\n", "line 2: gain 9 is outside 0 .. 8."},
      {"bands = 1\ngains = 1\n\nDetail = 0.0009\n",
       "line 4: detail = 0.0009 is outside 0.001 .. 0.5."},
      {"bands = 1\ngains = 1\nnoise = 0.25\n", "line 3: noise = 0.25 is outside 0 .. 0.2."},
  };
  QTemporaryDir dir;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.sentence);
    const QString path = writeFile(dir, c.text);
    // The whole error must match: the fixed prefix with the quoted path, then the sentence ending
    // in a full stop.
    EXPECT_EQ(readParameterFile(path).error.toStdString(),
              QStringLiteral("Enhancement parameter file \"%1\": %2")
                  .arg(path, QString::fromUtf8(c.sentence))
                  .toStdString());
  }
}
