#include "records/PatientEntry.h"
#include "records/PatientCorrection.h"

#include "config/DateText.h"
#include "config/Settings.h"
#include "lang/Language.h"
#include "lang/MessageService.h"
#include "log/Failure.h"
#include "log/Log.h"
#include "records/LocalDatabase.h"
#include "records/LocalRecords.h"
#include "records/Registration.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopeGuard>
#include <QVariant>
#include <algorithm>

namespace quendril {
namespace {

const QString kWhereLoad = QStringLiteral("FieldEditForm Form_Load");
const QString kWhereApply = QStringLiteral("FieldEditForm cmdApply");
const QString kWhereEmergency = QStringLiteral("MainForm cmdTouchEmergency_Click");

constexpr qint32 kErrOverflow = 6;

struct Word {
  const char *word;
  char digit; ///< 0: remove the last accepted digit
};
// Dictation software writes numbers as digits or as German number words; "NUR"
// and "SEX" are what it often hears for "null" and "sechs", "FALLS" for "falsch".
constexpr Word kWords[] = {
    {"0", '0'},    {"NULL", '0'}, {"NUR", '0'},   {"1", '1'},    {"EINS", '1'}, {"2", '2'},
    {"ZWEI", '2'}, {"3", '3'},    {"DREI", '3'},  {"4", '4'},    {"VIER", '4'}, {"5", '5'},
    {"FÜNF", '5'}, {"6", '6'},    {"SECHS", '6'}, {"SEX", '6'},  {"7", '7'},    {"SIEBEN", '7'},
    {"8", '8'},    {"ACHT", '8'}, {"9", '9'},     {"NEUN", '9'}, {"FALLS", 0},  {"FALSCH", 0},
};

} // namespace

QStringList sexCodes() {
  return {QStringLiteral("M"), QStringLiteral("F"), QStringLiteral("O")};
}

int sexIndex(const QString &code) {
  return int(sexCodes().indexOf(code.trimmed().toUpper()));
}

PatientRecord PatientEntryFields::record() const {
  PatientRecord r;
  r.LastName = (*this)[EntryBox::LastName];
  r.PATID = (*this)[EntryBox::PatientId];
  r.FirstName = (*this)[EntryBox::FirstName];
  r.Birthdate = (*this)[EntryBox::Birthdate];
  r.Sex = sex;
  r.AccessionNumber = (*this)[EntryBox::AccessionNumber];
  r.Bodypart = (*this)[EntryBox::Bodypart];
  r.StudyDescription = (*this)[EntryBox::StudyDescription];
  return r;
}

QList<int> missingRequired(const PatientEntryFields &fields) {
  QList<int> missing;
  for (int i = 0; i < kRequiredBoxes; ++i)
    if (fields.boxes[std::size_t(i)].trimmed().isEmpty())
      missing << i;
  return missing;
}

QString normaliseBirthdate(const QString &text, int language) {
  const QDate date = parseDateText(text, language);
  return date.isValid() ? toShortDate(date, language) : QString();
}

PatientEntryFields testPatient(int language, const QDate &today) {
  PatientEntryFields f;
  f[EntryBox::LastName] = QStringLiteral("Test");
  f[EntryBox::PatientId] = QStringLiteral("123-456-789");
  f[EntryBox::FirstName] = QStringLiteral("Test");
  f[EntryBox::Birthdate] = toShortDate(today, language);
  f[EntryBox::AccessionNumber] = QStringLiteral("12345678");
  f[EntryBox::Bodypart] = QStringLiteral("Any");
  f[EntryBox::StudyDescription] = QStringLiteral("Test");
  return f;
}

PatientEntryFields quickIdFields(const QString &digits, int language) {
  PatientEntryFields f;
  f[EntryBox::LastName] = digits;
  f[EntryBox::PatientId] = digits;
  f[EntryBox::FirstName] = digits;
  f[EntryBox::Birthdate] = toShortDate(QDate(2000, 1, 1), language);
  f.sex = QStringLiteral("M");
  return f;
}

PatientRecord emergencyPatient(const QString &caption, int language, const QDate &today) {
  PatientRecord r;
  const QString name = caption.toUpper();
  r.LastName = name;
  r.FirstName = name;
  r.StudyDescription = name;
  r.PATID = kEmergencyPatientId;
  r.Birthdate = toShortDate(today, language);
  r.Sex = QStringLiteral("O");
  return r;
}

QString patientWindowCaption(const QString &programTitle, const QString &versionText,
                             const PatientRecord &patient, bool emergency) {
  return programTitle + QLatin1Char(' ') + versionText + QStringLiteral(" - ") + patient.PATID +
         QStringLiteral(", ") + patient.LastName +
         (emergency ? QStringLiteral(", ") : QStringLiteral(" / ")) + patient.FirstName;
}

// --- PatID.txt ---

bool PatientIdCounter::exists() const {
  return QFileInfo::exists(path_);
}

std::optional<int> PatientIdCounter::read() const {
  QFile file(path_);
  // Open first and ask about existence only on failure: while the file is being
  // replaced, a separate existence test can miss it for a moment.
  if (!file.open(QIODevice::ReadOnly)) {
    if (!QFileInfo::exists(path_))
      return std::nullopt;
    throw Failure(kErrPathAccess, QStringLiteral("Cannot read the patient number file %1: %2")
                                      .arg(path_, file.errorString()));
  }
  const QString content = QString::fromUtf8(file.readAll()).trimmed();
  if (content.isEmpty())
    return std::nullopt;
  bool ok = false;
  const int value = content.toInt(&ok);
  if (!ok || value < 0 || value > kMaximum)
    throw Failure(kErrConversion,
                  QStringLiteral("The patient number file %1 does not hold a number from 0 to %2 "
                                 "(\"%3\"); no patient number is handed out until it is corrected")
                      .arg(path_)
                      .arg(kMaximum)
                      .arg(content.left(40)));
  return value;
}

void PatientIdCounter::write(int value) const {
  QSaveFile file(path_);
  if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::number(value) + "\n") < 0 ||
      !file.commit())
    throw Failure(kErrPathAccess, QStringLiteral("Cannot write the patient number file %1: %2")
                                      .arg(path_, file.errorString()));
}

