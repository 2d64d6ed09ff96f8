/*
 * Tests patient lookup at the patient level. It covers the rules that decide whether a query may
 * go out and which identifier it carries, real queries against a dcmqrscp archive filled through
 * storescu for each test, and failures that must throw DataError instead of yielding an empty
 * list. It also tests the form that lists matches and returns the double-clicked one. Input fields
 * run last name, patient ID, first name, birth date, sex, and result rows run patient ID, last
 * name, first name, birth date, sex.
 */
#include "dicomnet/PatientQuery.h"

#include "config/Settings.h"
#include "config/Twips.h"
#include "dicom/DicomObject.h"
#include "dicom/Tags.h"
#include "dicomnet/PatientQueryForm.h"
#include "dimse/FindUser.h"
#include "dimse/NetworkLimits.h"
#include "imaging/DataError.h"
#include "lang/Language.h"
#include "support/DicomPeer.h"
#include "support/TempStation.h"
#include "support/ToolRun.h"

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace quendril;
namespace tags = dicom::tags;

namespace {

// Used as the language for date parsing; under it "06.05.1970" becomes 19700506.
constexpr int kGerman = 0;

// Some single box needs three or more characters: "12", "Li" and "Al" are each too short even
// together, and sex alone is never enough, while a typed birth date suffices.
TEST(PatientQueryRules, MoreThanTwoCharactersInOneBoxAreNeeded) {
  const struct {
    PatientQueryInput in;
    bool allowed;
  } cases[] = {{{"", "12", "", "", "M"}, false},     {{"Li", "12", "Al", "", "F"}, false},
               {{"", "", "", "", "M"}, false},       {{"Lin", "", "", "", "M"}, true},
               {{"", "123", "", "", "M"}, true},     {{"", "", "Ada", "", "M"}, true},
               {{"", "", "", "1.1.1970", "M"}, true}};
  for (const auto &c : cases)
    EXPECT_EQ(patientQueryAllowed(c.in), c.allowed)
        << c.in.lastName.toStdString() << "|" << c.in.patientId.toStdString();
}

// Name boxes gain a trailing '*' unless one is already typed ("Sm*" stays), and a first name alone
// becomes "*^Jo*". Both date forms turn into YYYYMMDD, an unreadable date leaves the key empty,
// and an empty sex stays empty.
TEST(PatientQueryRules, IdentifierAsksForThePatientLevelWithTypedPrefixes) {
  const struct {
    PatientQueryInput in;
    const char *name, *id, *sex, *birth;
  } cases[] = {
      {{"Smith", "", "", "", "M"}, "Smith*", "", "M", ""},
      {{"Smith", "", "Jo", "", "F"}, "Smith*^Jo*", "", "F", ""},
      {{"", "", "Jo", "", "O"}, "*^Jo*", "", "O", ""},
      {{"Sm*", "P1", "", "06.05.1970", "M"}, "Sm*", "P1", "M", "19700506"},
      {{"", "P1", "", "not a date", "M"}, "", "P1", "M", ""},
      {{"", "P1", "", "1970-05-06", "M"}, "", "P1", "M", "19700506"},
      {{"Smith", "", "", "", ""}, "Smith*", "", "", ""}, // no sex chosen: either matches
  };
  for (const auto &c : cases) {
    const dicom::DicomObject id = patientQueryIdentifier(c.in, kGerman);
    // The query level key must read PATIENT.
    EXPECT_EQ(id.text({0x0008, 0x0052}), QStringLiteral("PATIENT"));
    for (const auto &[tag, value] :
         {std::pair{tags::kPatientName, c.name}, std::pair{tags::kPatientId, c.id},
          std::pair{tags::kSex, c.sex}, std::pair{tags::kBirthDate, c.birth}}) {
      // Every key is present, so that each match brings its name and birth date.
      EXPECT_TRUE(id.has(tag)) << c.name << " " << tag.element;
      EXPECT_EQ(id.text(tag), QString::fromLatin1(value)) << c.name << " " << tag.element;
    }
  }
}

/// dcmqrscp with a configuration of its own, holding the patients stored into it.
struct Archive : ::testing::Test {
  // Holds the configuration, the storage area and the stored files, and is removed with the
  // fixture.
  QTemporaryDir dir;
  test::DicomPeer peer;
  Settings settings;

