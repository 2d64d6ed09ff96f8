#include "dicom/CharacterSet.h"

#include <QByteArray>
#include <QMutex>
#include <QStringList>
#include <QtDebug>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <map>
#include <optional>
#include <string>

namespace quendril::dicom {

namespace {

constexpr char kEsc = '\x1b';
constexpr char16_t kReplacement = u'\uFFFD';

/// A character set that can stand in G0 (bytes 21-7E) or G1 (bytes A1-FE).
enum class Set {
  None,
  Ascii,    ///< ISO IR 6
  Romaji,   ///< ISO IR 14, JIS X 0201 Roman
  Katakana, ///< ISO IR 13, JIS X 0201 Katakana (G1)
  JisX0208, ///< ISO IR 87, two bytes
  JisX0212, ///< ISO IR 159, two bytes
  KsX1001,  ///< ISO IR 149, two bytes (G1)
  Gb2312,   ///< ISO IR 58, two bytes (G1)
  Iso8859,  ///< the upper half of an ISO 8859 set or TIS 620 (G1), see `iconvName`
};

struct Designation {
  Set set = Set::None;
  const char *iconvName = nullptr; ///< for Set::Iso8859
};

struct State {
  Designation g0{Set::Ascii};
  Designation g1{};
};

/// The ISO 8859 family and Thai by their DICOM number and their escape's last byte.
struct SingleByteSet {
  const char *number;
  char finalByte;
  const char *iconvName;
};
constexpr SingleByteSet kSingleByteSets[] = {
    {"100", 'A', "ISO-8859-1"},  {"101", 'B', "ISO-8859-2"}, {"109", 'C', "ISO-8859-3"},
    {"110", 'D', "ISO-8859-4"},  {"144", 'L', "ISO-8859-5"}, {"127", 'G', "ISO-8859-6"},
    {"126", 'F', "ISO-8859-7"},  {"138", 'H', "ISO-8859-8"}, {"148", 'M', "ISO-8859-9"},
    {"203", 'b', "ISO-8859-15"}, {"166", 'T', "TIS-620"}};

/// The initial state a term sets up; none for a term that is not known.
std::optional<State> initialState(const QString &term) {
  QString number = term;
  if (number.isEmpty())
    return State{};
  if (number.startsWith(QLatin1String("ISO 2022 IR ")))
    number = number.mid(12);
  else if (number.startsWith(QLatin1String("ISO_IR ")))
    number = number.mid(7);
  else
    return std::nullopt;
  State s;
  if (number == QLatin1String("6"))
    return s;
  if (number == QLatin1String("13")) {
    s.g0 = {Set::Romaji};
    s.g1 = {Set::Katakana};
    return s;
  }
  if (number == QLatin1String("87"))
    return State{{Set::JisX0208}, {}};
  if (number == QLatin1String("159"))
    return State{{Set::JisX0212}, {}};
  if (number == QLatin1String("149"))
    return State{{Set::Ascii}, {Set::KsX1001}};
  if (number == QLatin1String("58"))
    return State{{Set::Ascii}, {Set::Gb2312}};
  for (const SingleByteSet &single : kSingleByteSets)
    if (number == QLatin1String(single.number))
      return State{{Set::Ascii}, {Set::Iso8859, single.iconvName}};
  return std::nullopt;
}

/// iconv descriptors by set name, opened once per decoded value.
class Converters {
public:
  Converters() = default;
  Converters(const Converters &) = delete;
  Converters &operator=(const Converters &) = delete;
  ~Converters() {
    for (const auto &[name, cd] : open_)
      iconv_close(cd);
  }

  /// `bytes` from `from` to UTF-16; none when iconv has no such set or the bytes are
  /// not text in it.
  std::optional<QString> convert(const char *from, const QByteArray &bytes) {
    auto it = open_.find(from);
    if (it == open_.end()) {
      iconv_t cd = iconv_open("UTF-16LE", from);
      if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
      it = open_.emplace(from, cd).first;
    }
    iconv_t cd = it->second;
    iconv(cd, nullptr, nullptr, nullptr, nullptr); // back to the initial state
    QByteArray out(bytes.size() * 4 + 8, '\0');
    char *in = const_cast<char *>(bytes.constData());
    size_t inLeft = static_cast<size_t>(bytes.size());
    char *target = out.data();
    size_t outLeft = static_cast<size_t>(out.size());
    const size_t done = iconv(cd, &in, &inLeft, &target, &outLeft);
    const bool flushed = iconv(cd, nullptr, nullptr, &target, &outLeft) != static_cast<size_t>(-1);
    if (done == static_cast<size_t>(-1) || inLeft != 0 || !flushed)
      return std::nullopt;
    const qsizetype produced = out.size() - static_cast<qsizetype>(outLeft);
    return QString(reinterpret_cast<const QChar *>(out.constData()), produced / 2);
  }

private:
  std::map<std::string, iconv_t> open_;
};

class Decoder {
public:
  Decoder(State initial, bool personName)
      : initial_(initial), state_(initial), personName_(personName) {}