// --- quick ID ---

QString applyDictatedTail(const QString &accepted, const QString &tail) {
  QString t = tail.toUpper();
  if (t.startsWith(QLatin1Char(' ')))
    t.remove(0, 1);
  for (const Word &w : kWords) {
    if (t != QString::fromUtf8(w.word))
      continue;
    if (w.digit)
      return accepted + QLatin1Char(w.digit);
    return accepted.left(accepted.size() - 1);
  }
  return accepted;
}

QString quickIdAfterChange(const QString &text, const QString &accepted) {
  if (text.startsWith(accepted))
    return applyDictatedTail(accepted, text.mid(accepted.size()));
  // Backspace, "," or typing over the selection: the digits still at the front stay.
  qsizetype digits = 0;
  while (digits < text.size() && text.at(digits) >= QLatin1Char('0') &&
         text.at(digits) <= QLatin1Char('9'))
    ++digits;
  return applyDictatedTail(text.left(digits), text.mid(digits));
}

// --- the dialog's rules ---

PatientEntry::PatientEntry(PatientEntryContext context, PatientEntryHooks hooks,
                           PatientEntryMode mode)
    : ctx_(std::move(context)), hooks_(std::move(hooks)), mode_(mode) {}

bool PatientEntry::numbering() const {
  return ctx_.settings.UniquePatientID != 0;
}

QString PatientEntry::today() const {
  return toShortDate(QDate::currentDate(), ctx_.settings.Language);
}

QString PatientEntry::dateHint() const {
  return QStringLiteral("[ ") + today() + QStringLiteral(" ]");
}

QString PatientEntry::normaliseBirthdate(const QString &text) const {
  return quendril::normaliseBirthdate(text, ctx_.settings.Language);
}