  void SetUp() override {
    // The storage area named in the AE table must exist before dcmqrscp starts.
    QDir(dir.path()).mkpath(QStringLiteral("db"));
    QFile cfg(dir.filePath(QStringLiteral("dcmqrscp.cfg")));
    ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
    // ARCHIVE is the only AE: read-write, with a storage limit, and open to any caller, so both
    // storescu and the query user can connect as QUENDRIL.
    cfg.write("NetworkTCPPort = 104\nMaxPDUSize = 16384\nMaxAssociations = 16\n"
              "HostTable BEGIN\nHostTable END\nVendorTable BEGIN\nVendorTable END\n"
              "AETable BEGIN\nARCHIVE " +
              dir.filePath(QStringLiteral("db")).toUtf8() + " RW (200, 1024mb) ANY\nAETable END\n");
    cfg.close();
    // One process per association: in its single-process mode dcmqrscp 3.6.7 falls over
    // after the first release.
    ASSERT_TRUE(peer.start(QStringLiteral("dcmqrscp"),
                           {QStringLiteral("-c"), cfg.fileName(), QStringLiteral("{port}")}));
    const struct {
      const char *id, *name, *birth, *sex;
    } patients[] = {{"P100", "SMITH^JOHN", "19600101", "M"},
                    {"P101", "SMITHERS^ANNA", "19700506", "F"},
                    {"P102", "JONES^BOB", "19800101", "M"},
                    {"P103", "MADONNA", "19580816", "F"}};
    QStringList files;
    // Pre-incremented, so the first patient gets UID suffix 1 and file p1.dcm.
    int n = 0;
    for (const auto &p : patients) {
      dicom::DicomObject o;
      o.setText({0x0008, 0x0016}, QStringLiteral("1.2.840.10008.5.1.4.1.1.7"));
      o.setText(tags::kSopInstanceUid, QStringLiteral("1.2.826.0.1.3680043.9.7133.7.%1").arg(++n));
      o.setText(tags::kStudyUid, QStringLiteral("1.2.826.0.1.3680043.9.7133.8.%1").arg(n));
      o.setText(tags::kSeriesUid, QStringLiteral("1.2.826.0.1.3680043.9.7133.9.%1").arg(n));
      o.setText(tags::kModality, QStringLiteral("OT"));
      o.setText(tags::kPatientId, QString::fromLatin1(p.id));
      o.setText(tags::kPatientName, QString::fromLatin1(p.name));
      o.setText(tags::kBirthDate, QString::fromLatin1(p.birth));
      o.setText(tags::kSex, QString::fromLatin1(p.sex));
      files << dir.filePath(QStringLiteral("p%1.dcm").arg(n));
      o.write(files.last());
    }
    // Sends all four files to ARCHIVE under QUENDRIL, the same calling AE the settings below use
    // for queries.
    test::runTool(QStringLiteral("storescu"),
                  QStringList{QStringLiteral("-aet"), QStringLiteral("QUENDRIL"),
                              QStringLiteral("-aec"), QStringLiteral("ARCHIVE"),
                              QStringLiteral("127.0.0.1"), QString::number(peer.port())} +
                      files,
                  test::ToolEnd{{0}, false});
    // Points queries at the peer's actual port rather than the port written in the configuration.
    settings.PatientQuery = {QStringLiteral("ARCHIVE"), QStringLiteral("127.0.0.1"),
                             QString::number(peer.port())};
    settings.LocalAET = QStringLiteral("QUENDRIL");
    settings.Language = kGerman;
  }