  DecodedText run(QByteArrayView bytes) {
    for (qsizetype i = 0; i < bytes.size();) {
      const auto c = static_cast<unsigned char>(bytes[i]);
      if (c == static_cast<unsigned char>(kEsc)) {
        i = escape(bytes, i);
        continue;
      }
      if (isDelimiter(c)) {
        // Every value, line and (in names) component group starts in the first set.
        state_ = initial_;
        text_.append(QChar(c));
        ++i;
        continue;
      }
      const Designation &d = c < 0x80 ? state_.g0 : state_.g1;
      i = decodeOne(bytes, i, d);
    }
    return {text_, problem_};
  }

private:
  bool isDelimiter(unsigned char c) const {
    return c == '\\' || c == '\r' || c == '\n' || c == '\f' || c == '\t' ||
           (personName_ && (c == '^' || c == '='));
  }

  void note(const QString &problem) {
    if (problem_.isEmpty())
      problem_ = problem;
  }

  void undecodable(unsigned char c) {
    note(QStringLiteral("byte %1 is no character of its set").arg(c, 2, 16, QLatin1Char('0')));
    text_.append(QChar(kReplacement));
  }

  /// Reads one escape sequence at `i` and designates its set.
  qsizetype escape(QByteArrayView b, qsizetype i) {
    const QByteArray rest = b.sliced(i + 1, std::min<qsizetype>(3, b.size() - i - 1)).toByteArray();
    const auto designate = [&](int length, Designation &g, Designation d) {
      g = d;
      return i + 1 + length;
    };
    if (rest.startsWith("(B"))
      return designate(2, state_.g0, {Set::Ascii});
    if (rest.startsWith("(J"))
      return designate(2, state_.g0, {Set::Romaji});
    if (rest.startsWith(")I"))
      return designate(2, state_.g1, {Set::Katakana});
    if (rest.startsWith("$B") || rest.startsWith("$@"))
      return designate(2, state_.g0, {Set::JisX0208});
    if (rest.startsWith("$(D"))
      return designate(3, state_.g0, {Set::JisX0212});
    if (rest.startsWith("$)C"))
      return designate(3, state_.g1, {Set::KsX1001});
    if (rest.startsWith("$)A"))
      return designate(3, state_.g1, {Set::Gb2312});
    if (rest.size() >= 2 && rest[0] == '-')
      for (const SingleByteSet &single : kSingleByteSets)
        if (rest[1] == single.finalByte)
          return designate(2, state_.g1, {Set::Iso8859, single.iconvName});
    note(
        QStringLiteral("unknown escape sequence ESC %1").arg(QString::fromLatin1(rest.toHex(' '))));
    text_.append(QChar(kReplacement));
    return i + 1;
  }

  /// Decodes the character at `i` in set `d`; returns the index after it.
  qsizetype decodeOne(QByteArrayView b, qsizetype i, const Designation &d) {
    const auto c = static_cast<unsigned char>(b[i]);
    switch (d.set) {
    case Set::Ascii:
      if (c < 0x80) {
        text_.append(QChar(c));
        return i + 1;
      }
      break;
    case Set::Romaji:
      text_.append(c == 0x5C ? QChar(0x00A5) : c == 0x7E ? QChar(0x203E) : QChar(c));
      return i + 1;
    case Set::Katakana:
      if (c >= 0xA1 && c <= 0xDF) {
        text_.append(QChar(0xFF61 + (c - 0xA1)));
        return i + 1;
      }
      break;
    case Set::Iso8859:
      if (c >= 0xA0 && std::strcmp(d.iconvName, "ISO-8859-1") == 0) {
        text_.append(QChar(c)); // Latin-1 is the first 256 code points
        return i + 1;
      }
      if (const auto s = converters_.convert(d.iconvName, QByteArray(1, static_cast<char>(c)))) {
        text_.append(*s);
        return i + 1;
      }
      break;
    case Set::JisX0208:
    case Set::JisX0212:
    case Set::KsX1001:
    case Set::Gb2312: {
      if (i + 1 >= b.size())
        break;
      // Two-byte sets are read through their EUC form: both bytes with the top bit
      // set, JIS X 0212 behind its single shift 3.
      QByteArray pair;
      if (d.set == Set::JisX0212)
        pair.append('\x8f');
      pair.append(static_cast<char>(b[i] | 0x80));
      pair.append(static_cast<char>(b[i + 1] | 0x80));
      const bool sameHalf = (static_cast<unsigned char>(b[i + 1]) >= 0x80) == (c >= 0x80);
      const char *from = d.set == Set::KsX1001  ? "EUC-KR"
                         : d.set == Set::Gb2312 ? "EUC-CN"
                                                : "EUC-JP";
      if (sameHalf && c != 0x20 && c != 0xA0) {
        if (const auto s = converters_.convert(from, pair)) {
          text_.append(*s);
          return i + 2;
        }
      }
      break;
    }
    case Set::None:
      break;
    }
    // ASCII bytes in the lower half always read as themselves when no G0 set covers
    // them (a space after a two-byte set, for instance).
    if (c == 0x20) {
      text_.append(QChar(c));
      return i + 1;
    }
    undecodable(c);
    return i + 1;
  }

