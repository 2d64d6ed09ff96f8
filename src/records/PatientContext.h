#pragma once
// The current patient and the open study. One object owns them; the operator's acts
// (entering or editing a patient, taking one from the worklist or the search, the
// first exposure, closing the study) are its only writers, and every change is
// signalled. Everyone else reads it through a const reference. The patient panel of
// the main window shows these values; it is their view, not their owner.
#include "records/Records.h"

#include <QObject>
#include <QString>
#include <array>

namespace quendril {

/// Entries of the patient panel, numbered as the operator reads them.
enum class PanelEntry {
  LastName = 1,
  PatientId = 2,
  FirstName = 3,
  Birthdate = 4,
  Sex = 5,
  AccessionNumber = 6,
  Bodypart = 7,
  StudyDescription = 8
};
inline constexpr int kPanelEntries = 8;

/// The open study: empty UIDs mean that no study is open yet.
struct CurrentStudy {
  QString studyUid{};
  QString seriesUid{};
  QString studyDate{}; ///< "yyyymmdd"
  QString studyTime{}; ///< "hhmmss"
  int imageCounter = 0;
  /// The worklist order the study is performed for; empty for a study begun by hand.
  ScheduledOrder order{};
  /// Whether the next exposure joins this study. An earlier study opened again only to
  /// look at its images does not take new ones: the next exposure begins a study of
  /// its own, unless the operator chose the earlier study for new exposures.
  bool takesExposures = true;
  bool isOpen() const { return !studyUid.isEmpty(); }
};

class PatientContext : public QObject {
  Q_OBJECT
public:
  explicit PatientContext(QObject *parent = nullptr);

  QString entry(PanelEntry e) const { return entries_[std::size_t(int(e) - 1)]; }
  QString imageComment() const { return comment_; }
  /// ReadCurrentPatient: the entries as a record; the sex is one character, left
  /// justified and blank-padded.
  PatientRecord read() const;
  /// The current patient's ID, empty when nobody is current.
  QString patientId() const { return entry(PanelEntry::PatientId).trimmed(); }
  bool hasPatient() const { return !patientId().isEmpty(); }
  const CurrentStudy &study() const { return study_; }

  /// The operator made `patient` current (patient entry, worklist, search, emergency).
  /// The open study is not touched: closing or opening one is a separate act.
  void makeCurrent(const PatientRecord &patient);
  /// The operator corrected the current patient's data; the study stays open, and its
  /// images follow the correction on their own.
  void correct(const PatientRecord &patient);
  /// The operator changed one entry of the panel.
  void setEntry(PanelEntry e, const QString &value);
  /// ClearPatientInformation: every entry empty; the study stays open.
  void clear();
  void setImageComment(const QString &comment);

  /// Opens `study` (or replaces the open one's values: a new series, the next image).
  void openStudy(const CurrentStudy &study);
  /// ClearStudy: no study is open any more.
  void closeStudy();
  /// The next exposure of the open study: its counter goes up by one.
  int countExposure();

signals:
  /// The current patient (any entry) or the image comment changed.
  void changed();
  /// The open study was opened, closed or given a new series.
  void studyChanged();
  /// The study `studyUid` was closed (next patient, New Study, exit).
  void studyClosed(const QString &studyUid);

private:
  std::array<QString, kPanelEntries> entries_;
  QString comment_;
  CurrentStudy study_;
};

} // namespace quendril
