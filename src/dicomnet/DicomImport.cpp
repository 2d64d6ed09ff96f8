/*
 * Brings DICOM files into the image store for the operator's panel. ImportDicom builds a
 * DicomOrder from the panel, settings and source, passes it through storeDicom, and finish turns
 * the outcome into a DicomIntake, showing a tile for the current patient or a status notice for
 * another. ImportDicomToDatabase handles a batch on its own: each file is checked by refusal,
 * read, given a patient and study if it lacks them, written under a UID from storeUidFor inside a
 * journal entry and registered, with failures gathered per file instead of stopping the batch.
 */
#include "dicomnet/DicomImport.h"
#include "dicomnet/StoreUid.h"

#include "config/DateText.h"
#include "config/FileOps.h"
#include "config/Settings.h"
#include "dicom/DicomFileCheck.h"
#include "dicom/DicomObject.h"
#include "dicom/Tags.h"
#include "dicomnet/UnidentifiedPatient.h"
#include "dimse/StoreProvider.h"
#include "imaging/ImageRenderer.h"
#include "lang/Language.h"
#include "log/Failure.h"
#include "log/Log.h"
#include "records/LocalDatabase.h"
#include "records/LocalRecords.h"
#include "records/PatientContext.h"
#include "records/PatientIdentity.h"
#include "records/Registration.h"
#include "records/StoreJournal.h"
#include "viewer/PreviewPicture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

