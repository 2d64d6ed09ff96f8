/*
 * Tests that a worklist query identifier asks for the whole of one day's steps for one modality
 * and station, and that provider answers, complete or not, become display rows and scheduled
 * orders. worklistIdentifier builds the request, queryWorklist sends it to a provider given by a
 * WorklistSource, and worklistRowsFromAnswers turns each answer into exactly one row, in answer
 * order. Rows hold text cells indexed by WorklistColumn plus the fuller ScheduledOrder.
 * sortWorklistRows orders them by one column. The provider tests start real providers from a
 * test::WorklistFolder on a loopback test::DicomPeer.
 */
#include "dicomnet/WorklistRows.h"
#include "dicomnet/WorklistRequest.h"

#include "config/Settings.h"
#include "dicom/DicomObject.h"
#include "dimse/FindUserPeers.h"
#include "imaging/DataError.h"

#include <gtest/gtest.h>

using namespace quendril;
using dicom::DicomObject;
using dicom::Tag;
using C = WorklistColumn;

namespace {

// Language index passed to worklistRowsFromAnswers; under 1 a birth date of 19800215 shows as
// 02/15/1980, while under 0 the other tests expect the dotted form 01.01.1970.
constexpr int kEnglish = 1;

// A source aimed at a provider on this machine, asking for CR steps; the station stays empty
// unless a test sets it.
WorklistSource providerOn(quint16 port) {
  WorklistSource s;
  s.localAet = QStringLiteral("QUENDRIL");
  s.remoteAet = QStringLiteral("WLM");
  s.remoteIp = QStringLiteral("127.0.0.1");
  s.remotePort = QString::number(port);
  s.modality = QStringLiteral("CR");
  return s;
}

// The given date becomes a one-day range, 20260309-20260309, and the time range 000000-235959
// covers all of it. The local AE title and the station are sent as step values.
TEST(WorklistRequest, IdentifierAsksForTodaysStepsOfThisStation) {
  WorklistSource source = providerOn(104);
  source.station = QStringLiteral("XR1");
  const DicomObject id = worklistIdentifier(source, QDate(2026, 3, 9));
  // Every return key is present and empty; the pregnancy status too, so that a provider
  // that matches on it still answers with every order.
  const Tag empty[] = {
      {0x0008, 0x0005}, {0x0008, 0x0050}, {0x0008, 0x0090}, {0x0008, 0x1030}, {0x0010, 0x0010},
      {0x0010, 0x0020}, {0x0010, 0x0021}, {0x0010, 0x21C0}, {0x0010, 0x0030}, {0x0010, 0x0040},
      {0x0010, 0x1020}, {0x0010, 0x1030}, {0x0010, 0x1040}, {0x0010, 0x2000}, {0x0010, 0x2110},
      {0x0018, 0x0015}, {0x0020, 0x000D}, {0x0032, 0x1032}, {0x0032, 0x1033}, {0x0032, 0x1060},
      {0x0038, 0x0010}, {0x0038, 0x0050}, {0x0038, 0x0300}, {0x0038, 0x0400}, {0x0038, 0x0500},
      {0x0040, 0x1001}, {0x0040, 0x1003}, {0x0040, 0x1004}, {0x0040, 0x3001}};
  for (const Tag t : empty) {
    EXPECT_TRUE(id.has(t)) << std::hex << t.group << "," << t.element;
    EXPECT_EQ(id.text(t), QString()) << std::hex << t.group << "," << t.element;
  }
  // Each nested sequence carries exactly one item whose keys are present, so the provider knows
  // which sub-values to return.
  ASSERT_EQ(id.itemCount({0x0008, 0x1110}), 1);
  const DicomObject referenced = id.item({0x0008, 0x1110}, 0);
  EXPECT_TRUE(referenced.has({0x0008, 0x1150}));
  EXPECT_TRUE(referenced.has({0x0008, 0x1155}));
  ASSERT_EQ(id.itemCount({0x0032, 0x1064}), 1);
  const DicomObject code = id.item({0x0032, 0x1064}, 0);
  for (const Tag t : {Tag{0x0008, 0x0100}, Tag{0x0008, 0x0102}, Tag{0x0008, 0x0104}})
    EXPECT_TRUE(code.has(t));

  // The step sequence item is the only place the modality, date, time and station are matched; its
  // other keys are present but empty.
  ASSERT_EQ(id.itemCount({0x0040, 0x0100}), 1);
  const DicomObject step = id.item({0x0040, 0x0100}, 0);
  const struct {
    Tag tag;
    const char *value;
  } stepValues[] = {{{0x0008, 0x0060}, "CR"},
                    {{0x0032, 0x1070}, ""},
                    {{0x0040, 0x0001}, "QUENDRIL"},
                    {{0x0040, 0x0002}, "20260309-20260309"},
                    {{0x0040, 0x0003}, "000000-235959"},
                    {{0x0040, 0x0006}, ""},
                    {{0x0040, 0x0007}, ""},
                    {{0x0040, 0x0009}, ""},
                    {{0x0040, 0x0010}, "XR1"},
                    {{0x0040, 0x0011}, ""},
                    {{0x0040, 0x0012}, ""}};
  // has() and text() are both checked, since an empty expected value must still mean the key is
  // present.
  for (const auto &v : stepValues) {
    EXPECT_TRUE(step.has(v.tag)) << std::hex << v.tag.element;
    EXPECT_EQ(step.text(v.tag), QString::fromLatin1(v.value)) << std::hex << v.tag.element;
  }
  ASSERT_EQ(step.itemCount({0x0040, 0x0008}), 1);
  const DicomObject protocol = step.item({0x0040, 0x0008}, 0);
  for (const Tag t : {Tag{0x0008, 0x0100}, Tag{0x0008, 0x0102}, Tag{0x0008, 0x0104}})
    EXPECT_TRUE(protocol.has(t));
}

/// An answer built by hand: what a provider may send, complete or not.
struct Answer {
  // A null string leaves the attribute out of the answer, while an empty string would send it
  // empty; the cases use this to model providers that omit fields.
  QString name, id, birth, sex, accession, bodyPart, description, studyUid;
  // The step and code flags choose between a missing sequence, a sequence with no items, and one
  // item, which may lack its start time or code value.
  bool stepSequence = true;
  bool stepItem = true;
  QString startTime;
  bool codeSequence = false;
  bool codeItem = true;
  std::optional<QString> codeValue;