int PatientEntry::firstFreeNumber(int from) {
  // A counter file restored from an old backup would hand out numbers that already
  // name other patients; their images must never be merged.
  int n = from;
  runLoggedAndGoOn(kWhereLoad, [&] {
    while (ctx_.records.countPatient(QString::number(n)) > 0) {
      if (n >= PatientIdCounter::kMaximum)
        throw Failure(kErrOverflow, QStringLiteral("Every patient number up to %1 is in use")
                                        .arg(PatientIdCounter::kMaximum));
      ++n;
    }
  });
  ctx_.records.database().CloseDatabase();
  return n;
}

PatientEntryFields PatientEntry::load() {
  PatientEntryFields f;
  idEditable_ = true;
  counter_.reset();
  loadedId_.clear();
  if (mode_ == PatientEntryMode::Edit) {
    const PatientContext &p = ctx_.panel;
    f[EntryBox::LastName] = p.entry(PanelEntry::LastName);
    f[EntryBox::PatientId] = p.entry(PanelEntry::PatientId);
    f[EntryBox::FirstName] = p.entry(PanelEntry::FirstName);
    f[EntryBox::Birthdate] = p.entry(PanelEntry::Birthdate);
    f[EntryBox::AccessionNumber] = p.entry(PanelEntry::AccessionNumber);
    f[EntryBox::Bodypart] = p.entry(PanelEntry::Bodypart);
    f[EntryBox::StudyDescription] = p.entry(PanelEntry::StudyDescription);
    const QString sex = p.entry(PanelEntry::Sex);
    // An unknown or empty sex is "O", as the database stores it; never silently "M".
    f.sex = sexIndex(sex) >= 0 ? sex.trimmed().toUpper() : QStringLiteral("O");
    loadedId_ = f[EntryBox::PatientId].trimmed();
    idEditable_ = !numbering();
    return f;
  }
  if (!numbering())
    return f;
  try {
    const std::optional<int> stored = PatientIdCounter(ctx_.counterFile).read();
    if (!stored)
      return f; // no file: the operator types the ID
    counter_ = firstFreeNumber(*stored);
    f[EntryBox::PatientId] = QString::number(*counter_);
    idEditable_ = false;
  } catch (const Failure &failure) {
    // The operator may still type an ID by hand; the system hands out none.
    log::LogError(failure.number(), failure.description(), kWhereLoad);
    showFailure(failure.number(), failure.description());
  }
  return f;
}

PatientEntryFields PatientEntry::cleaned(const PatientEntryFields &fields) const {
  PatientEntryFields f = fields;
  for (QString &box : f.boxes)
    box = box.trimmed();
  f[EntryBox::Birthdate] = normaliseBirthdate(f[EntryBox::Birthdate]);
  f.sex = sexIndex(f.sex) >= 0 ? f.sex.trimmed().toUpper() : QStringLiteral("O");
  return f;
}

void PatientEntry::warnMissing(const QList<int> &missing) {
  QString text;
  for (int box : missing)
    text += ctx_.language.TitleText(QStringLiteral("FieldEditForm.Label1_%1").arg(box)) +
            QLatin1Char('\n');
  text += QLatin1Char('\n') + ctx_.language.message(MessageId::RequiredFieldsEmpty);
  ctx_.messages.show(MessageIcon::Warning, text, MessageButtons::Ok, ctx_.programTitle);
}

// The patient was not taken: the operator reads so in the interface language, with
// the cause beneath.
void PatientEntry::showApplyFailure(const QString &cause) {
  ctx_.messages.show(MessageIcon::Critical,
                     ctx_.language.message(MessageId::PatientNotApplied).arg(cause),
                     MessageButtons::Ok, ctx_.programTitle);
}

void PatientEntry::showFailure(qint32 number, const QString &description) {
  ctx_.messages.show(MessageIcon::Critical, QStringLiteral("%1 (%2)").arg(description).arg(number),
                     MessageButtons::Ok, ctx_.programTitle);
}

