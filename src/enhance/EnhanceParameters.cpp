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
#include <optional>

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

/// The sentence a caller shows: the file and what is wrong with it.
QString fileError(const QString &path, const QString &what) {
  return QStringLiteral("Enhancement parameter file \"%1\": %2.").arg(path, what);
}

/// One "key = value" line of a parameter file.
struct ParameterLine {
  int number = 0; ///< from 1
  QString key;    ///< lower case
  QString value;
};

/// What the lines have given so far.
struct ReadState {
  EnhanceParameters parameters;
  int bands = -1; ///< -1 until "bands" is read
  std::vector<double> gains;
  bool haveGains = false;
};

struct ParameterKey;
/// Reads the value of one key into `state`; returns what is wrong with it, else nothing.
using KeyReader = std::optional<QString> (*)(const ParameterKey &, const ParameterLine &,
                                             ReadState &);

/// A key of the format with its reader and, for a plain number, its field and range.
struct ParameterKey {
  const char *name;
  KeyReader read;
  double EnhanceParameters::*field = nullptr;
  double lowest = 0;
  double highest = 0;
};

QString outOfRange(const ParameterLine &line, double lowest, double highest) {
  return QStringLiteral("line %1: %2 = %3 is outside %4 .. %5")
      .arg(line.number)
      .arg(line.key, line.value, numberText(lowest), numberText(highest));
}

/// "bands": a whole number of pyramid bands, 1 .. kMaxBands.
std::optional<QString> readBands(const ParameterKey &, const ParameterLine &line,
                                 ReadState &state) {
  bool ok = false;
  const int bands = line.value.toInt(&ok);
  if (!ok)
    return QStringLiteral("line %1: \"%2\" is not a whole number of bands")
        .arg(line.number)
        .arg(line.value);
  if (bands < 1 || bands > kMaxBands)
    return outOfRange(line, 1, kMaxBands);
  state.bands = bands;
  return std::nullopt;
}

/// "gains": one gain per band, 0 .. kMaxGain, separated by blanks, commas or semicolons.
std::optional<QString> readGains(const ParameterKey &, const ParameterLine &line,
                                 ReadState &state) {
  static const QRegularExpression separators(QStringLiteral("[\\s,;]+"));
  state.gains.clear();
  for (const QString &part : line.value.split(separators, Qt::SkipEmptyParts)) {
    double gain = 0;
    if (!parseNumber(part, gain))
      return QStringLiteral("line %1: gain \"%2\" is not a number").arg(line.number).arg(part);
    if (gain < 0 || gain > kMaxGain)
      return QStringLiteral("line %1: gain %2 is outside 0 .. %3")
          .arg(line.number)
          .arg(part, numberText(kMaxGain));
    state.gains.push_back(gain);
  }
  state.haveGains = true;
  return std::nullopt;
}

/// A number within the key's range, kept in the key's field of the parameters.
std::optional<QString> readBoundedNumber(const ParameterKey &key, const ParameterLine &line,
                                         ReadState &state) {
  double &field = state.parameters.*key.field;
  if (!parseNumber(line.value, field))
    return QStringLiteral("line %1: \"%2\" is not a number").arg(line.number).arg(line.value);
  if (field < key.lowest || field > key.highest)
    return outOfRange(line, key.lowest, key.highest);
  return std::nullopt;
}

const ParameterKey kKeys[] = {
    {"bands", readBands},
    {"gains", readGains},
    {"curve", readBoundedNumber, &EnhanceParameters::curve, kMinCurve, kMaxCurve},
    {"edge", readBoundedNumber, &EnhanceParameters::edgeAmount, 0, kMaxEdge},
    {"noise", readBoundedNumber, &EnhanceParameters::noiseFloor, 0, kMaxNoise},
    {"detail", readBoundedNumber, &EnhanceParameters::detailLimit, kMinDetail, kMaxDetail},
};

