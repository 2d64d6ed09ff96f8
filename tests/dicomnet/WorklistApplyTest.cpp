/*
 * Tests applyWorklistRow, which takes one worklist row, makes its patient current on the
 * PatientContext panel, registers the patient, settles which study the next exposures join and
 * returns that choice as a WorklistStudy. The Apply fixture wires it to the records fixture's
 * store, a Registration, a Language and scripted message boxes. It also gives it hooks that record
 * what it asks of the window: closing the open study, setting the caption, signalling X-ray ready,
 * relabelling held images and reading the strip's files. kNow is passed as the current time, so
 * study date and time are predictable; rows come either from row() or from provider answers
 * through worklistRowsFromAnswers.
 */
#include "dicomnet/WorklistApply.h"

#include "config/Settings.h"
#include "dicom/DicomObject.h"
#include "lang/Language.h"
#include "lang/MessageService.h"
#include "records/PatientContext.h"
#include "records/RecordsFixture.h"
#include "records/Registration.h"

#include <gtest/gtest.h>
#include <optional>

using namespace quendril;
using C = WorklistColumn;

namespace {

// Three different study UIDs: the one a provider's order names, the one stored images sit in, and
// the one open on screen.
const QString kOrderUid = QStringLiteral("1.2.826.0.1.3680043.9.7133.9.1");
const QString kStoredUid = QStringLiteral("1.2.826.0.1.3680043.9.7133.9.2");
const QString kOpenUid = QStringLiteral("1.2.826.0.1.3680043.9.7133.9.3");
// Passed as the current time. A study opened by apply takes its date as yyyyMMdd and its time as
// hhmmss from this value.
const QDateTime kNow(QDate(2026, 3, 9), QTime(10, 11, 12));

// cleared counts clearStudy calls, caption keeps the last caption set, and xray counts
// showXrayReady calls.
struct Apply : test::RecordsFixture {
  Settings settings;
  PatientContext panel;
  std::unique_ptr<Registration> reg;
  std::unique_ptr<Language> language;
  ScriptedMessageService messages;
  int cleared = 0;
  QString caption;
  int xray = 0;

  void SetUp() override {
    RecordsFixture::SetUp();
    reg = std::make_unique<Registration>(*rec, settings);
    language = std::make_unique<Language>(st.path(QStringLiteral("GUI/guilang.dat")), 1);
  }

  QStringList stripFiles; ///< the open study's tiles
  QStringList relabelled; ///< patients the held images were relabelled to

  // clearStudy both counts the call and closes the panel's study, so cleared tells whether the
  // open study was given up.
  WorklistStudy apply(const WorklistRow &row, bool emergency) {
    WorklistApplyHooks hooks;
    hooks.stripFiles = [this] { return stripFiles; };
    hooks.patientCorrected = [this](const QString &, const PatientRecord &p) {
      relabelled << p.PATID;
    };
    hooks.clearStudy = [this] {
      ++cleared;
      panel.closeStudy();
    };
    hooks.setCaption = [this](const QString &c) { caption = c; };
    hooks.showXrayReady = [this] { ++xray; };
    // The application name and version passed here make up the start of the caption.
    return applyWorklistRow({panel, *reg, *rec, messages, *language, QStringLiteral("Quendril"),
                             QStringLiteral("Version 1.0"), nullptr, QString(), 0},
                            hooks, row, emergency, kNow);
  }

  // Builds a full row. The last name holds a non-ASCII acute accent to check it is kept as given,
  // the birthdate keeps the row's MM/DD/YYYY form, and the accession is set both as a column and
  // on the order.
  static WorklistRow row(const QString &accession, const QString &studyUid) {
    WorklistRow r;
    r[C::Time] = QStringLiteral("08:30:00");
    r[C::LastName] = QStringLiteral("O\u00b4Brien");
    r[C::FirstName] = QStringLiteral("Mary");
    r[C::MiddleName] = QStringLiteral("Ann");
    r[C::Birthdate] = QStringLiteral("02/15/1980");
    r[C::PatientId] = QStringLiteral("WL-7");
    r[C::Sex] = QStringLiteral("F");
    r[C::Accession] = accession;
    r[C::Bodypart] = QStringLiteral("CHEST");
    r[C::StudyDescription] = QStringLiteral("Thorax");
    r.order.studyInstanceUid = studyUid;
    r.order.accessionNumber = accession;
    r.order.requestedProcedureId = QStringLiteral("RP-1");
    return r;
  }

