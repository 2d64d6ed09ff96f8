#include "dicomnet/DicomImport.h"

#include "config/DateText.h"
#include "config/FileOps.h"
#include "config/Settings.h"
#include "log/Failure.h"
#include "log/Log.h"
#include "records/LocalDatabase.h"
#include "records/LocalRecords.h"
#include "records/PatientPanel.h"
#include "records/Registration.h"
#include "toolkit/DicomObject.h"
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
constexpr Tag kModalityLut{0x0028, 0x3000};

// Copies a file into place so that a crash leaves either no file or the whole file.
void copyDurably(const QString &source, const QString &target) {
  const QString part = target + QStringLiteral(".part");
  QFile::remove(part);
  if (!QFile::copy(source, part))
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

PatientRecord patientOf(const DicomObject &o) {
  PatientRecord r;
  const QString name = o.patientName();
  r.LastName = name.section(QLatin1Char('^'), 0, 0);
  r.FirstName = name.section(QLatin1Char('^'), 1, 1);
  r.PATID = o.patientId().trimmed();
  r.Birthdate = o.text(kBirthDate);
  r.Sex = o.text(kSex).left(1).leftJustified(1, QLatin1Char(' '));
  r.AccessionNumber = o.text(kAccession);
  if (o.hasValue(kBodyPart))
    r.Bodypart = o.text(kBodyPart);
  return r;
}

QString importCaption(const DicomObject &o) {
  QString caption;
  if (o.has(kProcessing) && o.text(kProcessing).trimmed().toUpper() == QLatin1String("ORIGINAL"))
    caption = QStringLiteral("ORIGINAL");
  else if (o.has(kBodypartName))
    caption = o.text(kBodypartName);
  return caption.replace(QLatin1Char('^'), QLatin1Char(' '));
}

QString imageTimeOf(const DicomObject &o) {
  if (o.hasValue(kAcquisitionTime))
    return o.text(kAcquisitionTime);
  return o.text(kContentTime);
}

} // namespace

ImportedImage storeDicomFile(const QString &source, const QString &storeFolder) {
  DicomObject object = DicomObject::read(source);
  QString uid = object.sopInstanceUid().trimmed();
  const QDir store(storeFolder);
  if (!toolkit::isSafeUid(uid) || QFileInfo::exists(store.filePath(uid + QStringLiteral(".dcm")))) {
    // A UID that cannot be a file name, or an image already in the store under this
    // name (the same image received twice): this copy becomes an image of its own.
    if (!toolkit::isSafeUid(uid))
      log::LogError(kErrCondition,
                    QStringLiteral("Unsafe SOP Instance UID \"%1\" in %2: stored under a new UID")
                        .arg(uid, source),
                    kWhereImport);
    uid = toolkit::newUid();
    object.setText(kSopInstanceUid, uid);
    const QString target = store.filePath(uid + QStringLiteral(".dcm"));
    object.write(target, toolkit::TransferSyntax::ExplicitLittle);
    return ImportedImage{target, uid, importCaption(object)};
  }
  const QString target = store.filePath(uid + QStringLiteral(".dcm"));
  copyDurably(source, target);
  return ImportedImage{target, uid, importCaption(object)};
}

DicomImport::DicomImport(PatientPanel &panel, Registration &registration, LocalRecords &records,
                         const Settings &settings)
    : panel_(panel), registration_(registration), records_(records), settings_(settings) {}

bool DicomImport::ImportDicom(const QString &source) {
  const bool debug = settings_.ScannerDebug == 1;
  ImportedImage stored;
  if (!runLogged(kWhereImport, [&] { stored = storeDicomFile(source, settings_.ImageStorageDir); }))
    return false;
  bool recorded = false;
  runLogged(kWhereImport, [&] {
    if (debug)
      log::LogDebug(QStringLiteral("Reading DICOM file ") + QFileInfo(stored.file).fileName());
    const DicomObject image = DicomObject::read(stored.file);
    if (debug) {
      log::LogDebug(QStringLiteral("OK"));
      log::LogDebug(QStringLiteral("Modality LUT = ") +
                    (image.has(kModalityLut) ? QStringLiteral("True") : QStringLiteral("False")));
    }
    const QString studyDate = image.text(kStudyDate), studyTime = image.text(kStudyTime);
    if (image.patientId().trimmed().isEmpty()) {
      registration_.AddImages2Database(stored.sopInstanceUid, studyDate, studyTime,
                                       image.studyUid(), image.text(kContentTime));
    } else {
      // The image belongs to the patient it names, never silently to whoever is
      // on the panel.
      PatientRecord owner = patientOf(image);
      registration_.AddPatient2Database(owner);
      registration_.RegisterImageData(owner, stored.sopInstanceUid, studyDate, studyTime,
                                      image.studyUid(), image.text(kContentTime));
    }
    recorded = records_.countImage(stored.sopInstanceUid) > 0;
    records_.database().CloseDatabase();
  });
  if (!recorded) {
    // No row: the stored copy goes again, so that the store holds no unrecorded image;
    // the source stays for the operator.
    QFile::remove(stored.file);
    log::LogError(
        kErrDatabase,
        QStringLiteral("Import of %1 not recorded; the file stays in the scan folder").arg(source),
        kWhereImport);
    return false;
  }
  if (debug)
    log::LogDebug(QStringLiteral("Creating preview image"));
  if (show)
    runLogged(kWhereImport, [&] { show(stored); });
  if (debug)
    log::LogDebug(QStringLiteral("OK"));
  return true;
}

int DicomImport::ImportDicomToDatabase(const QStringList &files,
                                       const std::function<void(int)> &progress) {
  int stored = 0;
  int done = 0;
  for (const QString &file : files) {
    runLogged(kWhereToDatabase, [&] {
      DicomObject image = DicomObject::read(file);
      PatientRecord owner = patientOf(image);
      registration_.AddPatient2Database(owner);
      if (image.patientId().trimmed().isEmpty())
        image.setText(Tag{0x0010, 0x0020}, owner.PATID);
      QString uid = image.sopInstanceUid().trimmed();
      if (!toolkit::isSafeUid(uid)) {
        uid = toolkit::newUid();
        image.setText(kSopInstanceUid, uid);
      }
      if (records_.countImage(uid) > 0) {
        records_.database().CloseDatabase();
        return; // already in the store and the database
      }
      // The file first, then its row: a crash never leaves a row without its image.
      const QString target = QDir(settings_.ImageStorageDir).filePath(uid + QStringLiteral(".dcm"));
      image.write(target, toolkit::TransferSyntax::ExplicitLittle);
      registration_.RegisterImageData(owner, uid, image.text(kStudyDate), image.text(kStudyTime),
                                      image.studyUid(), imageTimeOf(image));
      if (records_.countImage(uid) > 0) {
        ++stored;
      } else {
        QFile::remove(target);
        throw Failure(kErrDatabase, QStringLiteral("%1 was not recorded").arg(file));
      }
      records_.database().CloseDatabase();
    });
    ++done;
    if (progress)
      progress(done);
  }
  return stored;
}

} // namespace quendril
