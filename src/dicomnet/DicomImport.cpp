#include "dicomnet/DicomImport.h"

#include "config/DateText.h"
#include "config/FileOps.h"
#include "config/Settings.h"
#include "lang/Language.h"
#include "log/Failure.h"
#include "log/Log.h"
#include "records/LocalDatabase.h"
#include "records/LocalRecords.h"
#include "records/PatientPanel.h"
#include "records/Registration.h"
#include "records/StoreJournal.h"
#include "toolkit/DicomFileCheck.h"
#include "toolkit/DicomObject.h"
#include "toolkit/ImageRenderer.h"
#include "toolkit/PreviewPicture.h"
#include "toolkit/Tags.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

namespace quendril {
namespace {

using namespace toolkit::tags;

using toolkit::DicomObject;
using toolkit::Tag;

const QString kWhereImport = QStringLiteral("MainForm ImportDicom");
const QString kWhereToDatabase = QStringLiteral("MainForm ImportDicomToDatabase");
constexpr int kMsgFiledElsewhere = 83;
constexpr int kMsgNotAnImage = 85;
constexpr int kMsgNotDicom = 86;
constexpr int kMsgPixelsIncomplete = 87;
constexpr int kMsgDamaged = 88;
constexpr Tag kModalityLut{0x0028, 0x3000};

// Copies a file into place so that a crash leaves either no file or the whole file.
// On the same file system the store's file is a second name of the source (a received
// image is already on disk and is not copied again); elsewhere it is copied.
void copyDurably(const QString &source, const QString &target) {
  const QString part = target + QStringLiteral(".part");
  QFile::remove(part);
  if (::link(QFile::encodeName(source).constData(), QFile::encodeName(part).constData()) != 0 &&
      !QFile::copy(source, part))
    throw Failure(kErrFileSystem, QStringLiteral("Cannot copy %1 to %2").arg(source, part));
  const int fd = ::open(QFile::encodeName(part).constData(), O_RDONLY);
  const bool synced = fd >= 0 && ::fsync(fd) == 0;
  if (fd >= 0)
    ::close(fd);
  if (!synced || !QFile::rename(part, target)) {
    QFile::remove(part);
    throw Failure(kErrFileSystem, QStringLiteral("Cannot store %1 as %2").arg(source, target));
  }
}

QString importCaption(const DicomObject &o) {
  QString caption;
  if (o.has(kProcessing) && o.text(kProcessing).trimmed().toUpper() == QLatin1String("ORIGINAL"))
    caption = QStringLiteral("ORIGINAL");
  else if (o.has(kBodypartName))
    caption = o.text(kBodypartName);
  return caption.replace(QLatin1Char('^'), QLatin1Char(' '));
}

// The image's own SOP Instance UID names its file when it is safe for a file name and
// not taken yet; otherwise (a UID that cannot be a file name, a store whose file and
// row of that UID disagree) the copy becomes an image of its own under a new UID.
QString storeUidFor(DicomObject &object, const QString &source, const QString &storeFolder,
                    LocalRecords &records) {
  QString uid = object.sopInstanceUid().trimmed();
  const bool safe = toolkit::isSafeUid(uid);
  if (!safe)
    log::LogError(kErrCondition,
                  QStringLiteral("Unsafe SOP Instance UID \"%1\" in %2: stored under a new UID")
                      .arg(uid, source),
                  kWhereImport);
  if (!safe || QFileInfo::exists(QDir(storeFolder).filePath(uid + QStringLiteral(".dcm"))) ||
      records.countImage(uid) > 0) {
    uid = toolkit::newUid();
    object.setText(kSopInstanceUid, uid);
  }
  return uid;
}

} // namespace

DicomImport::DicomImport(PatientPanel &panel, Registration &registration, LocalRecords &records,
                         const Settings &settings, const StoreJournal &journal, Language &language)
    : panel_(panel), registration_(registration), records_(records), settings_(settings),
      journal_(journal), language_(language) {}

// Empty for an image the store can take; otherwise why not, in the operator's words.
// The file is looked at before it is read: a report, an RT object or a directory is
// no image, and a file claiming more pixels than it holds is refused.
QString DicomImport::refusal(const QString &file) const {
  const toolkit::FileCheck check = toolkit::checkDicomFile(file);
  if (check.isImage())
    return QString();
  log::LogError(kErrCondition, check.reason, kWhereImport);
  switch (check.kind) {
  case toolkit::FileKind::NoPixelData:
    return language_.message(kMsgNotAnImage)
        .arg(check.sopClassName.isEmpty() ? check.sopClassUid : check.sopClassName);
  case toolkit::FileKind::NotDicom:
    return language_.message(kMsgNotDicom);
  case toolkit::FileKind::PixelDataTooShort:
    return language_.message(kMsgPixelsIncomplete);
  default:
    return language_.message(kMsgDamaged);
  }
}

DicomIntake DicomImport::ImportDicom(const QString &source) {
  return finish(storeDicom(orderFor(source, false), records_, registration_, journal_), show);
}

DicomOrder DicomImport::orderFor(const QString &source, bool makePicture) const {
  DicomOrder order;
  order.source = source;
  order.current = panel_.read();
  if (panel_.study.isOpen())
    order.openStudyUid = panel_.study.studyUid;
  order.settings = settings_;
  order.makePicture = makePicture;
  return order;
}

namespace {

// The viewer image and tile picture of a stored image, made from the image as it was
// stored (not read again) where it was stored, so that the window only adds the
// tile. A picture that cannot be made is left to the window, which reads the file and
// shows that it cannot be displayed.
void makePicture(ImportedImage &image, DicomObject object) {
  runLogged(kWhereImport, [&] {
    auto pixels = std::make_shared<const toolkit::PixelImage>(object.pixels(0));
    object.releasePixelData();
    image.image =
        std::make_shared<toolkit::ViewerImage>(std::move(object), std::move(pixels), image.file);
    const QString thumbnail = QFileInfo(image.file).path() + QLatin1Char('/') +
                              image.sopInstanceUid + QStringLiteral(".jpg");
    toolkit::writeJpeg(toolkit::previewPicture(*image.image), thumbnail, 100);
    image.thumbnail = thumbnail;
  });
}

} // namespace

DicomStored DicomImport::storeDicom(const DicomOrder &order, LocalRecords &records,
                                    Registration &registration, const StoreJournal &journal) {
  const QString &source = order.source;
  const QString &storeDir = order.settings.ImageStorageDir;
  const bool debug = order.settings.ScannerDebug == 1;
  const PatientRecord &current = order.current;
  DicomStored result;
  ImportedImage &stored = result.image;
  bool journaled = false;
  std::optional<DicomObject> kept; ///< the stored image, for its picture
  const bool ok = runLogged(kWhereImport, [&] {
    if (debug)
      log::LogDebug(QStringLiteral("Reading DICOM file ") + QFileInfo(source).fileName());
    // A report, an RT object or a directory is no image, and a file claiming more
    // pixels than it holds is refused before it is read.
    if (const toolkit::FileCheck check = toolkit::checkDicomFile(source); !check.isImage())
      throw Failure(kErrCondition, QStringLiteral("%1: %2").arg(source, check.reason));
    DicomObject object = DicomObject::read(source);
    if (debug) {
      log::LogDebug(QStringLiteral("OK"));
      log::LogDebug(QStringLiteral("Modality LUT = ") +
                    (object.has(kModalityLut) ? QStringLiteral("True") : QStringLiteral("False")));
    }
    // The same SOP instance again (sent twice, or dropped in again): it is one image,
    // already in the store with its row, and stays one image and one row.
    if (const QString own = object.sopInstanceUid().trimmed();
        toolkit::isSafeUid(own) && records.countImage(own) > 0 &&
        QFileInfo::exists(QDir(storeDir).filePath(own + QStringLiteral(".dcm")))) {
      if (debug)
        log::LogDebug(QStringLiteral("Image %1 from %2 is already in the image store")
                          .arg(own, QFileInfo(source).fileName()));
      result.outcome = DicomIntake::Outcome::Stored;
      result.duplicate = true;
      stored.sopInstanceUid = own;
      return;
    }
    bool changed = false;
    if (object.patientId().trimmed().isEmpty()) {
      // An exposure of the current patient; with nobody current it waits, since an
      // image filed under no patient could never be found again.
      if (current.PATID.trimmed().isEmpty()) {
        result.outcome = DicomIntake::Outcome::Wait;
        return;
      }
      writePatientInto(object, current, order.settings.Language);
      changed = true;
    }
    if (object.studyUid().trimmed().isEmpty()) {
      object.setText(kStudyUid, !order.openStudyUid.isEmpty() && object.patientId() == current.PATID
                                    ? order.openStudyUid
                                    : toolkit::newUid());
      changed = true;
    }
    const QString before = object.sopInstanceUid();
    const QString uid = storeUidFor(object, source, storeDir, records);
    changed = changed || uid != before;
    const QString target = QDir(storeDir).filePath(uid + QStringLiteral(".dcm"));
    journal.begin(JournalEntry{JournalEntry::Kind::Intake, uid, source, target, {}});
    journaled = true;
    stored.sopInstanceUid = uid;
    // No file of this UID was in the store, so whatever a failed write leaves there is
    // this image's and goes again below.
    stored.file = target;
    if (changed)
      object.write(target, toolkit::TransferSyntax::ExplicitLittle);
    else
      copyDurably(source, target);
    stored.caption = importCaption(object);
    result.owner = patientRecordOf(object);
    if (!registration.RegisterOwnImage(object))
      throw Failure(kErrDatabase,
                    QStringLiteral("Image %1 of %2 was not recorded").arg(uid, source));
    result.outcome = DicomIntake::Outcome::Stored;
    kept.emplace(std::move(object));
  });
  if (result.outcome == DicomIntake::Outcome::Wait || (ok && result.duplicate))
    return result;
  if (!ok || result.outcome != DicomIntake::Outcome::Stored) {
    // No row: the stored copy goes again, so that the store holds no unrecorded image;
    // the source stays for another try.
    if (!stored.file.isEmpty())
      QFile::remove(stored.file);
    if (journaled)
      journal.end(stored.sopInstanceUid);
    return DicomStored{};
  }
  if (order.makePicture && kept && !current.PATID.trimmed().isEmpty() &&
      result.owner.PATID == current.PATID.trimmed())
    makePicture(stored, std::move(*kept));
  return result;
}

DicomIntake DicomImport::finish(const DicomStored &done,
                                const std::function<void(const ImportedImage &)> &showTile) {
  const bool debug = settings_.ScannerDebug == 1;
  DicomIntake result;
  result.outcome = done.outcome;
  if (done.outcome != DicomIntake::Outcome::Stored)
    return result;
  result.uid = done.image.sopInstanceUid;
  if (done.duplicate)
    return result;
  const ImportedImage &stored = done.image;
  const PatientRecord &owner = done.owner;
  const PatientRecord current = panel_.read();
  const bool ofCurrent =
      !current.PATID.trimmed().isEmpty() && owner.PATID == current.PATID.trimmed();
  if (ofCurrent) {
    if (debug)
      log::LogDebug(QStringLiteral("Creating preview image"));
    if (showTile)
      runLogged(kWhereImport, [&] { showTile(stored); });
    if (debug)
      log::LogDebug(QStringLiteral("OK"));
  } else {
    // Another patient's image: filed under its own patient, the open study and the
    // panel stay as they are.
    if (debug)
      log::LogDebug(QStringLiteral("Image %1 filed under patient %2, not the current patient")
                        .arg(stored.sopInstanceUid, owner.PATID));
    result.notice = language_.message(kMsgFiledElsewhere)
                        .arg(QString(owner.LastName + QLatin1Char(' ') + owner.FirstName).trimmed(),
                             owner.PATID);
  }
  return result;
}

ImportReport DicomImport::ImportDicomToDatabase(const QStringList &files,
                                                const std::function<void(int)> &progress) {
  ImportReport report;
  int done = 0;
  for (const QString &file : files) {
    QString reason;
    runLogged(kWhereToDatabase, [&] {
      try {
        if (const QString why = refusal(file); !why.isEmpty()) {
          reason = why;
          return;
        }
        DicomObject image = DicomObject::read(file);
        PatientRecord owner = patientRecordOf(image);
        if (!registration_.AddPatient2Database(owner))
          throw Failure(kErrDatabase, QStringLiteral("Patient of %1 not recorded").arg(file));
        if (image.patientId().trimmed().isEmpty())
          image.setText(kPatientId, owner.PATID);
        if (image.studyUid().trimmed().isEmpty())
          image.setText(kStudyUid, toolkit::newUid());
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
        journal_.begin(JournalEntry{JournalEntry::Kind::Intake, uid, QString(), target, {}});
        image.write(target, toolkit::TransferSyntax::ExplicitLittle);
        if (!registration_.RegisterOwnImage(image)) {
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
    if (!reason.isEmpty())
      report.failures << ImportFailure{file, reason};
    ++done;
    if (progress)
      progress(done);
  }
  return report;
}

} // namespace quendril
