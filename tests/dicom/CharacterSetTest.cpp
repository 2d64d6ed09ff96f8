// Names in the character sets of DICOM's own examples (PS3.5 Annexes H, I, J and K),
// built from their bytes.
#include "dicom/CharacterSet.h"
#include "dicom/DicomObject.h"
#include "dicom/PersonName.h"

#include "dicom/DicomTestFiles.h"
#include "support/TempStation.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace quendril::dicom;
using namespace quendril::imaging;
using namespace quendril::test;

namespace {

// Tags as (group, element) pairs: the patient name read back in every case, the institution name
// used only to add a new non-ASCII value, and the character set attribute that nameFile fills from
// each case.
constexpr Tag kPatientName{0x0010, 0x0010}, kInstitution{0x0008, 0x0080};
constexpr Tag kCharset{0x0008, 0x0005};

// ISO 2022 escape sequences spliced between raw character bytes. The ones with ')' designate a set
// into G1, so the Korean and GB2312 cases follow them with bytes that have the high bit set. The
// others switch G0, and the cases switch back with kToAscii or kToRomaji.
const QByteArray kToJis("\x1b$B"), kToAscii("\x1b(B"), kToRomaji("\x1b(J");
const QByteArray kToKorean("\x1b$)C"), kToGb2312("\x1b$)A"), kToJisX0212("\x1b$(D");

// charset is written verbatim into (0008,0005). A leading backslash leaves the first value empty,
// so the default repertoire stays first and the named set only comes in by escape. last and first
// are the parts expected from personNameOf.
struct NameCase {
  const char *what;
  const char *charset;
  QByteArray bytes;
  const char *expected; ///< UTF-8
  const char *last;
  const char *first;
};

// In the 'ideographic group only' case the alphabetic group is empty, so last and first come from
// the ideographic group. The GB18030, GBK and IR 58 cases keep an empty trailing group as a final
// '='.
const std::vector<NameCase> kNames{
    {"Japanese, ISO 2022 IR 87 (H.3.1)", "\\ISO 2022 IR 87",
     "Yamada^Tarou=" + kToJis + "\x3b\x33\x45\x44" + kToAscii + "^" + kToJis + "\x42\x40\x4f\x3a" +
         kToAscii + "=" + kToJis + "\x24\x64\x24\x5e\x24\x40" + kToAscii + "^" + kToJis +
         "\x24\x3f\x24\x6d\x24\x26" + kToAscii,
     "Yamada^Tarou=山田^太郎=やまだ^たろう", "Yamada", "Tarou"},
    {"Japanese, ISO 2022 IR 13 with IR 87 (H.3.2)", "ISO 2022 IR 13\\ISO 2022 IR 87",
     "\xd4\xcf\xc0\xde^\xc0\xdb\xb3=" + kToJis + "\x3b\x33\x45\x44" + kToRomaji + "^" + kToJis +
         "\x42\x40\x4f\x3a" + kToRomaji + "=" + kToJis + "\x24\x64\x24\x5e\x24\x40" + kToRomaji +
         "^" + kToJis + "\x24\x3f\x24\x6d\x24\x26" + kToRomaji,
     "ﾔﾏﾀﾞ^ﾀﾛｳ=山田^太郎=やまだ^たろう", "ﾔﾏﾀﾞ", "ﾀﾛｳ"},
    {"Japanese, JIS X 0212 (ISO 2022 IR 159)", "\\ISO 2022 IR 159",
     "Kou^Ichi=" + kToJisX0212 + "\x30\x21" + kToAscii + "^" + kToJis + "\x42\x40" + kToAscii,
     "Kou^Ichi=丂^太", "Kou", "Ichi"},
    {"Korean, ISO 2022 IR 149 (I.2)", "\\ISO 2022 IR 149",
     "Hong^Gildong=" + kToKorean + "\xfb\xf3^" + kToKorean + "\xd1\xce\xd4\xd7=" + kToKorean +
         "\xc8\xab^" + kToKorean + "\xb1\xe6\xb5\xbf",
     "Hong^Gildong=洪^吉洞=홍^길동", "Hong", "Gildong"},
    {"Chinese, GB18030 (J.3)", "GB18030",
     "Wang^XiaoDong=\xcd\xf5^\xd0\xa1\xb6\xab=", "Wang^XiaoDong=王^小东=", "Wang", "XiaoDong"},
    {"Chinese, GBK beyond GB2312", "GBK", "Wang^Kun=\xcd\xf5^\x88\xd2=", "Wang^Kun=王^堃=", "Wang",
     "Kun"},
    {"Chinese, ISO 2022 IR 58 (K.2)", "\\ISO 2022 IR 58",
     "Zhang^XiaoDong=" + kToGb2312 + "\xd5\xc5^" + kToGb2312 + "\xd0\xa1\xb6\xab=",
     "Zhang^XiaoDong=张^小东=", "Zhang", "XiaoDong"},
    {"Latin-1 with Japanese, ISO 2022 IR 100 and IR 87", "ISO 2022 IR 100\\ISO 2022 IR 87",
     "M\xfcller^J\xf6rg=" + kToJis + "\x3b\x33\x45\x44" + kToAscii, "Müller^Jörg=山田", "Müller",
     "Jörg"},
    {"ideographic group only", "\\ISO 2022 IR 87",
     "=" + kToJis + "\x3b\x33\x45\x44" + kToAscii + "^" + kToJis + "\x42\x40\x4f\x3a" + kToAscii,
     "=山田^太郎", "山田", "太郎"},
    {"Greek, ISO_IR 126", "ISO_IR 126",
     "\xc4\xe9\xef\xed\xf5\xf3\xe9\xef\xf2^\xc3\xe9\xfe\xf1\xe3\xef\xf2", "Διονυσιος^Γιώργος",
     "Διονυσιος", "Γιώργος"},
    {"Cyrillic, ISO_IR 144", "ISO_IR 144", "\xbb\xd5\xdd\xd8\xdd^\xb2\xdb\xd0\xd4\xd8\xdc\xd8\xe0",
     "Ленин^Владимир", "Ленин", "Владимир"},
};

// Decodes a UTF-8 literal, such as a case's charset or expected text, into a QString.
QString utf8(const char *text) {
  return QString::fromUtf8(text);
}

// Builds a minimal explicit little endian file with only the character set, SOP class and instance
// UIDs and the patient name, in ascending tag order. UID values are padded with NUL, the others
// with padded's default.
QByteArray nameFile(const char *charset, const QByteArray &name) {
  return explicitLittleFile({{0x0008, 0x0005, "CS", padded(charset)},
                             {0x0008, 0x0016, "UI", padded("1.2.840.10008.5.1.4.1.1.7", '\0')},
                             {0x0008, 0x0018, "UI", padded("2.25.555", '\0')},
                             {0x0010, 0x0010, "PN", padded(name)}});
}

/// Collects the problems the toolkit reports while a test runs.
struct Problems {
  QStringList seen;
  // The handler captures this, so a Problems must outlive any decoding it observes.
  Problems() {
    setTextProblemHandler([this](const QString &p) { seen << p; });
  }
  // Removes the handler, so nothing calls into this object's list after it is gone.
  ~Problems() { setTextProblemHandler({}); }
};

} // namespace

