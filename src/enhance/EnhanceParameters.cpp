// The text format of the enhancement parameter files (".par" for the processing
// dialog, ".gop" for the edge program):
//
//   # comment lines and blank lines are ignored
//   bands = 6                          pyramid bands, 1 .. 10
//   gains = 2.2 1.9 1.6 1.3 1.0 0.7    one gain per band, finest first, 0 .. 8
//   curve = 0.7                        exponent of the gain curve, 0.1 .. 1 (1: nothing raised)
//   edge  = 0.4                        final edge step, 0 .. 4
//   noise = 0.002                      noise floor as a fraction of full range, 0 .. 0.2
//   detail = 0.05                      detail above this fraction is not raised, 0.001 .. 0.5
//
// `bands` and `gains` are required; the others keep their defaults when absent.
// Numbers use "." as decimal separator whatever the locale.
#include "enhance/EnhanceParameters.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QTextStream>
#include <cmath>

namespace quendril::enhance {

namespace {

constexpr int kMaxBands = 10;
constexpr double kMaxGain = 8.0;
constexpr double kMinCurve = 0.1, kMaxCurve = 1.0;
constexpr double kMaxEdge = 4.0;
constexpr double kMaxNoise = 0.2;
constexpr double kMinDetail = 0.001, kMaxDetail = 0.5;
constexpr qint64 kMaxFileBytes = 64 * 1024; // a parameter file is a few lines

bool parseNumber(const QString &text, double &value) {
  bool ok = false;
  const double v = text.trimmed().toDouble(&ok); // QString::toDouble is locale-independent
  if (!ok || !std::isfinite(v))
    return false;
  value = v;
  return true;
}

QString numberText(double value) {
  return QString::number(value, 'g', 6);
}

} // namespace

ParameterFile readParameterFile(const QString &path) {
  ParameterFile result;
  const auto fail = [&](const QString &what) {
    result.parameters.reset();
    result.error = QStringLiteral("Enhancement parameter file \"%1\": %2.").arg(path, what);
    return result;
  };

  QFile file(path);
  if (path.isEmpty() || !QFileInfo(path).isFile())
    return fail(QStringLiteral("the file does not exist"));
  if (file.size() > kMaxFileBytes)
    return fail(QStringLiteral("the file is too large to be a parameter file"));
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
    return fail(QStringLiteral("the file cannot be read (%1)").arg(file.errorString()));
  const QByteArray bytes = file.readAll();
  if (bytes.contains('\0'))
    return fail(QStringLiteral("the file is not text"));

  EnhanceParameters p;
  QSet<QString> seen;
  int bands = -1;
  std::vector<double> gains;
  bool haveGains = false;

  const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
  for (int i = 0; i < lines.size(); ++i) {
    const QString line = lines[i].trimmed();
    const int lineNo = i + 1;
    if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
      continue;
    const int eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
      return fail(QStringLiteral("line %1 is not of the form \"key = value\"").arg(lineNo));
    const QString key = line.left(eq).trimmed().toLower();
    const QString value = line.mid(eq + 1).trimmed();
    if (seen.contains(key))
      return fail(QStringLiteral("line %1 repeats the key \"%2\"").arg(lineNo).arg(key));
    seen.insert(key);
    if (value.isEmpty())
      return fail(QStringLiteral("line %1 gives no value for \"%2\"").arg(lineNo).arg(key));

    const auto badNumber = [&]() {
      return fail(QStringLiteral("line %1: \"%2\" is not a number").arg(lineNo).arg(value));
    };
    const auto outOfRange = [&](double low, double high) {
      return fail(QStringLiteral("line %1: %2 = %3 is outside %4 .. %5")
                      .arg(lineNo)
                      .arg(key, value, numberText(low), numberText(high)));
    };

    if (key == QLatin1String("bands")) {
      bool ok = false;
      const int n = value.toInt(&ok);
      if (!ok)
        return fail(QStringLiteral("line %1: \"%2\" is not a whole number of bands")
                        .arg(lineNo)
                        .arg(value));
      if (n < 1 || n > kMaxBands)
        return outOfRange(1, kMaxBands);
      bands = n;
    } else if (key == QLatin1String("gains")) {
      static const QRegularExpression separators(QStringLiteral("[\\s,;]+"));
      const QStringList parts = value.split(separators, Qt::SkipEmptyParts);
      gains.clear();
      for (const QString &part : parts) {
        double g = 0;
        if (!parseNumber(part, g))
          return fail(QStringLiteral("line %1: gain \"%2\" is not a number").arg(lineNo).arg(part));
        if (g < 0 || g > kMaxGain)
          return fail(QStringLiteral("line %1: gain %2 is outside 0 .. %3")
                          .arg(lineNo)
                          .arg(part, numberText(kMaxGain)));
        gains.push_back(g);
      }
      haveGains = true;
    } else if (key == QLatin1String("curve")) {
      if (!parseNumber(value, p.curve))
        return badNumber();
      if (p.curve < kMinCurve || p.curve > kMaxCurve)
        return outOfRange(kMinCurve, kMaxCurve);
    } else if (key == QLatin1String("edge")) {
      if (!parseNumber(value, p.edgeAmount))
        return badNumber();
      if (p.edgeAmount < 0 || p.edgeAmount > kMaxEdge)
        return outOfRange(0, kMaxEdge);
    } else if (key == QLatin1String("noise")) {
      if (!parseNumber(value, p.noiseFloor))
        return badNumber();
      if (p.noiseFloor < 0 || p.noiseFloor > kMaxNoise)
        return outOfRange(0, kMaxNoise);
    } else if (key == QLatin1String("detail")) {
      if (!parseNumber(value, p.detailLimit))
        return badNumber();
      if (p.detailLimit < kMinDetail || p.detailLimit > kMaxDetail)
        return outOfRange(kMinDetail, kMaxDetail);
    } else {
      return fail(QStringLiteral("line %1 has the unknown key \"%2\"").arg(lineNo).arg(key));
    }
  }

  if (seen.isEmpty())
    return fail(QStringLiteral("the file holds no parameters"));
  if (bands < 0)
    return fail(QStringLiteral("the number of bands (\"bands\") is missing"));
  if (!haveGains)
    return fail(QStringLiteral("the band gains (\"gains\") are missing"));
  if (static_cast<int>(gains.size()) != bands)
    return fail(QStringLiteral("%1 gains are given for %2 bands").arg(gains.size()).arg(bands));

  p.bands = bands;
  p.gains = std::move(gains);
  result.parameters = std::move(p);
  result.error.clear();
  return result;
}

bool writeParameterFile(const QString &path, const EnhanceParameters &parameters, QString *error) {
  const auto fail = [&](const QString &what) {
    if (error)
      *error = QStringLiteral("Enhancement parameter file \"%1\": %2.").arg(path, what);
    return false;
  };
  if (parameters.bands < 1 || parameters.bands > kMaxBands ||
      static_cast<int>(parameters.gains.size()) != parameters.bands)
    return fail(QStringLiteral("the parameters are not sound (bands and gains do not agree)"));

  QStringList gainTexts;
  for (double g : parameters.gains)
    gainTexts << numberText(g);

  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
    return fail(QStringLiteral("the file cannot be written (%1)").arg(file.errorString()));
  QTextStream out(&file);
  out << "# Multi-scale enhancement parameters; band gains finest first\n";
  out << "bands = " << parameters.bands << '\n';
  out << "gains = " << gainTexts.join(QLatin1Char(' ')) << '\n';
  out << "curve = " << numberText(parameters.curve) << '\n';
  out << "edge = " << numberText(parameters.edgeAmount) << '\n';
  out << "noise = " << numberText(parameters.noiseFloor) << '\n';
  out << "detail = " << numberText(parameters.detailLimit) << '\n';
  out.flush();
  if (!file.commit())
    return fail(QStringLiteral("the file cannot be written (%1)").arg(file.errorString()));
  if (error)
    error->clear();
  return true;
}

} // namespace quendril::enhance
