#pragma once
// What a measurement run leaves on disk: the day's results file ("Output/<short
// date>.csv", one line per subject: patient ID, ";", the length or "-") and the
// DICOM copies of each picture ("Output/DCM", "Messungen/Messung/Original").
#include <QDate>
#include <QString>

namespace quendril {

namespace dicom {
class DicomObject;
}

/// The day's results file name: the date as yyyy-MM-dd and ".csv", whatever the
/// interface language, so that one day's results stay in one file that sorts by date
/// (a language's short date would split a day when the language changes, and the "/"
/// of the English date cannot be in a file name).
QString resultsFileName(const QDate &day);

/// The measured length as the results carry it: single precision, "." as the
/// decimal separator, no trailing zeros.
QString lengthText(double length);

/// One results line: the patient ID (quoted when it holds ";", a quote or a line
/// break, so that it stays one field) and the value, ended by CR LF.
QString resultsLine(const QString &patientId, const QString &value);

/// Appends `line` to `file`, creating its folder and the file when missing. False,
/// with the reason, when it cannot be written whole.
bool appendResults(const QString &file, const QString &line, QString *why);

/// Writes `picture` as "<folder>/<uid>.dcm" (creating the folder): first under a
/// temporary name, then renamed into place, so a reader never sees half a file and
/// an earlier copy is replaced only by a complete one. False, with the reason, when
/// the UID is not fit for a file name or the file cannot be written.
bool writePictureCopy(const dicom::DicomObject &picture, const QString &folder, const QString &uid,
                      QString *why);

/// Files in `folder` (the subjects counted in the caption).
int fileCount(const QString &folder);

} // namespace quendril