  /// A study already open on the screen (an emergency patient's exposures).
  void openStudy() {
    // Makes an emergency patient current and opens a study with kOpenUid, series 1.2.3.4.5 and
    // three images already taken.
    panel.makeCurrent(PatientRecord{QStringLiteral("000-000-000"), QStringLiteral("EMERGENCY"),
                                    QStringLiteral("EMERGENCY"), QString(), QStringLiteral("O"),
                                    QString(), QString(), QString()});
    panel.openStudy(CurrentStudy{kOpenUid, QStringLiteral("1.2.3.4.5"), QStringLiteral("20260309"),
                                 QStringLiteral("090000"), 3});
  }
};

TEST_F(Apply, ThePatientBecomesCurrentRegisteredAndNamedInTheCaption) {
  openStudy();
  // A row with no accession and no order.
  apply(row(QString(), QString()), false);
  EXPECT_EQ(cleared, 1);
  const PatientRecord p = panel.read();
  EXPECT_EQ(p.LastName, QStringLiteral("O\u00b4Brien"));
  EXPECT_EQ(p.PATID, QStringLiteral("WL-7"));
  EXPECT_EQ(p.FirstName, QStringLiteral("Mary"));
  EXPECT_EQ(p.Birthdate, QStringLiteral("02/15/1980"));
  EXPECT_EQ(p.Sex.trimmed(), QStringLiteral("F"));
  EXPECT_EQ(p.AccessionNumber, QString());
  EXPECT_EQ(p.Bodypart, QStringLiteral("CHEST"));
  EXPECT_EQ(p.StudyDescription, QStringLiteral("Thorax"));
  // After such a row apply leaves the panel without an open study or series.
  EXPECT_FALSE(panel.study().isOpen());
  EXPECT_TRUE(panel.study().seriesUid.isEmpty());
  // The caption is application, version, then "PATID, LastName / FirstName".
  EXPECT_EQ(caption, QStringLiteral("Quendril Version 1.0 - WL-7, O\u00b4Brien / Mary"));
  EXPECT_EQ(xray, 1);
  // The patient was registered exactly once.
  EXPECT_EQ(rec->countPatient(QStringLiteral("WL-7")), 1);
  EXPECT_TRUE(messages.shown.isEmpty());
}

TEST_F(Apply, TheStudyFollowsTheOrderTheAccessionAndTheOperatorsAnswer) {
  struct Case {
    const char *what;
    bool stored;       ///< images of the accession exist, in kStoredUid
    QString owner;     ///< the patient they belong to
    QString storedUid; ///< their study
    QString orderUid;  ///< the provider's study
    MessageAnswer answer;
    std::optional<MessageId> message; ///< the message shown, if any
    WorklistStudy chosen;
    QString studyUid; ///< empty: a new UID, none of the others
  };
  const QString self = QStringLiteral("WL-7"), other = QStringLiteral("OTHER");
  // The rules the table checks: own images of the accession in a study other than the order's
  // bring a Yes/No question, where Yes joins them and No takes the order's study or a new one. Own
  // images in the order's study are joined without asking. Another patient's images bring a
  // warning and the order's study, or a new study when there is no order study or the images lie
  // in it.
  const Case cases[] = {
      {"order study, nothing stored",
       false,
       {},
       {},
       kOrderUid,
       MessageAnswer::Yes,
       {},
       WorklistStudy::OrderStudy,
       kOrderUid},
      {"stored, Yes joins it", true, self, kStoredUid, QString(), MessageAnswer::Yes,
       MessageId::JoinExistingStudyQuestion, WorklistStudy::ExistingStudy, kStoredUid},
      {"stored, No begins a new study", true, self, kStoredUid, QString(), MessageAnswer::No,
       MessageId::JoinExistingStudyQuestion, WorklistStudy::NewStudy, QString()},
      {"stored, No takes the order's study", true, self, kStoredUid, kOrderUid, MessageAnswer::No,
       MessageId::JoinExistingStudyQuestion, WorklistStudy::OrderStudy, kOrderUid},
      {"stored, Yes joins it before the order's", true, self, kStoredUid, kOrderUid,
       MessageAnswer::Yes, MessageId::JoinExistingStudyQuestion, WorklistStudy::ExistingStudy,
       kStoredUid},
      {"stored in the order's own study: nothing to ask",
       true,
       self,
       kOrderUid,
       kOrderUid,
       MessageAnswer::No,
       {},
       WorklistStudy::ExistingStudy,
       kOrderUid},
      // Another patient's images are never joined, whatever the operator would answer.
      {"another patient's: the order's study, and the operator is told", true, other, kStoredUid,
       kOrderUid, MessageAnswer::Yes, MessageId::AccessionOfOtherPatient, WorklistStudy::OrderStudy,
       kOrderUid},
      {"another patient's without an order study: a new one", true, other, kStoredUid, QString(),
       MessageAnswer::Yes, MessageId::AccessionOfOtherPatient, WorklistStudy::NewStudy, QString()},
      {"another patient's in the order's study: a new one", true, other, kOrderUid, kOrderUid,
       MessageAnswer::Yes, MessageId::AccessionOfOtherPatient, WorklistStudy::NewStudy, QString()},
  };
  // The other patient must exist so stored images can belong to them and the warning can name
  // them.
  patient(other, QStringLiteral("Other"), QStringLiteral("Otto"));
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const QString accession = QStringLiteral("A'%1").arg(++n); // a quote stays a value
    // Files one image of this case's accession under its owner and study at kNow.
    if (c.stored)
      image(QStringLiteral("1.2.9.%1").arg(n), c.owner, c.storedUid, kNow, accession);
    messages.shown.clear();
    messages.answers = {c.answer};
    const WorklistRow applied = row(accession, c.orderUid);
    const WorklistStudy chosen = apply(applied, false);
    EXPECT_EQ(chosen, c.chosen);
    // The row's order is kept on the study whichever study is chosen.
    EXPECT_EQ(panel.study().order, applied.order);
    ASSERT_EQ(messages.shown.size(), c.message ? 1 : 0);
    if (c.message == MessageId::JoinExistingStudyQuestion) {
      EXPECT_EQ(messages.shown[0].text, language->message(MessageId::JoinExistingStudyQuestion));
      EXPECT_EQ(messages.shown[0].buttons, MessageButtons::YesNo);
    } else if (c.message == MessageId::AccessionOfOtherPatient) {
      // Whose images they are: ID and name of the other patient.
      EXPECT_EQ(messages.shown[0].text, language->message(MessageId::AccessionOfOtherPatient)
                                            .arg(accession, QStringLiteral("OTHER, Other / Otto")));
      EXPECT_EQ(messages.shown[0].icon, MessageIcon::Warning);
      EXPECT_EQ(messages.shown[0].buttons, MessageButtons::Ok);
    }
    // An empty studyUid means a fresh UID is expected, different from both the stored study and
    // the order's.
    if (c.studyUid.isEmpty()) {
      EXPECT_TRUE(panel.study().isOpen());
      EXPECT_NE(panel.study().studyUid, kStoredUid);
      EXPECT_NE(panel.study().studyUid, kOrderUid);
    } else {
      EXPECT_EQ(panel.study().studyUid, c.studyUid);
    }
    // Every case opens a study with a series UID, kNow's date and time, and an image counter of 0.
    EXPECT_FALSE(panel.study().seriesUid.isEmpty());
    EXPECT_EQ(panel.study().studyDate, QStringLiteral("20260309"));
    EXPECT_EQ(panel.study().studyTime, QStringLiteral("101112"));
    EXPECT_EQ(panel.study().imageCounter, 0);
    // Unused answers are dropped so they cannot reach the next case.
    messages.answers.clear();
  }
}