namespace quendril {
namespace {

using namespace dicom::tags;

using dicom::DicomObject;
using dicom::Tag;

const QString kWhereImport = QStringLiteral("MainForm ImportDicom");
const QString kWhereToDatabase = QStringLiteral("MainForm ImportDicomToDatabase");

// Last and first name joined by a space; "-" when both are blank, so a message never shows an
// empty name.
QString nameOf(const PatientRecord &p) {
  const QString name = QString(p.LastName + QLatin1Char(' ') + p.FirstName).trimmed();
  return name.isEmpty() ? QStringLiteral("-") : name;
}
constexpr Tag kModalityLut{0x0028, 0x3000};

} // namespace

QString storeUidFor(DicomObject &object, const QString &source, const QString &storeFolder,
                    LocalRecords &records) {
  // A UID failing isSafeUid is logged with the source and replaced, and it never forms a file
  // path.
  QString uid = object.sopInstanceUid().trimmed();
  const bool safe = dicom::isSafeUid(uid);
  if (!safe)
    log::LogError(kErrCondition,
                  QStringLiteral("Unsafe SOP Instance UID \"%1\" in %2: stored under a new UID")
                      .arg(uid, source),
                  kWhereImport);
  // A new UID is also drawn when a file of that name is already in the store or the database
  // counts an image under it, so an existing image is never overwritten; the object is changed to
  // match.
  if (!safe || QFileInfo::exists(QDir(storeFolder).filePath(uid + QStringLiteral(".dcm"))) ||
      records.countImage(uid) > 0) {
    uid = dicom::newUid();
    object.setText(kSopInstanceUid, uid);
  }
  return uid;
}

DicomImport::DicomImport(const PatientContext &panel, Registration &registration,
                         LocalRecords &records, const Settings &settings,
                         const StoreJournal &journal, Language &language)
    : panel_(panel), registration_(registration), records_(records), settings_(settings),
      journal_(journal), language_(language) {}

// Empty for an image the store can take; otherwise why not, in the operator's words.
// The file is looked at before it is read: a report, an RT object or a directory is
// no image, and a file claiming more pixels than it holds is refused.
QString DicomImport::refusal(const QString &file) const {
  // A file checked as an image gives an empty string; each refusal is logged with the check's own
  // reason, while the operator gets the message for its kind.
  const dicom::FileCheck check = dicom::checkDicomFile(file);
  if (check.isImage())
    return QString();
  log::LogError(kErrCondition, check.reason, kWhereImport);
  switch (check.kind) {
  case dicom::FileKind::NoPixelData:
    // Falls back to the SOP class UID when the check found no name for the class.
    return language_.message(MessageId::ReasonNotAnImage)
        .arg(check.sopClassName.isEmpty() ? check.sopClassUid : check.sopClassName);
  case dicom::FileKind::NotDicom:
    return language_.message(MessageId::ReasonNotDicom);
  case dicom::FileKind::PixelDataTooShort:
    return language_.message(MessageId::ReasonPixelsIncomplete);
  default:
    return language_.message(MessageId::ReasonFileDamaged);
  }
}

DicomIntake DicomImport::ImportDicom(const QString &source) {
  // The order here asks for no picture.
  return finish(storeDicom(orderFor(source, false), records_, registration_, journal_), show);
}

DicomOrder DicomImport::orderFor(const QString &source, bool makePicture) const {
  DicomOrder order;
  order.source = source;
  order.fromOtherSystem = dimse::isReceivedFile(source);
  // The patient shown on the panel, later used by finish to tell whether the stored image belongs
  // to them.
  order.current = panel_.read();
  if (panel_.study().isOpen())
    order.openStudyUid = panel_.study().studyUid;
  order.settings = settings_;
  order.makePicture = makePicture;
  return order;
}

// The status line's word on an image that stayed out of the open study.
QString DicomImport::noticeFor(const DicomStored &stored) {
  const PatientRecord &owner = stored.owner;
  switch (stored.mark) {
  case IdentityMark::Unidentified:
    return language_.message(MessageId::UnidentifiedPatientFiled).arg(nameOf(owner), owner.PATID);
  case IdentityMark::Conflict: {
    QString storedName = QStringLiteral("-");
    // A failure reading the stored patient is logged and leaves "-" as the stored name.
    runLoggedAndGoOn(kWhereImport, [&] {
      if (const auto row = records_.readPatient(owner.PATID))
        storedName = nameOf(recordOfRow(*row));
    });
    // Closed after the lookup here, as in the batch import after each database use.
    records_.database().CloseDatabase();
    return language_.message(MessageId::DemographicsConflict)
        .arg(owner.PATID, nameOf(owner), storedName);
  }
  case IdentityMark::None:
    break;
  }
  return language_.message(MessageId::ImageFiledUnderOwnPatient).arg(nameOf(owner), owner.PATID);
}

DicomIntake DicomImport::finish(const DicomStored &done,
                                const std::function<void(const ImportedImage &)> &showTile) {
  const bool debug = settings_.ScannerDebug == 1;
  DicomIntake result;
  result.outcome = done.outcome;
  // Anything but Stored returns only its outcome, with no UID.
  if (done.outcome != DicomIntake::Outcome::Stored)
    return result;
  result.uid = done.image.sopInstanceUid;
  // A duplicate returns its UID but shows no tile and no notice.
  if (done.duplicate)
    return result;
  const ImportedImage &stored = done.image;
  const PatientRecord &owner = done.owner;
  const PatientRecord current = panel_.read();
  // An image marked Unidentified or Conflict is never treated as the current patient's, whatever
  // its demographics.
  const bool ofCurrent =
      done.mark == IdentityMark::None && isCurrentPatient(owner, current, settings_.Language);
  if (ofCurrent) {
    if (debug)
      log::LogDebug(QStringLiteral("Creating preview image"));
    // A failing tile display is logged and does not undo the stored image.
    if (showTile)
      runLoggedAndGoOn(kWhereImport, [&] { showTile(stored); });
    if (debug)
      log::LogDebug(QStringLiteral("OK"));
  } else {
    // Another patient's image: filed under its own patient, the open study and the
    // panel stay as they are.
    if (debug)
      log::LogDebug(QStringLiteral("Image %1 filed under patient %2, not the current patient")
                        .arg(stored.sopInstanceUid, owner.PATID));
    result.notice = noticeFor(done);
  }
  return result;
}

ImportReport DicomImport::ImportDicomToDatabase(const QStringList &files,
                                                const std::function<void(int)> &progress) {
  ImportReport report;
  int done = 0;
  // Shared across the whole batch, so files passed to unidentifiedPatientFor one after another can
  // draw on what earlier files were issued.
  IssuedUnidentified issued;
  for (const QString &file : files) {
    QString reason;
    // Each file runs on its own: an exception is recorded as the file's reason, rethrown to be
    // logged, and the batch goes on with the next file.
    runLoggedAndGoOn(kWhereToDatabase, [&] {
      try {
        if (const QString why = refusal(file); !why.isEmpty()) {
          reason = why;
          return;
        }
        DicomObject image = DicomObject::read(file);
        // A file without a Patient ID is nobody's we know: its own unidentified
        // patient, never a stored patient of the same name.
        IdentityMark mark = IdentityMark::None;
        // A file without a Patient ID gets an ID for an unidentified patient and is filed with the
        // Unidentified mark.
        if (const PatientRecord own = patientRecordOf(image); own.PATID.isEmpty()) {
          image.setText(kPatientId, unidentifiedPatientFor(own, image.studyUid().trimmed(),
                                                           records_, issued, settings_.Language));
          mark = IdentityMark::Unidentified;
        }
        // A missing Study Instance UID is replaced with a new one before the image is stored.
        if (image.studyUid().trimmed().isEmpty())
          image.setText(kStudyUid, dicom::newUid());
        // Counted as stored only when both the database row and the file under the same UID exist;
        // with just one of them the import goes on and storeUidFor draws a new UID.
        if (records_.countImage(image.sopInstanceUid().trimmed()) > 0 &&
            QFileInfo::exists(QDir(settings_.ImageStorageDir)
                                  .filePath(image.sopInstanceUid().trimmed() + ".dcm"))) {
          records_.database().CloseDatabase();
          ++report.stored; // already in the store and the database
          return;
        }
        const QString uid = storeUidFor(image, file, settings_.ImageStorageDir, records_);
        // The file first, then its row, under a journal entry: a crash in between is
        // finished at the next start.
        const QString target =
            QDir(settings_.ImageStorageDir).filePath(uid + QStringLiteral(".dcm"));
        // The entry is opened before the write and ended only after registration, or after the
        // file is removed when registration fails.
        journal_.begin(JournalEntry{JournalEntry::Kind::Intake, uid, QString(), target, {}});
        image.write(target, dicom::TransferSyntax::ExplicitLittle);
        if (!registration_.FileOwnImage(image, mark).registered) {
          QFile::remove(target);
          journal_.end(uid);
          throw Failure(kErrDatabase, QStringLiteral("%1 was not recorded").arg(file));
        }
        journal_.end(uid);
        ++report.stored;
        records_.database().CloseDatabase();
      } catch (const Failure &f) {
        reason = f.description();
        throw;
      } catch (const std::exception &e) {
        reason = QString::fromUtf8(e.what());
        throw;
      }
    });
    // A refusal or an exception leaves a reason; a file already in the store or newly stored
    // leaves none.
    if (!reason.isEmpty())
      report.failures << ImportFailure{file, reason};
    // Progress counts every file handled, stored or not.
    ++done;
    if (progress)
      progress(done);
  }
  return report;
}

} // namespace quendril
