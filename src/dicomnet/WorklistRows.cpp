/*
 * Builds the worklist window's rows from the provider's answers and from local appointments,
 * normalises their times and sorts them. worklistRowsFromAnswers calls rowOf once per answer.
 * rowOf fills its cells in independent groups, each wrapped in step, so an exception in one group
 * leaves only that group's cells empty. It then attaches the ScheduledOrder read by orderOf and
 * copies the requested procedure code value into the ProcedureCode cell. worklistTimeText formats
 * the Time cell for both sources, and sortWorklistRows orders a list by one column.
 */
#include "dicomnet/WorklistRows.h"

#include "config/DateText.h"
#include "dicom/DicomObject.h"
#include "dicom/PersonName.h"
#include "dicom/Tags.h"

#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>
#include <exception>

namespace quendril {
namespace {

using dicom::Tag;
using namespace dicom::tags;

/// A radiographer types names with apostrophes the old list could not hold; the acute
/// accent keeps the look of the name.
QString withAcuteAccents(QString text) {
  // Every apostrophe becomes U+00B4, so "O'Neil" shows as "O´Neil". Only the name cells of
  // provider rows pass through here; appointment names are copied unchanged.
  return text.replace(QLatin1Char('\''), QChar(0x00B4));
}

/// One step of a row: a step that fails leaves its cell as it is, and the next runs.
template <typename Step> void step(Step &&s) {
  // Only exceptions derived from std::exception are swallowed; any other throw still leaves rowOf.
  // Cells assigned before the throw inside the same step keep their values.
  try {
    s();
  } catch (const std::exception &) {
  }
}

// Each part is trimmed, so values that are only whitespace count as empty when codesOf tests the
// code.
OrderCode codeOf(const dicom::DicomObject &item) {
  return {item.text(kCodeValue).trimmed(), item.text(kCodingScheme).trimmed(),
          item.text(kCodeMeaning).trimmed()};
}

/// The codes of sequence `tag`, items without any part left out.
QList<OrderCode> codesOf(const dicom::DicomObject &object, Tag tag) {
  QList<OrderCode> codes;
  // Items are read in sequence order, so the first code in the list comes from the first non-empty
  // item.
  for (int i = 0; i < object.itemCount(tag); ++i)
    if (const OrderCode code = codeOf(object.item(tag, i)); !code.isEmpty())
      codes << code;
  return codes;
}

/// The order of an answer, each part read on its own so that one missing part leaves
/// the others. Names keep every component group.
ScheduledOrder orderOf(const dicom::DicomObject &answer) {
  namespace tags = dicom::tags;
  ScheduledOrder o;
  // The plain attributes share one step: if one read throws, the attributes after it in this group
  // stay empty while the later groups still run.
  step([&] {
    o.accessionNumber = answer.text(tags::kAccession).trimmed();
    o.requestedProcedureId = answer.text(kRequestedProcedureId).trimmed();
    o.requestedProcedureDescription = answer.text(kRequestedProcedureDescription).trimmed();
    o.referringPhysician = answer.text(kReferringPhysician).trimmed();
    o.admissionId = answer.text(kAdmissionId).trimmed();
    o.patientName = answer.text(tags::kPatientName).trimmed();
    o.specificCharacterSet = answer.text(kCharacterSet).trimmed();
    o.issuerOfPatientId = answer.text(kIssuerOfPatientId).trimmed();
  });
  step([&] {
    const QString uid = answer.text(tags::kStudyUid).trimmed();
    // A UID that isSafeUid rejects leaves studyInstanceUid empty, the same as an answer without
    // one.
    if (dicom::isSafeUid(uid))
      o.studyInstanceUid = uid;
  });
  step([&] {
    const QList<OrderCode> codes = codesOf(answer, kRequestedProcedureCodes);
    if (!codes.isEmpty())
      o.requestedProcedureCode = codes.first();
  });
  step([&] {
    // Only the first Scheduled Procedure Step item is read; any further items are ignored.
    if (answer.itemCount(kScheduledSteps) == 0)
      return;
    const dicom::DicomObject first = answer.item(kScheduledSteps, 0);
    o.scheduledStepId = first.text(kStepId).trimmed();
    o.scheduledStepDescription = first.text(kStepDescription).trimmed();
    o.scheduledProtocolCodes = codesOf(first, kProtocolCodes);
  });
  return o;
}

WorklistRow rowOf(const dicom::DicomObject &answer, int language) {
  namespace tags = dicom::tags;
  WorklistRow row;
  step([&] {
    const dicom::PersonName name = dicom::personNameOf(answer, tags::kPatientName);
    row[WorklistColumn::LastName] = withAcuteAccents(name.last);
    row[WorklistColumn::FirstName] = withAcuteAccents(name.first);
    row[WorklistColumn::MiddleName] = withAcuteAccents(name.middle);
  });
  step([&] {
    row[WorklistColumn::Accession] = answer.text(tags::kAccession);
    row[WorklistColumn::Bodypart] = answer.text(tags::kBodyPart);
    row[WorklistColumn::StudyDescription] = answer.text(tags::kStudyDescription);
  });
  step([&] {
    // The Time cell comes from the first step's start time, in the same "hh:mm:ss" form that
    // appointment rows use.
    if (answer.itemCount(kScheduledSteps) > 0)
      row[WorklistColumn::Time] =
          worklistTimeText(answer.item(kScheduledSteps, 0).text(kStepStartTime));
  });
  step([&] {
    const QString birth = answer.text(tags::kBirthDate).trimmed();
    if (birth.isEmpty())
      return;
    // "19800315" is a valid date and is shown as the short date for `language`; a text such as
    // "1980" or "19801345" fails to parse and is shown as received.
    const QDate date = QDate::fromString(birth, QStringLiteral("yyyyMMdd"));
    row[WorklistColumn::Birthdate] = date.isValid() ? toShortDate(date, language) : birth;
  });
  step([&] {
    row[WorklistColumn::PatientId] = answer.text(tags::kPatientId);
    row[WorklistColumn::Sex] = answer.text(tags::kSex);
  });
  // orderOf runs outside step because each of its parts catches its own failures. The
  // ProcedureCode cell stays empty when no requested procedure code was found.
  row.order = orderOf(answer);
  row[WorklistColumn::ProcedureCode] = row.order.requestedProcedureCode.value;
  return row;
}

} // namespace

QList<WorklistRow> worklistRowsFromAnswers(const std::vector<dicom::DicomObject> &answers,
                                           int language) {
  QList<WorklistRow> rows;
  rows.reserve(qsizetype(answers.size()));
  for (const dicom::DicomObject &answer : answers)
    rows << rowOf(answer, language);
  return rows;
}

WorklistRow worklistRowFromAppointment(const AppointmentRow &a) {
  WorklistRow row;
  // Appointment rows leave MiddleName, ProcedureCode and the order at their defaults.
  row[WorklistColumn::Time] = worklistTimeText(a.TerminZeit);
  row[WorklistColumn::LastName] = a.LastName;
  row[WorklistColumn::FirstName] = a.FirstName;
  row[WorklistColumn::Birthdate] = a.Birthdate;
  row[WorklistColumn::PatientId] = a.PATID;
  row[WorklistColumn::Sex] = a.Sex;
  row[WorklistColumn::Accession] = a.AccessionNumber;
  row[WorklistColumn::Bodypart] = a.TerminBodypart;
  row[WorklistColumn::StudyDescription] = a.StudyDescription;
  return row;
}

QString worklistTimeText(const QString &text) {
  const QString t = text.trimmed();
  if (t.isEmpty())
    return t;
  // DICOM TM: HH, HHMM, HHMMSS with an optional fraction.
  static const QRegularExpression dicom(
      QStringLiteral("^(\\d{2})(\\d{2})?(\\d{2})?(\\.\\d{1,6})?$"));
  // "0930" captures "09" and "30"; the empty seconds group converts to 0, giving "09:30:00".
  // "143005.123" gives "14:30:05", and the fraction is dropped. "2530" matches, but its QTime is
  // invalid, so it goes on to the clock pattern.
  if (const QRegularExpressionMatch m = dicom.match(t); m.hasMatch()) {
    const QTime time(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (time.isValid())
      return time.toString(QStringLiteral("hh:mm:ss"));
  }
  // Database and old DICOM texts: HH:MM[:SS], alone or after a date.
  static const QRegularExpression clock(
      QStringLiteral("(?:^|[ T])(\\d{1,2}):(\\d{2})(?::(\\d{2}))?(?:\\.\\d+)?$"));
  // Only the end is anchored, and the time must follow the start of the text, a space or a "T".
  // "2024-01-05T7:05" therefore gives "07:05:00". A text that neither pattern turns into a valid
  // time is returned trimmed.
  if (const QRegularExpressionMatch m = clock.match(t); m.hasMatch()) {
    const QTime time(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (time.isValid())
      return time.toString(QStringLiteral("hh:mm:ss"));
  }
  return t;
}

void sortWorklistRows(QList<WorklistRow> &rows, int column) {
  // Columns outside 0 to kWorklistColumns - 1 leave the list untouched.
  if (column < 0 || column >= kWorklistColumns)
    return;
  // stable_sort keeps rows with equal cells in their previous order. localeAwareCompare follows
  // the platform locale, and zero-padded "hh:mm:ss" cells sort chronologically.
  std::stable_sort(rows.begin(), rows.end(), [column](const WorklistRow &a, const WorklistRow &b) {
    return QString::localeAwareCompare(a.cells[column], b.cells[column]) < 0;
  });
}

} // namespace quendril