TEST_F(Apply, AnEmergencyApplyKeepsTheStudyWithTheExposuresTaken) {
  for (const QString &order : {QString(), kOrderUid}) {
    SCOPED_TRACE(order.toStdString());
    openStudy();
    cleared = 0;
    // During an emergency with an open study, the row changes only the patient: the study, its
    // series and its three images stay, and nothing is cleared.
    EXPECT_EQ(apply(row(QString(), order), true), WorklistStudy::Unchanged);
    EXPECT_EQ(cleared, 0);
    EXPECT_EQ(panel.study().studyUid, kOpenUid);
    EXPECT_EQ(panel.study().seriesUid, QStringLiteral("1.2.3.4.5"));
    EXPECT_EQ(panel.study().imageCounter, 3);
    EXPECT_EQ(panel.entry(PanelEntry::PatientId), QStringLiteral("WL-7"));
  }
  // No exposure yet: the order's study is the one the first exposure opens.
  panel.closeStudy();
  EXPECT_EQ(apply(row(QString(), kOrderUid), true), WorklistStudy::OrderStudy);
  EXPECT_EQ(panel.study().studyUid, kOrderUid);
}

TEST_F(Apply, TwoPatientsOrderedTheSameProcedureNeverShareAStudy) {
  // Two answers of the provider: different patients and accessions, one procedure code.
  std::vector<dicom::DicomObject> answers;
  // Each answer carries a patient name and ID, an accession, a study UID and a procedure code
  // item; both answers share the code XR-CHEST.
  for (const char *n : {"1", "2"}) {
    dicom::DicomObject a;
    a.setText({0x0010, 0x0010}, QStringLiteral("Patient%1^Pat").arg(n));
    a.setText({0x0010, 0x0020}, QStringLiteral("PID-%1").arg(n));
    a.setText({0x0008, 0x0050}, QStringLiteral("ACC-%1").arg(n));
    a.setText({0x0020, 0x000D}, QStringLiteral("1.2.826.0.1.3680043.9.7133.4.%1").arg(n));
    dicom::DicomObject code;
    code.setText({0x0008, 0x0100}, QStringLiteral("XR-CHEST"));
    a.appendItem({0x0032, 0x1064}, code);
    answers.push_back(std::move(a));
  }
  const QList<WorklistRow> rows = worklistRowsFromAnswers(answers, 1);
  ASSERT_EQ(rows.size(), 2);
  QStringList studies;
  for (const WorklistRow &r : rows) {
    // Each apply opens a study for its row, and the exposure is then filed under the panel's
    // patient, study and accession.
    apply(r, false);
    EXPECT_EQ(panel.entry(PanelEntry::AccessionNumber), r.order.accessionNumber);
    // The exposure taken for her, filed as the exposure road files it.
    image(dicom::newUid(), panel.entry(PanelEntry::PatientId), panel.study().studyUid, kNow,
          panel.entry(PanelEntry::AccessionNumber));
    studies << panel.study().studyUid;
  }
  EXPECT_TRUE(messages.shown.isEmpty());
  // Each patient got a study of their own, and the first accession is held by PID-1 alone.
  EXPECT_NE(studies[0], studies[1]);
  EXPECT_EQ(rec->otherPatientsOfAccession(QStringLiteral("ACC-1"), QStringLiteral("PID-1")).size(),
            0);
}

} // namespace