  DicomObject make() const {
    DicomObject a;
    // Skipping null values is what makes a field absent rather than present and empty.
    auto put = [&a](Tag t, const QString &v) {
      if (!v.isNull())
        a.setText(t, v);
    };
    put({0x0010, 0x0010}, name);
    put({0x0010, 0x0020}, id);
    put({0x0010, 0x0030}, birth);
    put({0x0010, 0x0040}, sex);
    put({0x0008, 0x0050}, accession);
    put({0x0018, 0x0015}, bodyPart);
    put({0x0008, 0x1030}, description);
    put({0x0020, 0x000D}, studyUid);
    if (stepSequence) {
      // Setting the sequence tag with a null text creates the element first, so the sequence
      // exists even when stepItem is false and no item follows.
      a.setText({0x0040, 0x0100}, QString());
      if (stepItem) {
        DicomObject step;
        if (!startTime.isNull())
          step.setText({0x0040, 0x0003}, startTime);
        a.appendItem({0x0040, 0x0100}, step);
      }
    }
    if (codeSequence) {
      a.setText({0x0032, 0x1064}, QString());
      if (codeItem) {
        DicomObject code;
        // codeValue is optional, so a code item can be built with no value at all.
        if (codeValue)
          code.setText({0x0008, 0x0100}, *codeValue);
        a.appendItem({0x0032, 0x1064}, code);
      }
    }
    return a;
  }
};

// All answers go through worklistRowsFromAnswers in one call. Row i is then compared with case i,
// which also checks that no answer is dropped and that the order is kept.
TEST(WorklistRows, EveryAnswerGivesARowWhateverItLacks) {
  struct Case {
    const char *what;
    Answer answer;
    // Only cells that should be filled are listed; a lookup miss in the loop below means an empty
    // cell.
    std::map<C, QString> expected; ///< cells not named are empty
    QString studyUid;
  };
  const QString uid = QStringLiteral("1.2.826.0.1.3680043.9.7133.5");
  Answer full;
  full.name = QStringLiteral("O'Brien^Mary^Ann^^");
  full.id = QStringLiteral("P7");
  full.birth = QStringLiteral("19800215");
  full.sex = QStringLiteral("F");
  full.accession = QStringLiteral("ACC7");
  full.bodyPart = QStringLiteral("CHEST");
  full.description = QStringLiteral("Thorax");
  full.studyUid = uid;
  // 143005.25 should show as 14:30:05: hours, minutes and seconds are split out, and the fraction
  // is dropped.
  full.startTime = QStringLiteral("143005.25");
  Answer coded = full;
  coded.codeSequence = true;
  // The surrounding spaces are trimmed, so the ProcedureCode cell becomes XR-123.
  coded.codeValue = QStringLiteral("  XR-123  ");
  Answer codeWithoutValue = full;
  codeWithoutValue.codeSequence = true;
  Answer emptyCodeSequence = full;
  emptyCodeSequence.codeSequence = true;
  emptyCodeSequence.codeItem = false;
  // Only a last name and no step sequence. The expected row keeps the name, but its study UID
  // comes back empty.
  Answer noSteps;
  noSteps.name = QStringLiteral("Solo");
  noSteps.stepSequence = false;
  Answer emptySteps = noSteps;
  emptySteps.stepSequence = true;
  emptySteps.stepItem = false;
  Answer stepWithoutTime = noSteps;
  stepWithoutTime.stepSequence = true;
  Answer nothing;
  nothing.stepSequence = false;
  // A UID that climbs out of a folder is not carried into the order; its expected studyInstanceUid
  // is empty.
  Answer unsafeUid = noSteps;
  unsafeUid.studyUid = QStringLiteral("../../x");
  // A birth date that does not parse is shown as written, 1980, not reformatted or dropped.
  Answer oddDate = noSteps;
  oddDate.birth = QStringLiteral("1980");

  // The name O'Brien^Mary^Ann^^ splits into last, first and middle name, with the trailing empty
  // components ignored. The apostrophe is shown as an acute accent (U+00B4).
  const std::map<C, QString> fullCells{{C::Time, QStringLiteral("14:30:05")},
                                       {C::LastName, QStringLiteral("O\u00b4Brien")},
                                       {C::FirstName, QStringLiteral("Mary")},
                                       {C::MiddleName, QStringLiteral("Ann")},
                                       {C::Birthdate, QStringLiteral("02/15/1980")},
                                       {C::PatientId, QStringLiteral("P7")},
                                       {C::Sex, QStringLiteral("F")},
                                       {C::Accession, QStringLiteral("ACC7")},
                                       {C::Bodypart, QStringLiteral("CHEST")},
                                       {C::StudyDescription, QStringLiteral("Thorax")}};
  // Copies the full expectation and overrides one column. The coded case adds the ProcedureCode
  // cell, and the Accession cell is left as it was.
  auto with = [&](C c, const QString &v) {
    std::map<C, QString> m = fullCells;
    m[c] = v;
    return m;
  };
  const Case cases[] = {
      {"five-component name with an apostrophe", full, fullCells, uid},
      {"the code has its own column, the accession stays", coded,
       with(C::ProcedureCode, QStringLiteral("XR-123")), uid},
      {"code item without a value", codeWithoutValue, fullCells, uid},
      {"code sequence without items", emptyCodeSequence, fullCells, uid},
      {"no step sequence", noSteps, {{C::LastName, QStringLiteral("Solo")}}, QString()},
      {"step sequence without items", emptySteps, {{C::LastName, QStringLiteral("Solo")}}, {}},
      {"step item without a time", stepWithoutTime, {{C::LastName, QStringLiteral("Solo")}}, {}},
      {"nothing at all", nothing, {}, QString()},
      {"a study UID that cannot name a file",
       unsafeUid,
       {{C::LastName, QStringLiteral("Solo")}},
       QString()},
      {"a birth date that is no date",
       oddDate,
       {{C::LastName, QStringLiteral("Solo")}, {C::Birthdate, QStringLiteral("1980")}},
       QString()},
  };
  std::vector<DicomObject> answers;
  for (const Case &c : cases)
    answers.push_back(c.answer.make());
  const QList<WorklistRow> rows = worklistRowsFromAnswers(answers, kEnglish);
  // One row per answer, even for the answer with nothing in it.
  ASSERT_EQ(rows.size(), qsizetype(std::size(cases)));
  for (size_t i = 0; i < std::size(cases); ++i) {
    for (int col = 0; col < kWorklistColumns; ++col) {
      const auto it = cases[i].expected.find(C(col));
      const QString expected = it == cases[i].expected.end() ? QString() : it->second;
      EXPECT_EQ(rows[qsizetype(i)].cells[col], expected) << cases[i].what << ", column " << col;
    }
    // A study UID reaches the order only in the complete cases, which all have a step item with a
    // start time. Each case without one expects an empty UID.
    EXPECT_EQ(rows[qsizetype(i)].order.studyInstanceUid, cases[i].studyUid) << cases[i].what;
  }
}

// The table holds clock texts in several forms. The four fixed rows then show that sorting is
// stable and that an unknown column leaves the list alone.
TEST(WorklistRows, TimesShowAsHoursMinutesSecondsAndSortingKeepsTies) {
  const struct {
    const char *in, *out;
  } times[] = {{"083000", "08:30:00"},
               {"0830", "08:30:00"},
               {"08", "08:00:00"},
               {"083000.5", "08:30:00"},
               {"08:30:15", "08:30:15"},
               {"8:05", "08:05:00"},
               {"1899-12-30 09:15:00", "09:15:00"},
               {"", ""},
               {"soon", "soon"},
               {"256000", "256000"}};
  for (const auto &t : times)
    EXPECT_EQ(worklistTimeText(QString::fromLatin1(t.in)), QString::fromLatin1(t.out)) << t.in;

  // Four default rows; indexing a row by WorklistColumn reads and writes its cell.
  QList<WorklistRow> rows(4);
  const char *cells[][2] = {{"10:00:00", "a"}, {"08:00:00", "b"}, {"10:00:00", "c"}, {"", "d"}};
  for (int i = 0; i < 4; ++i) {
    rows[i][C::Time] = QString::fromLatin1(cells[i][0]);
    rows[i][C::LastName] = QString::fromLatin1(cells[i][1]);
  }
  // Column 0 holds the time. The empty time sorts first, then 08:00:00, and the two 10:00:00 rows
  // keep their input order a before c.
  sortWorklistRows(rows, 0);
  QStringList order;
  for (const WorklistRow &r : rows)
    order << r[C::LastName];
  EXPECT_EQ(order, (QStringList{"d", "b", "a", "c"}));
  // Column 1 sorts by last name, putting a first.
  sortWorklistRows(rows, 1);
  EXPECT_EQ(rows[0][C::LastName], QStringLiteral("a"));
  sortWorklistRows(rows, 10); // no such column: nothing moves
  EXPECT_EQ(rows[0][C::LastName], QStringLiteral("a"));
}

// A real provider holds four entries. Only two match: one is dated yesterday, and one has modality
// MR while the source asks for CR.
TEST(WorklistRequest, TheProvidersEntriesOfTodayBecomeRowsWithTheirNamesIntact) {
  test::WorklistFolder folder;
  test::WorklistEntry latin;
  // Raw bytes with no character set are read as Latin-1, so the byte 0xFC must come back as ü.
  latin.name = QByteArray("M\xfcller^J\xfcrgen");
  latin.patientId = "L1";
  latin.startTime = "101500";
  test::WorklistEntry utf8;
  utf8.charset = "ISO_IR 192";
  // Declared as ISO_IR 192, so the name is sent as UTF-8. The apostrophe again shows as an acute
  // accent.
  utf8.name = QStringLiteral("O'Connor-\u0141\u00f3d\u017a^Zo\u00eb^Ann^^").toUtf8();
  utf8.patientId = "U1";
  utf8.startTime = "090000";
  utf8.hasCodeSequence = true;
  utf8.codeValue = " XR-9 ";
  test::WorklistEntry yesterday;
  yesterday.patientId = "Y1";
  yesterday.date = QDate::currentDate().addDays(-1).toString(QStringLiteral("yyyyMMdd")).toLatin1();
  test::WorklistEntry otherModality;
  otherModality.patientId = "MR1";
  otherModality.modality = "MR";
  folder.add(QStringLiteral("latin"), latin);
  folder.add(QStringLiteral("utf8"), utf8);
  folder.add(QStringLiteral("yesterday"), yesterday);
  folder.add(QStringLiteral("mr"), otherModality);
  test::DicomPeer peer;
  ASSERT_TRUE(folder.start(peer));

  // Language 0 here, which is why the default birth date shows with dots.
  QList<WorklistRow> rows =
      worklistRowsFromAnswers(queryWorklist(providerOn(peer.port()), QDate::currentDate()), 0);
  // On failure the peer's own output is printed, to show what the provider saw.
  ASSERT_EQ(rows.size(), 2) << peer.output().toStdString();
  // Sorting by patient ID fixes the order as L1 then U1, whatever order the provider answers in.
  sortWorklistRows(rows, int(C::PatientId));
  EXPECT_EQ(rows[0][C::PatientId], QStringLiteral("L1"));
  EXPECT_EQ(rows[0][C::LastName], QStringLiteral("M\u00fcller"));
  EXPECT_EQ(rows[0][C::FirstName], QStringLiteral("J\u00fcrgen"));
  EXPECT_EQ(rows[0][C::Time], QStringLiteral("10:15:00"));
  EXPECT_EQ(rows[0][C::Birthdate], QStringLiteral("01.01.1970"));
  EXPECT_EQ(rows[0][C::Accession], QStringLiteral("ACC1"));
  EXPECT_EQ(rows[0].order.studyInstanceUid, QStringLiteral("1.2.826.0.1.3680043.9.7133.1.1"));
  EXPECT_EQ(rows[1][C::LastName], QStringLiteral("O\u00b4Connor-\u0141\u00f3d\u017a"));
  EXPECT_EQ(rows[1][C::FirstName], QStringLiteral("Zo\u00eb"));
  EXPECT_EQ(rows[1][C::MiddleName], QStringLiteral("Ann"));
  EXPECT_EQ(rows[1][C::Accession], QStringLiteral("ACC1"));
  EXPECT_EQ(rows[1][C::ProcedureCode], QStringLiteral("XR-9"));
}

// A port that is not a number throws DataError from queryWorklist, before any connection is
// attempted.
TEST(WorklistRequest, APortThatIsNoNumberIsAnErrorNotAConnection) {
  WorklistSource s = providerOn(104);
  s.remotePort = QStringLiteral("10x4");
  EXPECT_THROW(queryWorklist(s, QDate::currentDate()), imaging::DataError);
  Settings settings;
  settings.WorklistRemoteAET = QStringLiteral("WLM");
  settings.WorklistRemoteIP = QStringLiteral("10.0.0.1");
  // AE title and IP address are not enough; configured() also needs the port.
  EXPECT_FALSE(WorklistSource::fromSettings(settings).configured());
  settings.WorklistRemotePort = QStringLiteral("104");
  EXPECT_TRUE(WorklistSource::fromSettings(settings).configured());
}

} // namespace