// Each case goes through a written and re-read file, so the path from (0008,0005) to patientName
// and personNameOf is covered. The same file names are overwritten on every pass.
TEST(CharacterSet, NamesOfTheStandardsExamplesDecodeAndKeepTheirGroups) {
  TempStation st(false);
  Problems problems;
  for (const NameCase &c : kNames) {
    SCOPED_TRACE(c.what);
    const QString file = st.write("name.dcm", nameFile(c.charset, c.bytes));
    DicomObject o = DicomObject::read(file);
    EXPECT_EQ(o.patientName().toStdString(), c.expected);
    const PersonName name = personNameOf(o, kPatientName);
    EXPECT_EQ(name.last.toStdString(), c.last);
    EXPECT_EQ(name.first.toStdString(), c.first);

    // A new non-ASCII value moves the whole object to UTF-8: the name is carried over
    // with all its groups, not its escape bytes.
    o.setText(kInstitution, utf8("Klinik Süd"));
    // Writing after the switch must re-encode a name that was read with escapes. The checks below
    // show ISO_IR 192, unchanged text and no ESC byte anywhere in the raw file.
    o.write(st.path("utf8.dcm"));
    const DicomObject back = DicomObject::read(st.path("utf8.dcm"));
    EXPECT_EQ(back.text(kCharset).toStdString(), "ISO_IR 192");
    EXPECT_EQ(back.patientName().toStdString(), c.expected);
    EXPECT_FALSE(st.read("utf8.dcm").contains('\x1b'));
  }
  // Checked once after all cases: a problem reported in any case fails the test, and the messages
  // are printed.
  EXPECT_TRUE(problems.seen.isEmpty()) << problems.seen.join('\n').toStdString();
}