// A step that decides whose the images are fails: nothing of the order is applied, the
// panel, the open study and the images stay as they were, and the operator is told.
TEST_F(Apply, AFailedLookupOrEmergencyMoveAppliesNothingAndIsTold) {
  // Each case breaks one step, applies a normal or emergency row, checks that nothing changed,
  // then repairs the step for the next case.
  const struct {
    const char *what;
    bool emergency;
    std::function<void()> breakIt;
    std::function<void()> repair;
  } cases[] = {
      {"the examinations of the accession cannot be looked up", false,
       [this] { db->run(QStringLiteral("ALTER TABLE Images RENAME TO ImagesGone")); },
       [this] { db->run(QStringLiteral("ALTER TABLE ImagesGone RENAME TO Images")); }},
      {"the emergency exposures cannot be moved (no journal of the store)", true,
       [this] { stripFiles = {st.path(QStringLiteral("dcmimg/1.2.3.dcm"))}; },
       [this] { stripFiles.clear(); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    openStudy();
    const CurrentStudy before = panel.study();
    messages.shown.clear();
    c.breakIt();
    EXPECT_EQ(apply(row(QStringLiteral("ACC-1"), kOrderUid), c.emergency),
              WorklistStudy::NotApplied);
    EXPECT_EQ(panel.read().PATID, QStringLiteral("000-000-000")) << "the panel is unchanged";
    EXPECT_EQ(panel.study().studyUid, before.studyUid);
    EXPECT_EQ(panel.study().seriesUid, before.seriesUid);
    EXPECT_TRUE(panel.study().order.isEmpty());
    EXPECT_EQ(cleared, 0) << "the open study was not closed";
    EXPECT_TRUE(relabelled.isEmpty()) << "no image held in memory changed its patient";
    EXPECT_EQ(rec->countPatient(QStringLiteral("WL-7")), 0);
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].icon, MessageIcon::Critical);
    // The message starts with WorklistEntryNotApplied filled with the patient ID and an empty
    // second argument; only that start is checked.
    EXPECT_TRUE(
        messages.shown[0].text.startsWith(language->message(MessageId::WorklistEntryNotApplied)
                                              .arg(QStringLiteral("WL-7"), QString())
                                              .trimmed()))
        << messages.shown[0].text.toStdString();
    db->CloseDatabase();
    c.repair();
  }
}