  const State initial_;
  State state_;
  const bool personName_;
  Converters converters_;
  QString text_;
  QString problem_;
};

bool isAscii(QByteArrayView bytes) {
  for (char c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80 || c == kEsc)
      return false;
  return true;
}

/// Decodes bytes of a multi-byte set without code extensions as a whole: their second
/// bytes may look like "\" and must not be cut apart.
DecodedText wholeValue(const char *from, QByteArrayView bytes) {
  Converters converters;
  if (const auto s = converters.convert(from, bytes.toByteArray()))
    return {*s, {}};
  // Byte by byte keeps the readable part and marks what is not.
  QString text;
  for (char c : bytes)
    text.append(static_cast<unsigned char>(c) < 0x80 ? QChar(c) : QChar(kReplacement));
  return {text, QStringLiteral("bytes that are not %1 text").arg(QLatin1String(from))};
}

QMutex handlerMutex;
TextProblemHandler &handler() {
  static TextProblemHandler h;
  return h;
}

} // namespace

DecodedText decodeDicomText(QByteArrayView bytes, const QString &specificCharacterSet,
                            bool personName) {
  if (isAscii(bytes))
    return {QString::fromLatin1(bytes), {}};
  QStringList terms = specificCharacterSet.split(QLatin1Char('\\'));
  for (QString &term : terms)
    term = term.trimmed().toUpper();
  while (terms.size() > 1 && terms.last().isEmpty())
    terms.removeLast();
  const QString first = terms.value(0);

  // Without a declared set: UTF-8 when the bytes are UTF-8, else Latin-1, the two
  // encodings such files carry.
  const bool undeclared =
      terms.size() == 1 && (first.isEmpty() || first == QLatin1String("ISO_IR 6"));
  if (undeclared || (terms.size() == 1 && first == QLatin1String("ISO_IR 192"))) {
    if (bytes.isValidUtf8())
      return {QString::fromUtf8(bytes), {}};
    if (undeclared)
      return {QString::fromLatin1(bytes), {}};
    // Old writers put Latin-1 under ISO_IR 192; shown as such, and told.
    return {QString::fromLatin1(bytes),
            QStringLiteral("ISO_IR 192 text that is not UTF-8, read as Latin-1")};
  }
  if (terms.size() == 1 && first == QLatin1String("GB18030"))
    return wholeValue("GB18030", bytes);
  if (terms.size() == 1 && first == QLatin1String("GBK"))
    return wholeValue("GBK", bytes);

  // One set without code extensions, or ISO 2022 with escapes between the named sets.
  const auto initial = initialState(first);
  QString unknown = initial ? QString() : first;
  for (const QString &term : terms.mid(1))
    if (!initialState(term))
      unknown = term;
  if (!initial) {
    Decoder ascii(State{}, personName);
    DecodedText d = ascii.run(bytes);
    d.problem = QStringLiteral("unknown character set \"%1\"").arg(unknown);
    return d;
  }
  Decoder decoder(*initial, personName);
  DecodedText d = decoder.run(bytes);
  if (d.problem.isEmpty() && !unknown.isEmpty())
    d.problem = QStringLiteral("unknown character set \"%1\"").arg(unknown);
  if (!d.problem.isEmpty())
    d.problem = QStringLiteral("%1 under \"%2\"").arg(d.problem, specificCharacterSet);
  return d;
}

void setTextProblemHandler(TextProblemHandler h) {
  QMutexLocker lock(&handlerMutex);
  handler() = std::move(h);
}

void reportTextProblem(const QString &problem) {
  TextProblemHandler h;
  {
    QMutexLocker lock(&handlerMutex);
    h = handler();
  }
  if (h)
    h(problem);
  else
    qWarning().noquote() << problem;
}

} // namespace quendril::dicom