bool PatientEntry::differs(const PatientRow &row, const PatientEntryFields &f) const {
  return row.PATID != f[EntryBox::PatientId] || row.LastName != f[EntryBox::LastName] ||
         row.FirstName != f[EntryBox::FirstName] ||
         row.Birthdate != parseDateText(f[EntryBox::Birthdate], ctx_.settings.Language) ||
         row.Sex != f.sex;
}

void PatientEntry::overwriteStored(const QString &storedId, const PatientEntryFields &f) {
  const QString newId = numbering() ? storedId : f[EntryBox::PatientId];
  const PatientRow row{newId, f[EntryBox::LastName], f[EntryBox::FirstName],
                       parseDateText(f[EntryBox::Birthdate], ctx_.settings.Language), f.sex};
  PatientRecord corrected = f.record();
  corrected.PATID = newId;
  // The images and the patient row change together or not at all: a half-done rename
  // would leave images whose patient no search can find, or files naming the old one.
  correct(storedId, corrected, {}, [&] {
    if (newId != storedId)
      ctx_.records.movePatientImages(storedId, newId);
    ctx_.records.updatePatient(storedId, row);
  });
  movedAll_ = true;
}

void PatientEntry::correct(const QString &oldId, const PatientRecord &corrected,
                           const QStringList &uids, const std::function<void()> &rows) {
  if (!ctx_.journal)
    throw Failure(kErrCondition, QStringLiteral("No journal of the image store: a correction "
                                                "cannot reach the stored files"));
  PatientCorrection(ctx_.records, *ctx_.journal, ctx_.imageStorageDir, ctx_.settings.Language)
      .apply(oldId, corrected, uids, rows);
}

// A stored patient whose correction fails throws: nothing after it may show the
// corrected patient while the stored files and rows still name the old one.
bool PatientEntry::settleStoredPatient(const PatientEntryFields &f) {
  const QString entered = f[EntryBox::PatientId];
  bool enteredStored = false;
  const auto close = qScopeGuard([&] { ctx_.records.database().CloseDatabase(); });
  [&] {
    ctx_.records.database().EnsureDatabaseOpen();
    std::optional<PatientRow> row = ctx_.records.readPatient(entered);
    QString storedId = entered;
    // Edit mode with a corrected ID that names no other patient: the stored patient
    // is the one the dialog was opened with.
    if (!row && mode_ == PatientEntryMode::Edit && !numbering() && !loadedId_.isEmpty() &&
        loadedId_ != entered) {
      row = ctx_.records.readPatient(loadedId_);
      storedId = loadedId_;
    }
    if (!row)
      return;
    enteredStored = storedId == entered;
    if (!differs(*row, f))
      return;
    const QString question = ctx_.language.message(MessageId::PatientIdStoredDiffers) +
                             QLatin1Char('\n') + row->PATID + QLatin1Char('\n') + row->LastName +
                             QLatin1Char('\n') + row->FirstName + QLatin1Char('\n') +
                             toShortDate(row->Birthdate, ctx_.settings.Language);
    // The stored data are replaced for good: Enter keeps them.
    if (ctx_.messages.show(MessageIcon::Question, question, MessageButtons::YesNoDefaultNo,
                           ctx_.programTitle) != MessageAnswer::Yes)
      return;
    overwriteStored(storedId, f);
    enteredStored = true;
  }();
  return enteredStored;
}

void PatientEntry::advanceCounter(const QString &usedId) {
  if (mode_ != PatientEntryMode::New || !counter_ || usedId != QString::number(*counter_))
    return;
  int next = *counter_ + 1;
  const PatientIdCounter file(ctx_.counterFile);
  try {
    if (!file.exists())
      return;
    // Never move the file backwards past a number handed out meanwhile.
    try {
      if (const std::optional<int> now = file.read())
        next = std::max(next, *now);
    } catch (const Failure &) {
      // A damaged file is replaced by the next free number.
    }
    file.write(next);
    counter_ = next;
  } catch (const Failure &failure) {
    log::LogError(failure.number(), failure.description(), kWhereApply);
    showFailure(failure.number(), failure.description());
  }
}

