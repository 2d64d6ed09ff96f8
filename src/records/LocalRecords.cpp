#include "records/LocalRecords.h"

#include "config/DateText.h"
#include "records/LocalDatabase.h"
#include "records/PatientIdentity.h"

#include <QVariant>

namespace quendril {
namespace {

// Database dates are ISO text; a day's limit is that day at midnight.
QString midnight(const QDate &d) {
  return isoDate(d) + QStringLiteral(" 00:00:00");
}

// The search lists thousands of dates: ISO text is read digit by digit, and only
// text that is not plain ISO goes the long way.
int digits(const QString &t, int at, int count) {
  int v = 0;
  for (int i = at; i < at + count; ++i) {
    const ushort c = t.at(i).unicode();
    if (c < '0' || c > '9')
      return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

QDate fastDate(const QString &t) {
  if (t.size() == 10 && t.at(4) == QLatin1Char('-') && t.at(7) == QLatin1Char('-')) {
    const int y = digits(t, 0, 4), m = digits(t, 5, 2), d = digits(t, 8, 2);
    if (y >= 0 && m >= 0 && d >= 0)
      return QDate(y, m, d);
  }
  return dateFromIso(t);
}

// A stored date and time as it reads, without a time zone: local time would have the
// C library look the zone up again for every row.
QDateTime fastDateTime(const QString &t) {
  if (t.size() == 19 && t.at(10) == QLatin1Char(' ') && t.at(13) == QLatin1Char(':') &&
      t.at(16) == QLatin1Char(':')) {
    const QDate d = fastDate(t.left(10));
    const int h = digits(t, 11, 2), m = digits(t, 14, 2), s = digits(t, 17, 2);
    if (d.isValid() && h >= 0 && m >= 0 && s >= 0)
      return QDateTime(d, QTime(h, m, s), Qt::UTC);
  }
  const QDateTime slow = dateTimeFromIso(t);
  return slow.isValid() ? QDateTime(slow.date(), slow.time(), Qt::UTC) : QDateTime();
}

// The same for dates read as stored bytes (the study search): no text is made at all.
int digits(QByteArrayView t, int at, int count) {
  int v = 0;
  for (int i = at; i < at + count; ++i) {
    const char c = t.at(i);
    if (c < '0' || c > '9')
      return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

QDate fastDate(QByteArrayView t) {
  if (t.size() == 10 && t.at(4) == '-' && t.at(7) == '-') {
    const int y = digits(t, 0, 4), m = digits(t, 5, 2), d = digits(t, 8, 2);
    if (y >= 0 && m >= 0 && d >= 0)
      return QDate(y, m, d);
  }
  return fastDate(QString::fromUtf8(t));
}

QDateTime fastDateTime(QByteArrayView t) {
  if (t.size() == 19 && t.at(10) == ' ' && t.at(13) == ':' && t.at(16) == ':') {
    const QDate d = fastDate(t.first(10));
    const int h = digits(t, 11, 2), m = digits(t, 14, 2), s = digits(t, 17, 2);
    if (d.isValid() && h >= 0 && m >= 0 && s >= 0)
      return QDateTime(d, QTime(h, m, s), Qt::UTC);
  }
  return fastDateTime(QString::fromUtf8(t));
}

QVariant text(const QString &s) {
  return s.isNull() ? QVariant(QString(QLatin1String(""))) : QVariant(s);
}

ViewImageRow readViewRow(const QSqlQuery &q) {
  ViewImageRow r;
  r.InstanceUID = q.value(QStringLiteral("InstanceUID")).toString();
  r.StudyUID = q.value(QStringLiteral("StudyUID")).toString();
  r.FKeyPatID1 = q.value(QStringLiteral("FKeyPatID1")).toString();
  r.LastName = q.value(QStringLiteral("LastName")).toString();
  r.FirstName = q.value(QStringLiteral("FirstName")).toString();
  r.Birthdate = dateFromIso(q.value(QStringLiteral("Birthdate")).toString());
  r.Sex = q.value(QStringLiteral("Sex")).toString();
  r.StudyDate = dateTimeFromIso(q.value(QStringLiteral("StudyDate")).toString());
  r.ImageTime = QTime::fromString(q.value(QStringLiteral("ImageTime")).toString(),
                                  QStringLiteral("HH:mm:ss"));
  r.Bodypart = q.value(QStringLiteral("Bodypart")).toString();
  r.Archived = q.value(QStringLiteral("Archived")).toInt() != 0;
  return r;
}

ImageListRow readListRow(const QSqlQuery &q) {
  ImageListRow r;
  r.InstanceUID = q.value(0).toString();
  r.StudyDate = dateTimeFromIso(q.value(1).toString());
  r.ImageTime = QTime::fromString(q.value(2).toString(), QStringLiteral("HH:mm:ss"));
  r.Bodypart = q.value(3).toString();
  r.Archived = q.value(4).toInt() != 0;
  r.StudyUID = q.value(5).toString();
  r.FKeyPatID1 = q.value(6).toString();
  return r;
}

PatientRow readPatientRow(const QSqlQuery &q) {
  PatientRow r;
  r.PATID = q.value(QStringLiteral("PATID")).toString();
  r.LastName = q.value(QStringLiteral("LastName")).toString();
  r.FirstName = q.value(QStringLiteral("FirstName")).toString();
  r.Birthdate = dateFromIso(q.value(QStringLiteral("Birthdate")).toString());
  r.Sex = q.value(QStringLiteral("Sex")).toString();
  return r;
}

const QString kViewOrder = QStringLiteral(" ORDER BY LastName, FirstName, StudyDate, ImageTime");

} // namespace

QDate storedDate(QByteArrayView text) {
  return fastDate(text);
}

QDateTime storedDateTime(QByteArrayView text) {
  return fastDateTime(text);
}

StoredMoment storedMoment(QByteArrayView t) {
  StoredMoment m;
  if (t.size() == 19 && t.at(4) == '-' && t.at(7) == '-' && t.at(10) == ' ' && t.at(13) == ':' &&
      t.at(16) == ':') {
    m.year = digits(t, 0, 4);
    m.month = digits(t, 5, 2);
    m.day = digits(t, 8, 2);
    m.hour = digits(t, 11, 2);
    m.minute = digits(t, 14, 2);
    m.second = digits(t, 17, 2);
    m.valid = m.year > 0 && QDate::isValid(m.year, m.month, m.day) &&
              QTime::isValid(m.hour, m.minute, m.second);
    if (m.valid)
      return m;
  }
  const QDateTime slow = fastDateTime(QString::fromUtf8(t));
  m = StoredMoment{};
  if (!slow.isValid())
    return m;
  slow.date().getDate(&m.year, &m.month, &m.day);
  m.hour = slow.time().hour();
  m.minute = slow.time().minute();
  m.second = slow.time().second();
  m.valid = true;
  return m;
}

// Each part between the wild cards folded as the stored keys are (the escapes "\_" and
// "\\" pass unchanged).
QString searchKeyPattern(const QString &namePattern) {
  QStringList parts = namePattern.split(QLatin1Char('%'));
  for (QString &part : parts)
    part = searchKey(part);
  return parts.join(QLatin1Char('%'));
}

int LocalRecords::count(const QString &statement, const QVariantList &values) {
  QSqlQuery q = db_.run(statement, values);
  return q.next() ? q.value(0).toInt() : 0;
}

QList<ViewImageRow> LocalRecords::viewRows(const QString &statement, const QVariantList &values) {
  QSqlQuery q = db_.run(statement, values);
  QList<ViewImageRow> rows;
  while (q.next())
    rows << readViewRow(q);
  return rows;
}

int LocalRecords::countPatient(const QString &patId) {
  return count(QStringLiteral("SELECT COUNT(PATID) AS PATCOUNT FROM Patient WHERE PATID = ?"),
               {text(patId)});
}

QStringList LocalRecords::findPatientIds(const QString &lastName, const QString &firstName,
                                         const QDate &birthdate) {
  QSqlQuery q = db_.run(
      QStringLiteral(
          "SELECT PATID FROM Patient WHERE LastName = ? AND FirstName = ? AND Birthdate = ?"),
      {text(lastName), text(firstName), isoDate(birthdate)});
  QStringList ids;
  while (q.next())
    ids << q.value(0).toString();
  return ids;
}

void LocalRecords::insertPatient(const PatientRow &row) {
  db_.run(QStringLiteral("INSERT INTO Patient (PATID, FirstName, LastName, Birthdate, Sex, "
                         "NameKey) VALUES (?, ?, ?, ?, ?, ?)"),
          {text(row.PATID), text(row.FirstName), text(row.LastName), isoDate(row.Birthdate),
           text(row.Sex), searchKey(row.LastName)});
}

std::optional<PatientRow> LocalRecords::readPatient(const QString &patId) {
  QSqlQuery q = db_.run(QStringLiteral("SELECT * FROM Patient WHERE PATID = ?"), {text(patId)});
  if (!q.next())
    return std::nullopt;
  return readPatientRow(q);
}

void LocalRecords::updatePatient(const QString &storedId, const PatientRow &row) {
  db_.run(QStringLiteral(
              "UPDATE Patient SET PATID = ?, LastName = ?, FirstName = ?, Birthdate = ?, Sex = ? "
              "WHERE PATID = ?"),
          {text(row.PATID), text(row.LastName), text(row.FirstName), isoDate(row.Birthdate),
           text(row.Sex), text(storedId)});
  // A changed name loses its search key to the database's own trigger (other tools
  // change names without one): the new name's key is written after it.
  db_.run(QStringLiteral("UPDATE Patient SET NameKey = ? WHERE PATID = ?"),
          {searchKey(row.LastName), text(row.PATID)});
}

void LocalRecords::movePatientImages(const QString &oldPatId, const QString &newPatId) {
  // An image whose identity is in question is not the patient's to take along.
  db_.run(QStringLiteral("UPDATE Images SET FKeyPatID1 = ? WHERE FKeyPatID1 = ? AND Identity = 0"),
          {text(newPatId), text(oldPatId)});
}

QStringList LocalRecords::patientsWithoutImages() {
  // NOT EXISTS rather than NOT IN: an image row without a patient ID (NULL) would
  // make NOT IN match nothing at all.
  QSqlQuery q =
      db_.run(QStringLiteral("SELECT PATID FROM Patient WHERE NOT EXISTS "
                             "(SELECT 1 FROM Images WHERE Images.FKeyPatID1 = Patient.PATID)"));
  QStringList ids;
  while (q.next())
    ids << q.value(0).toString();
  return ids;
}

void LocalRecords::deletePatient(const QString &patId) {
  db_.run(QStringLiteral("DELETE FROM Patient WHERE PATID = ?"), {text(patId)});
}

int LocalRecords::countImage(const QString &instanceUid) {
  return count(
      QStringLiteral("SELECT COUNT(InstanceUID) AS IMGCOUNT FROM Images WHERE InstanceUID = ?"),
      {text(instanceUid)});
}

void LocalRecords::insertImage(const ImageRecord &row) {
  db_.run(QStringLiteral("INSERT INTO Images (FKeyPatID1, Accessionnumber, Bodypart, InstanceUID, "
                         "StudyUID, StudyDate, ImageTime, Archived, Identity, Arrived) "
                         "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
          {text(row.FKeyPatID1), text(row.AccessionNumber), text(row.Bodypart),
           text(row.InstanceUID), text(row.StudyUID), isoDateTime(row.StudyDate),
           isoTime(row.ImageTime), row.Archived ? 1 : 0, int(row.Identity),
           isoDateTime(row.Arrived.isValid() ? row.Arrived : QDateTime::currentDateTime())});
}

void LocalRecords::setImageIdentity(const QString &instanceUid, IdentityMark mark) {
  db_.run(QStringLiteral("UPDATE Images SET Identity = ? WHERE InstanceUID = ?"),
          {int(mark), text(instanceUid)});
}

IdentityMark LocalRecords::imageIdentity(const QString &instanceUid) {
  QSqlQuery q = db_.run(QStringLiteral("SELECT Identity FROM Images WHERE InstanceUID = ?"),
                        {text(instanceUid)});
  return q.next() ? IdentityMark(q.value(0).toInt()) : IdentityMark::None;
}

QStringList LocalRecords::patientsOfStudy(const QString &studyUid, IdentityMark mark) {
  QSqlQuery q = db_.run(QStringLiteral("SELECT DISTINCT FKeyPatID1 FROM Images WHERE StudyUID = ? "
                                       "AND Identity = ?"),
                        {text(studyUid), int(mark)});
  QStringList ids;
  while (q.next())
    ids << q.value(0).toString();
  return ids;
}

QSet<QString> LocalRecords::patientsWithMarkedImages() {
  QSqlQuery q =
      db_.run(QStringLiteral("SELECT DISTINCT FKeyPatID1 FROM Images WHERE Identity <> 0"), {});
  QSet<QString> ids;
  while (q.next())
    ids.insert(q.value(0).toString());
  return ids;
}

QStringList LocalRecords::markedImages(const QString &patId) {
  QSqlQuery q = db_.run(
      QStringLiteral("SELECT InstanceUID FROM Images WHERE FKeyPatID1 = ? AND Identity <> 0"),
      {text(patId)});
  QStringList uids;
  while (q.next())
    uids << q.value(0).toString();
  return uids;
}

void LocalRecords::moveImageToPatient(const QString &instanceUid, const QString &patId) {
  db_.run(QStringLiteral("UPDATE Images SET FKeyPatID1 = ? WHERE InstanceUID = ?"),
          {text(patId), text(instanceUid)});
}

std::optional<QString> LocalRecords::patientOfImage(const QString &instanceUid) {
  QSqlQuery q = db_.run(QStringLiteral("SELECT FKeyPatID1 FROM Images WHERE InstanceUID = ?"),
                        {text(instanceUid)});
  if (!q.next())
    return std::nullopt;
  return q.value(0).toString();
}

QStringList LocalRecords::imageUidsOfPatient(const QString &patId) {
  QSqlQuery q =
      db_.run(QStringLiteral("SELECT InstanceUID FROM Images WHERE FKeyPatID1 = ?"), {text(patId)});
  QStringList uids;
  while (q.next())
    uids << q.value(0).toString();
  return uids;
}

std::optional<bool> LocalRecords::imageArchived(const QString &instanceUid) {
  QSqlQuery q = db_.run(QStringLiteral("SELECT Archived FROM Images WHERE InstanceUID = ?"),
                        {text(instanceUid)});
  if (!q.next())
    return std::nullopt;
  return q.value(0).toInt() != 0;
}

void LocalRecords::deleteImage(const QString &instanceUid) {
  db_.run(QStringLiteral("DELETE FROM Images WHERE InstanceUID = ?"), {text(instanceUid)});
}

void LocalRecords::markArchived(const QString &instanceUid) {
  db_.run(QStringLiteral("UPDATE Images SET Archived = 1 WHERE InstanceUID = ?"),
          {text(instanceUid)});
}

namespace {

QList<AccessionStudy> accessionStudies(QSqlQuery &q) {
  QList<AccessionStudy> rows;
  while (q.next())
    rows << AccessionStudy{q.value(0).toString(), q.value(1).toString(), q.value(2).toString()};
  return rows;
}

} // namespace

QList<AccessionStudy> LocalRecords::studiesOfAccession(const QString &accessionNumber) {
  QSqlQuery q = db_.run(QStringLiteral("SELECT DISTINCT AccessionNumber, StudyUID, FKeyPatID1 "
                                       "FROM Images WHERE AccessionNumber = ?"),
                        {text(accessionNumber)});
  return accessionStudies(q);
}

QList<AccessionStudy> LocalRecords::studiesOfAccession(const QString &accessionNumber,
                                                       const QString &patId) {
  QSqlQuery q = db_.run(QStringLiteral("SELECT DISTINCT AccessionNumber, StudyUID, FKeyPatID1 "
                                       "FROM Images WHERE AccessionNumber = ? AND FKeyPatID1 = ?"),
                        {text(accessionNumber), text(patId)});
  return accessionStudies(q);
}

QList<PatientRow> LocalRecords::otherPatientsOfAccession(const QString &accessionNumber,
                                                         const QString &patId) {
  QSqlQuery q =
      db_.run(QStringLiteral("SELECT DISTINCT i.FKeyPatID1, p.LastName, p.FirstName FROM Images i "
                             "LEFT JOIN Patient p ON p.PATID = i.FKeyPatID1 "
                             "WHERE i.AccessionNumber = ? AND i.FKeyPatID1 IS NOT ? "
                             "ORDER BY i.FKeyPatID1"),
              {text(accessionNumber), text(patId)});
  QList<PatientRow> rows;
  while (q.next()) {
    PatientRow row;
    row.PATID = q.value(0).toString();
    row.LastName = q.value(1).toString();
    row.FirstName = q.value(2).toString();
    rows << row;
  }
  return rows;
}

namespace {

// For a pattern "text%" with no other wild card and nothing escaped, the first text
// that no longer starts with "text": its last character raised by one. None where that
// cannot be done simply (an empty prefix, a character at the end of its plane).
std::optional<QString> prefixEnd(const QString &pattern) {
  if (pattern.size() < 2 || !pattern.endsWith(QLatin1Char('%')))
    return std::nullopt;
  QString prefix = pattern.chopped(1);
  for (QChar c : prefix)
    if (c == QLatin1Char('%') || c == QLatin1Char('\\') || c == QLatin1Char('_') || c.isSurrogate())
      return std::nullopt;
  const char16_t last = prefix.back().unicode();
  if (last >= 0xD7FF)
    return std::nullopt;
  prefix.back() = QChar(char16_t(last + 1));
  return prefix;
}

// The condition on `column` (a search key) for a LIKE name pattern, with its values. A
// plain prefix is a range of the key's index: SQLite then reads only the matching
// entries instead of testing each against the pattern.
QString keyCondition(const QString &column, const QString &namePattern, QVariantList &values) {
  const QString pattern = searchKeyPattern(namePattern);
  if (const std::optional<QString> above = prefixEnd(pattern)) {
    values << pattern.chopped(1) << *above;
    return QStringLiteral(" AND %1 >= ? AND %1 < ?").arg(column);
  }
  values << pattern;
  return QStringLiteral(" AND %1 LIKE ? ESCAPE '\\'").arg(column);
}

} // namespace

// The search patterns escape their literal "_" and "\" with "\" (PatientSearch.h).
// A name pattern that is only "%" matches every name: the condition is left out, so
// that a patient without a name is found too and the date or ID decides the plan.
QList<PatientRow> LocalRecords::searchPatients(const QString &namePattern,
                                               const std::optional<QString> &idPattern) {
  QString sql =
      QStringLiteral("SELECT PATID, LastName, FirstName, Birthdate, Sex FROM Patient WHERE 1");
  QVariantList values;
  if (namePattern != QLatin1String("%"))
    sql += keyCondition(QStringLiteral("NameKey"), namePattern, values);
  if (idPattern) {
    sql += QStringLiteral(" AND PATID LIKE ? ESCAPE '\\'");
    values << text(*idPattern);
  }
  sql += QStringLiteral(" ORDER BY NameKey, LastName, FirstName, PATID");
  QList<PatientRow> rows;
  db_.readRows(sql, values, [&rows](const LocalDatabase::TextRow &q) {
    rows << PatientRow{q.text(0), q.text(1), q.text(2), fastDate(q.utf8(3)), q.text(4)};
  });
  return rows;
}

// The studies of view_images, read from the study list (one row per study, patient and
// study date with the patient's columns, kept by the database itself) so that no image
// row is read and the plan is fixed: with a period the list's rows of those days; with
// a name the rows of that name, already in the list's order; with neither the patients
// whose ID matches, then their studies.
void LocalRecords::forEachStudy(const QString &namePattern, const std::optional<QString> &idPattern,
                                const std::optional<QDate> &from, const std::optional<QDate> &to,
                                const std::function<void(const StoredStudy &)> &each) {
  const bool period = from && to;
  const bool anyName = namePattern == QLatin1String("%");
  QString sql;
  QVariantList values;
  if (period || !anyName) {
    sql = QStringLiteral("SELECT StudyUID, FKeyPatID1, LastName, FirstName, StudyDate, Birthdate, "
                         "Sex FROM StudyList INDEXED BY ") +
          (period ? QStringLiteral("StudiesOfPeriod") : QStringLiteral("StudiesByName")) +
          QStringLiteral(" WHERE Listed");
    if (period) {
      sql += QStringLiteral(" AND StudyDate BETWEEN ? AND ?");
      values << midnight(*from) << midnight(*to);
    }
    if (!anyName)
      sql += keyCondition(QStringLiteral("NameKey"), namePattern, values);
    if (idPattern) {
      sql += QStringLiteral(" AND FKeyPatID1 LIKE ? ESCAPE '\\'");
      values << text(*idPattern);
    }
  } else {
    sql = QStringLiteral("SELECT s.StudyUID, s.FKeyPatID1, p.LastName, p.FirstName, s.StudyDate, "
                         "p.Birthdate, p.Sex FROM Patient p CROSS JOIN StudyList s INDEXED BY "
                         "StudiesOfPatient ON s.FKeyPatID1 = p.PATID WHERE 1");
    if (idPattern) {
      sql += QStringLiteral(" AND p.PATID LIKE ? ESCAPE '\\'");
      values << text(*idPattern);
    }
  }
  // By name as the keys sort (the search list sorts by the language's own order), a
  // patient's studies oldest first, studies of the same moment by UID.
  sql += (period || !anyName) ? QStringLiteral(" ORDER BY NameKey, 3, 4, 2, 5, 1")
                              : QStringLiteral(" ORDER BY p.NameKey, 3, 4, 2, 5, 1");
  // Thousands of rows: read through SQLite itself, without the driver's copies.
  db_.readRows(sql, values, [&each](const LocalDatabase::TextRow &q) {
    each(StoredStudy{q.utf8(0), q.utf8(1), q.utf8(2), q.utf8(3), q.utf8(4), q.utf8(5), q.utf8(6)});
  });
}

QList<StudyRow> LocalRecords::searchStudies(const QString &namePattern,
                                            const std::optional<QString> &idPattern,
                                            const std::optional<QDate> &from,
                                            const std::optional<QDate> &to) {
  // The rows of one patient follow each other and share that patient's texts.
  QList<StudyRow> rows;
  QByteArray previous;
  forEachStudy(namePattern, idPattern, from, to, [&rows, &previous](const StoredStudy &q) {
    StudyRow r;
    if (!rows.isEmpty() && !q.patientId.isEmpty() && q.patientId == previous) {
      const StudyRow &same = rows.last();
      r.FKeyPatID1 = same.FKeyPatID1;
      r.LastName = same.LastName;
      r.FirstName = same.FirstName;
      r.Birthdate = same.Birthdate;
      r.Sex = same.Sex;
    } else {
      r.FKeyPatID1 = QString::fromUtf8(q.patientId);
      r.LastName = QString::fromUtf8(q.lastName);
      r.FirstName = QString::fromUtf8(q.firstName);
      r.Birthdate = storedDate(q.birthdate);
      r.Sex = QString::fromUtf8(q.sex);
      previous = q.patientId.toByteArray();
    }
    r.StudyUID = QString::fromUtf8(q.studyUid);
    r.StudyDate = storedDateTime(q.studyDate);
    rows << std::move(r);
  });
  return rows;
}

QList<ImageListRow> LocalRecords::imagesOfPatient(const QString &patId, const QString &lastName,
                                                  const QString &firstName) {
  QSqlQuery q =
      db_.run(QStringLiteral(
                  "SELECT InstanceUID, StudyDate, ImageTime, Bodypart, Archived, "
                  "StudyUID, FKeyPatID1 FROM view_images WHERE FKeyPatID1 = ? AND LastName = ? AND "
                  "FirstName = ? ORDER BY StudyDate DESC, ImageTime DESC"),
              {text(patId), text(lastName), text(firstName)});
  QList<ImageListRow> rows;
  while (q.next())
    rows << readListRow(q);
  return rows;
}

QList<ImageListRow> LocalRecords::imagesOfStudy(const QString &studyUid) {
  QSqlQuery q = db_.run(
      QStringLiteral(
          "SELECT InstanceUID, StudyDate, ImageTime, Bodypart, Archived, "
          "StudyUID, FKeyPatID1 FROM view_images WHERE StudyUID = ? ORDER BY ImageTime DESC"),
      {text(studyUid)});
  QList<ImageListRow> rows;
  while (q.next())
    rows << readListRow(q);
  return rows;
}

// An image is old when its study began before the cut-off day and it came to this
// station before that day too: an old study received today is today's work. An image
// whose arrival is not known is aged by its study date alone.
const QString kOldImages =
    QStringLiteral(" FROM view_all_images v JOIN Images i ON i.InstanceUID = v.InstanceUID "
                   "WHERE v.StudyDate <= ? AND (i.Arrived IS NULL OR i.Arrived <= ?)");

QList<ViewImageRow> LocalRecords::imagesUpTo(const QDate &cutoff) {
  return viewRows(QStringLiteral("SELECT v.*") + kOldImages, {midnight(cutoff), midnight(cutoff)});
}

int LocalRecords::countImagesUpTo(const QDate &cutoff) {
  return count(QStringLiteral("SELECT COUNT(v.InstanceUID) AS RecordCount") + kOldImages,
               {midnight(cutoff), midnight(cutoff)});
}

QList<ViewImageRow> LocalRecords::sentImages() {
  return viewRows(QStringLiteral("SELECT * FROM view_all_images WHERE Archived <> 0") + kViewOrder,
                  {});
}

int LocalRecords::countSentImages() {
  return count(
      QStringLiteral(
          "SELECT COUNT(InstanceUID) AS RecordCount FROM view_all_images WHERE Archived <> 0"),
      {});
}

QList<ViewImageRow> LocalRecords::unsentImages() {
  return viewRows(QStringLiteral("SELECT * FROM view_all_images WHERE Archived = 0") + kViewOrder,
                  {});
}

int LocalRecords::countUnsentImages() {
  return count(
      QStringLiteral(
          "SELECT COUNT(InstanceUID) AS RecordCount FROM view_all_images WHERE Archived = 0"),
      {});
}

QList<ViewImageRow> LocalRecords::allImages() {
  return viewRows(QStringLiteral("SELECT * FROM view_all_images") + kViewOrder, {});
}

int LocalRecords::countAllImages() {
  return count(QStringLiteral("SELECT COUNT(InstanceUID) AS RecordCount FROM view_all_images"), {});
}

} // namespace quendril
