#pragma once
// Naming the patient before an exposure: the rules of the patient data dialog (new
// patient and edit), the sequential patient numbers kept in "PatID.txt", the
// one-touch emergency patient and the dictation rules of the quick ID box. The
// result of every path is the same: the patient panel is filled and the patient is
// registered in the local database.
#include "records/PatientContext.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>

namespace quendril {

class StoreJournal;

struct Settings;
class Language;
class LocalRecords;
class MessageService;
class Registration;

/// The input boxes of the patient dialog, numbered as the dialog's control array.
enum class EntryBox {
  LastName = 0,
  PatientId = 1,
  FirstName = 2,
  Birthdate = 3,
  AccessionNumber = 4,
  Bodypart = 5,
  StudyDescription = 6
};
inline constexpr int kEntryBoxes = 7;
/// Boxes 0 to 3 (names, ID, birth date) must be filled.
inline constexpr int kRequiredBoxes = 4;

/// The DICOM sex codes (0010,0040) offered by the dialog's list, in list order.
QStringList sexCodes();
/// The list position of a code (compared in upper case); -1 when it is none of them.
int sexIndex(const QString &code);

/// What the dialog holds: the seven boxes and the chosen sex code.
struct PatientEntryFields {
  std::array<QString, kEntryBoxes> boxes;
  /// Empty until the operator chooses one: a patient query then matches either sex, and
  /// a patient registered without a choice is stored as "O".
  QString sex;

  QString &operator[](EntryBox b) { return boxes[std::size_t(b)]; }
  const QString &operator[](EntryBox b) const { return boxes[std::size_t(b)]; }
  /// The panel's record (sex from the list).
  PatientRecord record() const;
};

/// Positions (0 to 3) of the required boxes that are empty after trimming.
QList<int> missingRequired(const PatientEntryFields &fields);
/// A text that is a date becomes that date in the language's short form; anything
/// else becomes empty, so that the required-field check reports it.
QString normaliseBirthdate(const QString &text, int language);
/// The test patient offered by a double click on the dialog's heading.
PatientEntryFields testPatient(int language, const QDate &today = QDate::currentDate());
/// The fields the quick ID dialog registers: the ID doubles as both names.
PatientEntryFields quickIdFields(const QString &digits, int language);

/// The one ID shared by every emergency admission until the real patient is known.
inline const QString kEmergencyPatientId = QStringLiteral("000-000-000");
/// The emergency patient: `caption` (the emergency button's text) in capitals as
/// names and study description, sex "O", born today.
PatientRecord emergencyPatient(const QString &caption, int language,
                               const QDate &today = QDate::currentDate());

/// Main window caption with the current patient. The dialog separates the names with
/// " / ", the emergency command with ", ".
QString patientWindowCaption(const QString &programTitle, const QString &versionText,
                             const PatientRecord &patient, bool emergency);

/// "PatID.txt": the number that the next generated patient ID gets, one decimal
/// number, surrounding blanks allowed.
class PatientIdCounter {
public:
  /// The counter is a 16-bit number; the last number it can hand out.
  static constexpr int kMaximum = 32767;

  explicit PatientIdCounter(QString path) : path_(std::move(path)) {}
  const QString &path() const { return path_; }
  bool exists() const;
  /// The stored number; nothing when the file is missing or empty. A file that holds
  /// anything but one number from 0 to kMaximum throws Failure: guessing a number
  /// could hand out an ID twice.
  std::optional<int> read() const;
  /// Replaces the file at once (never half written). Throws Failure.
  void write(int value) const;

private:
  QString path_;
};

/// Quick ID dialog, made for dictation and keypads: the accepted digits after `tail`
/// (what came after them), as the recognised words say.
QString applyDictatedTail(const QString &accepted, const QString &tail);
/// The box changed to `text` while `accepted` digits were accepted: the new accepted
/// digits (the box shows exactly these afterwards). A text that no longer begins with
/// the accepted digits is a correction: its leading digits are kept.
QString quickIdAfterChange(const QString &text, const QString &accepted);

enum class PatientEntryMode { New, Edit };
enum class ApplyResult {
  Applied,    ///< the panel holds the patient; the dialog closes
  Incomplete, ///< required fields missing, the operator was told; the dialog stays
  Failed      ///< an unexpected failure was shown and logged; the dialog stays
};

/// What the rules work on.
struct PatientEntryContext {
  PatientContext &panel;
  Registration &registration;
  LocalRecords &records;
  const Settings &settings;
  Language &language;
  MessageService &messages;
  QString counterFile; ///< "PatID.txt" of the program folder
  QString programTitle;
  QString versionText;
  /// The image store's journal and folder: a correction rewrites the stored files.
  const StoreJournal *journal = nullptr;
  QString imageStorageDir;
};

/// What the rules ask of the main window; an empty function is skipped.
struct PatientEntryHooks {
  std::function<void()> clearStudy;                ///< close the open study (strip and viewer)
  std::function<QStringList()> stripFiles;         ///< image files of the visible tiles
  std::function<void(const QString &)> setCaption; ///< main window caption
  std::function<void()> showXrayReady;             ///< the X-ray key shows "ready"
  std::function<void()> startExposure;             ///< the X-ray command (emergency)
  /// A patient was corrected (old ID, corrected patient): images held in memory of
  /// the old ID take the corrected patient too.
  std::function<void(const QString &, const PatientRecord &)> patientCorrected;
};

class PatientEntry {
public:
  PatientEntry(PatientEntryContext context, PatientEntryHooks hooks, PatientEntryMode mode);

  PatientEntryMode mode() const { return mode_; }

  /// Form_Load: the fields the dialog starts with. Edit mode copies the panel; new
  /// mode with numbering on takes the ID from the counter (skipping numbers already
  /// registered) and locks the ID box.
  PatientEntryFields load();
  /// Whether the operator may type the ID (after load).
  bool idEditable() const { return idEditable_; }
  /// The number load() took from the counter; nothing without one.
  std::optional<int> counter() const { return counter_; }

  QString today() const;
  /// "[ " + today + " ]", shown beside the birth date box.
  QString dateHint() const;
  QString normaliseBirthdate(const QString &text) const;

  /// cmdApply: checks, settles an existing ID with the stored patient (message 43),
  /// fills the panel, registers the patient, moves the open study's images in edit
  /// mode, advances the counter and sets the caption.
  ApplyResult apply(const PatientEntryFields &fields);

  /// cmdTouchEmergency: closes the study, makes the emergency patient current and
  /// registered, then starts the exposure.
  void emergency(const QString &emergencyCaption);

private:
  PatientEntryFields cleaned(const PatientEntryFields &fields) const;
  void warnMissing(const QList<int> &missing);
  bool settleStoredPatient(const PatientEntryFields &fields);
  bool differs(const PatientRow &row, const PatientEntryFields &fields) const;
  void overwriteStored(const QString &storedId, const PatientEntryFields &fields);
  void correct(const QString &oldId, const PatientRecord &corrected, const QStringList &uids,
               const std::function<void()> &rows = {});
  int firstFreeNumber(int from);
  void advanceCounter(const QString &usedId);
  void showFailure(qint32 number, const QString &description);
  void showApplyFailure(const QString &cause);
  bool numbering() const;

  PatientEntryContext ctx_;
  PatientEntryHooks hooks_;
  PatientEntryMode mode_;
  QString loadedId_;      ///< the panel's ID at load (edit mode): an ID change is a rename
  bool movedAll_ = false; ///< the stored patient's images all moved with the correction
  std::optional<int> counter_;
  bool idEditable_ = true;
};

} // namespace quendril