ApplyResult PatientEntry::apply(const PatientEntryFields &input) {
  movedAll_ = false;
  try {
    const PatientEntryFields f = cleaned(input);
    // Checked before the open study is closed: a form sent back for a missing field
    // must not have cost the radiographer the study on screen.
    const QList<int> missing = missingRequired(f);
    if (!missing.isEmpty()) {
      warnMissing(missing);
      return ApplyResult::Incomplete;
    }
    // The last number is refused before anything is stored: handing it out without
    // being able to advance would give it to the next patient as well.
    if (mode_ == PatientEntryMode::New && counter_ &&
        f[EntryBox::PatientId] == QString::number(*counter_) &&
        *counter_ >= PatientIdCounter::kMaximum)
      throw Failure(kErrOverflow, QStringLiteral("The patient number counter in %1 is at its "
                                                 "limit %2")
                                      .arg(ctx_.counterFile)
                                      .arg(PatientIdCounter::kMaximum));
    if (mode_ == PatientEntryMode::New) {
      if (hooks_.clearStudy)
        hooks_.clearStudy();
      ctx_.panel.closeStudy();
    }
    const bool stored = settleStoredPatient(f);
    const PatientRecord patient = f.record();
    // The open study was taken under a wrong ID: its images, and only those that are
    // the old patient's, follow the correction into their files and rows before the
    // panel and the viewer show the new patient. A correction that fails stops here,
    // with panel, viewer, files and rows still naming the old patient.
    if (mode_ == PatientEntryMode::Edit && !loadedId_.isEmpty() && !movedAll_ &&
        loadedId_ != patient.PATID && hooks_.stripFiles) {
      QStringList uids;
      for (const QString &file : hooks_.stripFiles())
        uids << QFileInfo(file).completeBaseName();
      const auto close = qScopeGuard([&] { ctx_.records.database().CloseDatabase(); });
      if (!uids.isEmpty())
        correct(loadedId_, patient, uids);
    }
    if (mode_ == PatientEntryMode::Edit)
      ctx_.panel.correct(patient);
    else
      ctx_.panel.makeCurrent(patient);
    if (!stored)
      ctx_.registration.AddPatient2Database(ctx_.panel);
    if (mode_ == PatientEntryMode::Edit && !loadedId_.isEmpty() && hooks_.patientCorrected)
      hooks_.patientCorrected(loadedId_, patient);
    advanceCounter(patient.PATID);
    if (hooks_.setCaption)
      hooks_.setCaption(patientWindowCaption(ctx_.programTitle, ctx_.versionText, patient, false));
    if (hooks_.showXrayReady)
      hooks_.showXrayReady();
    return ApplyResult::Applied;
  } catch (const Failure &failure) {
    log::LogError(failure.number(), failure.description(), kWhereApply);
    showApplyFailure(failureText(failure.number(), failure.description()));
  } catch (const std::exception &e) {
    log::LogError(kErrGeneral, QString::fromUtf8(e.what()), kWhereApply);
    showApplyFailure(failureText(kErrGeneral, QString::fromUtf8(e.what())));
  }
  return ApplyResult::Failed;
}

void PatientEntry::emergency(const QString &emergencyCaption) {
  runLoggedAndGoOn(kWhereEmergency, [&] {
    if (hooks_.clearStudy)
      hooks_.clearStudy();
    ctx_.panel.closeStudy();
    const PatientRecord patient =
        emergencyPatient(emergencyCaption, ctx_.settings.Language, QDate::currentDate());
    ctx_.panel.makeCurrent(patient);
    ctx_.panel.setImageComment(QString());
    ctx_.registration.AddPatient2Database(ctx_.panel);
    if (hooks_.setCaption)
      hooks_.setCaption(patientWindowCaption(ctx_.programTitle, ctx_.versionText, patient, true));
    if (hooks_.showXrayReady)
      hooks_.showXrayReady();
  });
  if (hooks_.startExposure)
    hooks_.startExposure();
}

} // namespace quendril