// Each case switches sets and never switches back before a value delimiter '\\', a CR LF or a name
// group '='. The text after it must still decode in the first set of charset.
TEST(CharacterSet, EveryValueLineAndNameGroupStartsInTheFirstSet) {
  Problems problems;
  struct Case {
    const char *what;
    const char *charset;
    QByteArray bytes;
    bool personName;
    const char *expected;
  };
  // A writer that relies on the reset switches back to ASCII only implicitly.
  const std::vector<Case> cases{
      {"values", "\\ISO 2022 IR 87", kToJis + "\x3b\x33" + "\\A" + kToJis + "\x45\x44", false,
       "山\\A田"},
      {"lines", "\\ISO 2022 IR 87", kToJis + "\x3b\x33\r\nAB", false, "山\r\nAB"},
      {"name groups", "\\ISO 2022 IR 87", kToJis + "\x3b\x33" + "=Tarou^Y", true, "山=Tarou^Y"},
      {"korean after a value", "\\ISO 2022 IR 149", kToKorean + "\xc8\xab\\\xc8\xab", false,
       "홍\\\xef\xbf\xbd\xef\xbf\xbd"},
      {"backslash inside GB18030", "GB18030", "\x81\x5c\\A", false, "乗\\A"},
  };
  // In 'korean after a value' no new designation precedes the second value, so each of its bytes
  // becomes U+FFFD (UTF-8 EF BF BD). In 'backslash inside GB18030' the 0x5c byte is the second
  // byte of a two-byte character and must not split the value.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(decodeDicomText(c.bytes, utf8(c.charset), c.personName).text.toStdString(),
              c.expected);
  }
  // The Korean set is not designated again after the "\": its bytes are reported.
  EXPECT_EQ(problems.seen.size(), 0); // decodeDicomText itself only returns its problem
  // The same Korean bytes that decode to replacement characters above also come back with a
  // non-empty problem text.
  EXPECT_FALSE(decodeDicomText(cases[3].bytes, "\\ISO 2022 IR 149", false).problem.isEmpty());
}

// A name that cannot be fully decoded must produce exactly one reported problem that names the
// reason and the tag. The decoded text begins with what could be decoded and U+FFFD where it could
// not.
TEST(CharacterSet, TextThatCannotBeDecodedIsReportedNeverGuessed) {
  TempStation st(false);
  Problems problems;
  struct Case {
    const char *what;
    const char *charset;
    QByteArray bytes;
    const char *expected;
    const char *problem;
  };
  const std::vector<Case> cases{
      {"unknown set", "ISO_IR 999", "Ab\xe9", "Ab\xef\xbf\xbd", "ISO_IR 999"},
      {"unknown escape", "\\ISO 2022 IR 87",
       "A\x1b$)Z"
       "B",
       "A", "escape"},
      {"no KS X 1001 character", "\\ISO 2022 IR 149", kToKorean + "\xff\xfe", "\xef\xbf\xbd",
       "byte ff"},
      {"not GB18030", "GB18030", "Wang\xff", "Wang\xef\xbf\xbd", "GB18030"},
      {"Latin-1 under ISO_IR 192", "ISO_IR 192", "M\xfcller", "Müller", "not UTF-8"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared per case, so the count of one belongs to this file alone.
    problems.seen.clear();
    const DicomObject o = DicomObject::read(st.write("bad.dcm", nameFile(c.charset, c.bytes)));
    // For 'Latin-1 under ISO_IR 192' the expected prefix is 'Müller': the invalid UTF-8 byte comes
    // out as its Latin-1 character and is still reported.
    EXPECT_TRUE(o.patientName().startsWith(utf8(c.expected))) << o.patientName().toStdString();
    // ASSERT, so that seen[0] below is never read from an empty list.
    ASSERT_EQ(problems.seen.size(), 1);
    EXPECT_TRUE(problems.seen[0].contains(c.problem)) << problems.seen[0].toStdString();
    EXPECT_TRUE(problems.seen[0].contains("(0010,0010)")) << problems.seen[0].toStdString();
  }
}

// Groups split on '=' and parts on '^'. All five parts come from the first group with any
// non-empty part. Spaces around parts are dropped, only the first of several '\\' values counts,
// and empty text or '==' gives five empty parts.
TEST(PersonName, PartsComeFromTheFirstGroupThatHasAny) {
  const std::vector<std::tuple<const char *, std::vector<const char *>>> cases{
      {"Doe^John^M^Dr^Jr", {"Doe", "John", "M", "Dr", "Jr"}},
      {"Doe", {"Doe", "", "", "", ""}},
      {" Doe ^ John ", {"Doe", "John", "", "", ""}},
      {"^^^^=山田^太郎", {"山田", "太郎", "", "", ""}},
      {"Yamada^Tarou=山田^太郎=やまだ^たろう", {"Yamada", "Tarou", "", "", ""}},
      {"Doe^Jane\\Roe^Richard", {"Doe", "Jane", "", "", ""}},
      {"", {"", "", "", "", ""}},
      {"==", {"", "", "", "", ""}},
  };
  for (const auto &[text, parts] : cases) {
    const PersonName n = parsePersonName(utf8(text));
    const std::vector<std::string> got{n.last.toStdString(), n.first.toStdString(),
                                       n.middle.toStdString(), n.prefix.toStdString(),
                                       n.suffix.toStdString()};
    EXPECT_EQ(got, std::vector<std::string>(parts.begin(), parts.end())) << text;
  }
}