  // Sorting makes the comparison independent of the order in which the archive returns matches.
  QStringList idsOf(const QList<PatientQueryRow> &rows) {
    QStringList ids;
    for (const PatientQueryRow &r : rows)
      ids << r.patientId;
    ids.sort();
    return ids;
  }
};

TEST_F(Archive, TypedPrefixesFindThePatientsWithTheirData) {
  // "SMI" with sex M finds SMITH^JOHN but not SMITHERS^ANNA, and with F the reverse. "SMITH" plus
  // "JO" narrows to P100, the birth date with F finds P101, and an unknown name yields an empty
  // list rather than an error.
  const struct {
    PatientQueryInput in;
    QStringList ids;
  } cases[] = {
      {{"SMI", "", "", "", "M"}, {"P100"}},        {{"SMI", "", "", "", "F"}, {"P101"}},
      {{"SMITH", "", "JO", "", "M"}, {"P100"}},    {{"", "P102", "", "", "M"}, {"P102"}},
      {{"", "", "", "06.05.1970", "F"}, {"P101"}}, {{"NOBODY", "", "", "", "M"}, {}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(idsOf(QueryPatient(settings, c.in)), c.ids) << c.in.lastName.toStdString();

  // A match found by its ID alone still shows its name and birth date.
  const QList<PatientQueryRow> jones = QueryPatient(settings, {"", "P102", "", "", "M"});
  ASSERT_EQ(jones.size(), 1);
  EXPECT_EQ(jones[0].lastName, QStringLiteral("JONES"));
  EXPECT_EQ(jones[0].firstName, QStringLiteral("BOB"));
  EXPECT_EQ(jones[0].birthDate, QStringLiteral("19800101"));
  EXPECT_EQ(jones[0].sex, QStringLiteral("M"));
  // A name of one component leaves the first name empty.
  const QList<PatientQueryRow> single = QueryPatient(settings, {"MAD", "", "", "", "F"});
  ASSERT_EQ(single.size(), 1);
  EXPECT_EQ(single[0].lastName, QStringLiteral("MADONNA"));
  EXPECT_EQ(single[0].firstName, QString());
}

TEST_F(Archive, AFailureStatusOfTheProviderIsAnErrorNotAnEmptyList) {
  // Starts from a proper identifier so that only the changed level causes the failure status.
  dicom::DicomObject keys = patientQueryIdentifier({"SMI", "", "", "", "M"}, kGerman);
  keys.setText({0x0008, 0x0052}, QStringLiteral("BOGUS")); // a level the archive refuses
  // FindUser is built directly so the altered identifier can be sent unchanged.
  dimse::FindUser user(dimse::QueryRoot::Patient,
                       {QStringLiteral("127.0.0.1"), peer.port(), QStringLiteral("ARCHIVE"),
                        QStringLiteral("QUENDRIL")});
  try {
    user.run(keys);
    ADD_FAILURE() << "the failure status was taken for an answer";
  } catch (const imaging::DataError &e) {
    // The error must report the returned status in hex.
    EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QLatin1String("status 0x"))) << e.what();
  }
  // The same archive answers a proper query right after.
  EXPECT_EQ(user.run(patientQueryIdentifier({"SMI", "", "", "", "M"}, kGerman)).size(), 1u);
}

TEST_F(Archive, AServerThatIsNotThereOrNotSetUpIsAnError) {
  const dimse::NetworkLimits saved = dimse::networkLimits();
  dimse::NetworkLimits l = saved;
  // Every network wait is cut to 2 seconds so the cases that get no answer end quickly.
  l.connectSeconds = l.associationSeconds = l.messageSeconds = 2;
  dimse::setNetworkLimits(l);
  const PatientQueryInput in{"SMI", "", "", "", "M"};
  // Four settings must each throw: a free port where nothing listens, an unknown called AE,
  // default settings and a non-numeric port.
  Settings wrong = settings;
  wrong.PatientQuery.Port = QString::number(test::freePort());
  Settings unknownAe = settings;
  unknownAe.PatientQuery.AET = QStringLiteral("NOSUCHAE");
  Settings blank;
  Settings badPort = settings;
  badPort.PatientQuery.Port = QStringLiteral("eleven");
  for (const Settings *s : {&wrong, &unknownAe, &blank, &badPort})
    EXPECT_THROW(QueryPatient(*s, in), imaging::DataError) << s->PatientQuery.Port.toStdString();
  // EXPECT_THROW never returns early, so the saved limits are always restored for later tests.
  dimse::setNetworkLimits(saved);
}

} // namespace

namespace {

TEST(PatientQueryWindow, ShowsTheMatchesAndADoubleClickChoosesOne) {
  test::TempStation st;
  Language language(st.path(QStringLiteral("GUI/guilang.dat")), 1);
  const QList<PatientQueryRow> rows{{"P1", "SMITH", "JOHN", "19600101", "M"},
                                    {"P2", "MADONNA", "", "19580816", "F"}};
  {
    PatientQueryForm form(language, rows, nullptr);
    QTreeWidget *list = form.list();
    EXPECT_EQ(list->objectName(), QStringLiteral("lvQuery"));
    // keys are the language entry numbers for the five column titles; widths are in twips and are
    // converted at the list's logical DPI, or at 96 when that DPI is not positive.
    const int keys[] = {6, 2, 3, 5, 7};
    const int widths[] = {2500, 2500, 2500, 2000, 800};
    const double dpi = list->logicalDpiX() > 0 ? list->logicalDpiX() : 96;
    for (int c = 0; c < 5; ++c) {
      EXPECT_EQ(list->headerItem()->text(c),
                language.TitleText(QStringLiteral("lvWorklist.Column_%1").arg(keys[c])));
      EXPECT_EQ(list->columnWidth(c), twips::toPixels(widths[c], dpi));
    }
    // The birth date column is centred.
    EXPECT_TRUE(list->topLevelItem(0)->textAlignment(3) & Qt::AlignHCenter);
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(1)->text(0), QStringLiteral("P2"));
    // MADONNA's empty first name shows as empty text in column 2.
    EXPECT_EQ(list->topLevelItem(1)->text(2), QString());
    list->setCurrentItem(list->topLevelItem(1));
    // The signal is emitted directly; the form must record that row and accept.
    emit list->itemDoubleClicked(list->topLevelItem(1), 0);
    ASSERT_TRUE(form.chosen().has_value());
    EXPECT_EQ(form.chosen()->patientId, QStringLiteral("P2"));
    EXPECT_EQ(form.chosen()->birthDate, QStringLiteral("19580816"));
    EXPECT_EQ(form.result(), int(QDialog::Accepted));
  }
  // The first form is destroyed with its scope; a second form that is rejected must report no
  // choice.
  PatientQueryForm closed(language, rows, nullptr);
  closed.reject();
  EXPECT_FALSE(closed.chosen().has_value());
}

} // namespace