namespace {

/// The orders of one provider's answers, sorted by patient ID.
QList<WorklistRow> askProvider(quint16 port) {
  QList<WorklistRow> rows =
      worklistRowsFromAnswers(queryWorklist(providerOn(port), QDate::currentDate()), kEnglish);
  sortWorklistRows(rows, int(C::PatientId));
  return rows;
}

// One folder of entries is served by two providers. Both answers must give the same cells and
// orders, including an entry with no pregnancy status and entries with other values for it. This
// works only because the identifier sends that key empty.
TEST(WorklistRequest, AProviderThatAppliesEveryKeyAnswersWithTheSameOrdersAsWlmscpfs) {
  test::WorklistFolder folder;
  test::WorklistEntry man; // no pregnancy status at all
  man.patientId = "A1";
  man.hasCodeSequence = true;
  man.codeValue = "XR-CHEST";
  test::WorklistEntry japanese;
  japanese.charset = "ISO_IR 192";
  // A three-group name separated by =. Only the first group's last name reaches the cell, while
  // the order keeps the whole text.
  japanese.name = QStringLiteral("Yamada^Hanako=山田^花子=やまだ^はなこ").toUtf8();
  japanese.referring = QStringLiteral("Sato^Ken=佐藤^健=さとう^けん").toUtf8();
  japanese.patientId = "B2";
  japanese.sex = "F";
  japanese.pregnancy = "4"; // unknown
  japanese.issuer = "HOSP";
  japanese.admissionId = "ADM-9";
  japanese.accession = "ACC2";
  japanese.studyUid = "1.2.826.0.1.3680043.9.7133.1.2";
  japanese.hasCodeSequence = true;
  japanese.codeValue = "XR-HAND";
  japanese.protocolCode = "PX-2";
  japanese.startTime = "101500";
  test::WorklistEntry notPregnant;
  notPregnant.name = QByteArray("M\xfcller^Anna");
  notPregnant.patientId = "C3";
  notPregnant.sex = "F";
  notPregnant.pregnancy = "1";
  test::WorklistEntry yesterday = man;
  yesterday.patientId = "Y1";
  yesterday.date = QDate::currentDate().addDays(-1).toString(QStringLiteral("yyyyMMdd")).toLatin1();
  folder.add(QStringLiteral("man"), man);
  folder.add(QStringLiteral("japanese"), japanese);
  folder.add(QStringLiteral("not-pregnant"), notPregnant);
  folder.add(QStringLiteral("yesterday"), yesterday);

  // Both peers serve the same folder, so any difference comes from the provider and not the data.
  test::DicomPeer wlmscpfs, orthanc;
  ASSERT_TRUE(folder.start(wlmscpfs));
  ASSERT_TRUE(folder.startOrthanc(orthanc));
  const QList<WorklistRow> fromDcmtk = askProvider(wlmscpfs.port());
  const QList<WorklistRow> fromOrthanc = askProvider(orthanc.port());
  // Three of the four entries; the one dated yesterday is left out.
  ASSERT_EQ(fromDcmtk.size(), 3) << wlmscpfs.output().toStdString();
  ASSERT_EQ(fromOrthanc.size(), 3) << orthanc.output().toStdString();
  for (qsizetype i = 0; i < fromDcmtk.size(); ++i) {
    SCOPED_TRACE(fromDcmtk[i][C::PatientId].toStdString());
    for (int col = 0; col < kWorklistColumns; ++col)
      EXPECT_EQ(fromOrthanc[i].cells[col], fromDcmtk[i].cells[col]) << "column " << col;
    // Each provider names the character set it answers in; the texts are the same.
    ScheduledOrder dcmtk = fromDcmtk[i].order, other = fromOrthanc[i].order;
    // Only the character set is cleared before comparing, so every other order field must match
    // exactly.
    dcmtk.specificCharacterSet = other.specificCharacterSet = QString();
    EXPECT_EQ(other, dcmtk);
  }

  // After sorting by patient ID, index 1 is B2 (A1, B2, C3).
  const WorklistRow &b2 = fromOrthanc[1];
  EXPECT_EQ(b2[C::LastName], QStringLiteral("Yamada"));
  EXPECT_EQ(b2[C::Accession], QStringLiteral("ACC2"));
  EXPECT_EQ(b2[C::ProcedureCode], QStringLiteral("XR-HAND"));
  const ScheduledOrder &o = b2.order;
  EXPECT_EQ(o.patientName, QStringLiteral("Yamada^Hanako=山田^花子=やまだ^はなこ"));
  EXPECT_EQ(o.referringPhysician, QStringLiteral("Sato^Ken=佐藤^健=さとう^けん"));
  EXPECT_EQ(o.specificCharacterSet, QStringLiteral("ISO_IR 192"));
  EXPECT_EQ(o.accessionNumber, QStringLiteral("ACC2"));
  EXPECT_EQ(o.studyInstanceUid, QStringLiteral("1.2.826.0.1.3680043.9.7133.1.2"));
  // These values are not set on the entry, so they come from the entry's defaults. They show that
  // requested procedure, step and protocol codes are read out of their sequences.
  EXPECT_EQ(o.requestedProcedureId, QStringLiteral("RP1"));
  EXPECT_EQ(o.requestedProcedureDescription, QStringLiteral("CHEST"));
  EXPECT_EQ(o.requestedProcedureCode, (OrderCode{QStringLiteral("XR-HAND"), QStringLiteral("LOCAL"),
                                                 QStringLiteral("Chest PA")}));
  EXPECT_EQ(o.scheduledStepId, QStringLiteral("SPS1"));
  EXPECT_EQ(o.scheduledStepDescription, QStringLiteral("EXAM"));
  EXPECT_EQ(o.scheduledProtocolCodes,
            (QList<OrderCode>{{QStringLiteral("PX-2"), QStringLiteral("LOCAL"),
                               QStringLiteral("Protocol PX-2")}}));
  EXPECT_EQ(o.admissionId, QStringLiteral("ADM-9"));
  EXPECT_EQ(o.issuerOfPatientId, QStringLiteral("HOSP"));
  // Index 2 is C3, whose Latin-1 name must decode the same way through this provider.
  EXPECT_EQ(fromDcmtk[2][C::LastName], QStringLiteral("M\u00fcller"));
}

} // namespace