const ParameterKey *keyNamed(const QString &name) {
  for (const ParameterKey &key : kKeys)
    if (name == QLatin1String(key.name))
      return &key;
  return nullptr;
}

/// The bytes of a parameter file, or what keeps it from being read as one.
std::optional<QString> readTextFile(const QString &path, QByteArray &bytes) {
  QFile file(path);
  if (path.isEmpty() || !QFileInfo(path).isFile())
    return QStringLiteral("the file does not exist");
  if (file.size() > kMaxFileBytes)
    return QStringLiteral("the file is too large to be a parameter file");
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
    return QStringLiteral("the file cannot be read (%1)").arg(file.errorString());
  bytes = file.readAll();
  if (bytes.contains('\0'))
    return QStringLiteral("the file is not text");
  return std::nullopt;
}

/// Splits line `number` into key and value; says what is wrong with it otherwise.
std::optional<QString> splitLine(const QString &text, int number, ParameterLine &line) {
  const int eq = text.indexOf(QLatin1Char('='));
  if (eq < 0)
    return QStringLiteral("line %1 is not of the form \"key = value\"").arg(number);
  line.number = number;
  line.key = text.left(eq).trimmed().toLower();
  line.value = text.mid(eq + 1).trimmed();
  return std::nullopt;
}

/// Reads one "key = value" line into `state`: each key once, with a value, known.
std::optional<QString> readLine(const ParameterLine &line, QSet<QString> &seen, ReadState &state) {
  if (seen.contains(line.key))
    return QStringLiteral("line %1 repeats the key \"%2\"").arg(line.number).arg(line.key);
  seen.insert(line.key);
  if (line.value.isEmpty())
    return QStringLiteral("line %1 gives no value for \"%2\"").arg(line.number).arg(line.key);
  const ParameterKey *key = keyNamed(line.key);
  if (key == nullptr)
    return QStringLiteral("line %1 has the unknown key \"%2\"").arg(line.number).arg(line.key);
  return key->read(*key, line, state);
}

/// What the file as a whole lacks: any parameter, the bands, the gains, one gain per band.
std::optional<QString> checkComplete(const QSet<QString> &seen, const ReadState &state) {
  if (seen.isEmpty())
    return QStringLiteral("the file holds no parameters");
  if (state.bands < 0)
    return QStringLiteral("the number of bands (\"bands\") is missing");
  if (!state.haveGains)
    return QStringLiteral("the band gains (\"gains\") are missing");
  if (static_cast<int>(state.gains.size()) != state.bands)
    return QStringLiteral("%1 gains are given for %2 bands")
        .arg(state.gains.size())
        .arg(state.bands);
  return std::nullopt;
}

/// The parameters of the text of a file, or what is wrong with it.
std::optional<QString> readParameters(const QByteArray &bytes, EnhanceParameters &parameters) {
  ReadState state;
  QSet<QString> seen;
  const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
  for (int i = 0; i < lines.size(); ++i) {
    const QString text = lines[i].trimmed();
    if (text.isEmpty() || text.startsWith(QLatin1Char('#')))
      continue;
    ParameterLine line;
    if (auto error = splitLine(text, i + 1, line))
      return error;
    if (auto error = readLine(line, seen, state))
      return error;
  }
  if (auto error = checkComplete(seen, state))
    return error;
  parameters = std::move(state.parameters);
  parameters.bands = state.bands;
  parameters.gains = std::move(state.gains);
  return std::nullopt;
}

} // namespace

ParameterFile readParameterFile(const QString &path) {
  ParameterFile result;
  QByteArray bytes;
  EnhanceParameters parameters;
  std::optional<QString> error = readTextFile(path, bytes);
  if (!error)
    error = readParameters(bytes, parameters);
  if (error) {
    result.error = fileError(path, *error);
    return result;
  }
  result.parameters = std::move(parameters);
  return result;
}

bool writeParameterFile(const QString &path, const EnhanceParameters &parameters, QString *error) {
  const auto fail = [&](const QString &what) {
    if (error)
      *error = fileError(path, what);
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
