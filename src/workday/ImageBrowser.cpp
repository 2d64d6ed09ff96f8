/*
 * Backs the image browser. load lists the local images of one study or one patient, and the other
 * methods act on the selected rows through BrowserSite callbacks, each of which may be empty and
 * is checked before use. Opening can reopen an image's study as the current one, asking first when
 * that would replace another patient, and copies a missing image file back from the export
 * directory before its thumbnail is made. Assigning moves marked images to the current patient
 * after confirmation, and removing deletes the file, row and thumbnail of each image and reports
 * failures together at the end.
 */
#include "workday/ImageBrowser.h"

#include "config/DateText.h"
#include "config/FileOps.h"
#include "dicom/DicomObject.h"
#include "dicom/Tags.h"
#include "lang/Language.h"
#include "lang/MessageService.h"
#include "log/Failure.h"
#include "log/Log.h"
#include "records/LocalDatabase.h"
#include "records/LocalRecords.h"
#include "records/PatientCorrection.h"

#include <QFile>
#include <QFileInfo>

namespace quendril {
namespace {

const QString kWhereLoad = QStringLiteral("ImagesForm Form_Load");
const QString kWhereOpen = QStringLiteral("ImagesFrom cmdOpen_Click");
const QString kWhereDouble = QStringLiteral("ImagesFrom lvImgList_DblClick");
const QString kWhereDelete = QStringLiteral("ImagesForm lvImgList_KeyDown");
const QString kWhereAssign = QStringLiteral("ImagesForm cmdAssign_Click");

} // namespace

// Sex keeps only its first character and is padded to one space when empty: "MALE" gives "M" and
// "" gives " ". The birth date is formatted for the given language.
PatientRecord reopenedPatient(const PatientRow &stored, const QString &imageFile, int language) {
  PatientRecord p;
  p.PATID = stored.PATID;
  p.LastName = stored.LastName;
  p.FirstName = stored.FirstName;
  p.Birthdate = toShortDate(stored.Birthdate, language);
  p.Sex = stored.Sex.left(1).leftJustified(1, QLatin1Char(' '));
  // The order data live only in the image; a file that cannot be read leaves them empty.
  runLoggedAndGoOn(kWhereOpen, [&] {
    // A missing file returns early, leaving accession number, body part and study description
    // empty.
    if (!QFileInfo::exists(imageFile))
      return;
    using namespace dicom::tags;
    const dicom::DicomObject image = dicom::DicomObject::read(imageFile);
    p.AccessionNumber = image.text(kAccession).trimmed();
    p.Bodypart = image.text(kBodyPart).trimmed();
    p.StudyDescription = image.text(kStudyDescription).trimmed();
  });
  return p;
}

// Date and time are written as yyyyMMdd and HHmmss; for example a time of 9 h 5 min 3 s gives
// "090503". An invalid date-time leaves both strings empty.
CurrentStudy reopenedStudy(const BrowserRow &row, bool forNewExposures) {
  CurrentStudy s;
  s.studyUid = row.studyUid;
  s.takesExposures = forNewExposures;
  if (row.studyDate.isValid()) {
    s.studyDate = row.studyDate.date().toString(QStringLiteral("yyyyMMdd"));
    s.studyTime = row.studyDate.time().toString(QStringLiteral("HHmmss"));
  }
  return s;
}

ImageBrowser::ImageBrowser(LocalRecords &records, QString storeDir, QString exportDir, int language,
                           MessageService &messages, Language &texts, BrowserSite site)
    : records_(records), storeDir_(std::move(storeDir)), exportDir_(std::move(exportDir)),
      language_(language), messages_(messages), texts_(texts), site_(std::move(site)) {}

QList<BrowserRow> ImageBrowser::load(const BrowserRequest &request) {
  QList<BrowserRow> rows;
  runLoggedAndGoOn(kWhereLoad, [&] {
    records_.database().EnsureDatabaseOpen();
    const QList<ImageListRow> found =
        request.byStudy
            ? records_.imagesOfStudy(request.studyUid)
            : records_.imagesOfPatient(request.patientId, request.lastName, request.firstName);
    // Identity marks are read only for images whose patient has marked images, which saves a
    // lookup per row. Rows of other patients keep the default mark.
    const QSet<QString> questioned = records_.patientsWithMarkedImages();
    for (const ImageListRow &r : found) {
      rows << BrowserRow{r.InstanceUID, r.StudyUID, r.FKeyPatID1, r.StudyDate,
                         r.ImageTime,   r.Bodypart, r.Archived};
      if (questioned.contains(r.FKeyPatID1))
        rows.last().identity = records_.imageIdentity(r.InstanceUID);
    }
  });
  // The database is closed after the lookup whether or not it succeeded, so a failed load returns
  // whatever rows were collected before the failure.
  records_.database().CloseDatabase();
  return rows;
}

// Only rows carrying an identity mark are considered. An empty list is returned when none is
// marked, no current patient has an ID, no journal is set, or the operator answers no. Each image
// is assigned separately; one that fails is logged and reported and the rest continue, so the
// result holds only the images actually assigned.
QStringList ImageBrowser::assignToCurrent(const QList<BrowserRow> &selected) {
  QStringList given;
  QList<BrowserRow> questioned;
  for (const BrowserRow &r : selected)
    if (r.identity != IdentityMark::None)
      questioned << r;
  const PatientRecord current = site_.currentPatient ? site_.currentPatient() : PatientRecord{};
  if (questioned.isEmpty() || current.PATID.trimmed().isEmpty() || !site_.journal)
    return given;
  QStringList names;
  for (const BrowserRow &r : questioned)
    names << QStringLiteral("%1 (%2)").arg(r.instanceUid, r.patientId);
  const QString question =
      texts_.message(MessageId::AssignImagesQuestion)
          .arg(QString(current.LastName + QLatin1Char(' ') + current.FirstName).trimmed(),
               current.PATID, names.join(QLatin1Char('\n')));
  if (messages_.show(MessageIcon::Question, question, MessageButtons::YesNoDefaultNo) !=
      MessageAnswer::Yes)
    return given;
  PatientCorrection correction(records_, *site_.journal, storeDir_, language_);
  for (const BrowserRow &r : questioned) {
    try {
      correction.assignImage(r.instanceUid, current);
      given << r.instanceUid;
    } catch (const std::exception &e) {
      log::LogError(kErrCondition, QString::fromUtf8(e.what()), kWhereAssign);
      messages_.show(MessageIcon::Critical, texts_.message(MessageId::ImageNotAssigned)
                                                .arg(r.instanceUid, QString::fromUtf8(e.what())));
    }
  }
  records_.database().CloseDatabase();
  return given;
}

QString ImageBrowser::imageFile(const QString &uid) const {
  // storeDir_ is joined to the UID with no separator, so it is expected to end with one. The
  // export path below adds '/' itself.
  return storeDir_ + uid + QStringLiteral(".dcm");
}

QString ImageBrowser::thumbnailFile(const QString &uid) const {
  const QString thumb = storeDir_ + uid + QStringLiteral(".jpg");
  return QFileInfo::exists(thumb) ? thumb : QString();
}

QString ImageBrowser::restoredFile(const QString &uid) const {
  const QString file = imageFile(uid);
  const QString copy = exportDir_ + QLatin1Char('/') + QFileInfo(file).fileName();
  // A copy is made only when the store file is missing and an export copy exists. A failed copy is
  // only logged, and the store path is returned in every case.
  if (!QFileInfo::exists(file) && QFileInfo::exists(copy) && !QFile::copy(copy, file))
    log::LogError(kErrFileSystem, QStringLiteral("Cannot put %1 back from %2").arg(file, copy),
                  kWhereOpen);
  return file;
}

bool ImageBrowser::mayReplaceCurrent(const PatientRow &chosen) {
  const PatientRecord current = site_.currentPatient ? site_.currentPatient() : PatientRecord{};
  const QString currentId = current.PATID.trimmed();
  // Without a current patient, or when the chosen patient is already the current one, nothing is
  // replaced, so no question is asked.
  if (currentId.isEmpty() || currentId == chosen.PATID.trimmed())
    return true;
  // The next exposure would go to the chosen patient: an open study of the patient on
  // the table is closed only when the operator says so.
  const QString question =
      texts_.message(MessageId::ReplaceCurrentPatientQuestion)
          .arg(QString(current.LastName + QLatin1Char(' ') + current.FirstName).trimmed(),
               currentId, QString(chosen.LastName + QLatin1Char(' ') + chosen.FirstName).trimmed(),
               chosen.PATID);
  return messages_.show(MessageIcon::Question, question, MessageButtons::YesNoDefaultNo) ==
         MessageAnswer::Yes;
}

bool ImageBrowser::reopenIfNeeded(const BrowserRow &row, bool forNewExposures) {
  const QString current = site_.currentPatientId ? site_.currentPatientId().trimmed() : QString();
  const QString open = site_.openStudyUid ? site_.openStudyUid() : QString();
  // When the image belongs to the current patient's open study, nothing is reopened. For new
  // exposures the open study is just told to take them.
  if (current == row.patientId.trimmed() && open == row.studyUid) {
    if (forNewExposures && site_.takeExposuresIntoOpenStudy)
      site_.takeExposuresIntoOpenStudy();
    return true;
  }
  std::optional<PatientRow> stored;
  runLoggedAndGoOn(kWhereOpen, [&] {
    records_.database().EnsureDatabaseOpen();
    stored = records_.readPatient(row.patientId);
  });
  // The database is closed even when the read failed, and the missing row then ends the reopen.
  records_.database().CloseDatabase();
  if (!stored) {
    log::LogError(kErrCondition,
                  QStringLiteral("Image %1 names patient %2, who has no row; the study is not "
                                 "reopened")
                      .arg(row.instanceUid, row.patientId),
                  kWhereOpen);
    return false;
  }
  // If the operator declines to replace the current patient, false is returned and nothing is
  // opened.
  if (!mayReplaceCurrent(*stored))
    return false;
  if (site_.reopen)
    site_.reopen(reopenedPatient(*stored, restoredFile(row.instanceUid), language_),
                 reopenedStudy(row, forNewExposures));
  return true;
}

// Only the first selected row's study is reopened. Rows of that study and patient are opened, and
// any others are skipped with one message. Selecting three rows, two of them in the first row's
// study, gives two thumbnails and the message.
void ImageBrowser::open(const QList<BrowserRow> &selected, bool forNewExposures) {
  if (selected.isEmpty())
    return;
  const BrowserRow &first = selected.first();
  if (!reopenIfNeeded(first, forNewExposures))
    return;
  QList<BrowserRow> ofStudy;
  bool others = false;
  for (const BrowserRow &r : selected) {
    if (r.studyUid == first.studyUid && r.patientId == first.patientId)
      ofStudy << r;
    else
      others = true;
  }
  const bool several = ofStudy.size() > 1;
  // setOpening brackets the thumbnail loop, true before and false after, but only when more than
  // one image is opened.
  if (several && site_.setOpening)
    site_.setOpening(true);
  for (const BrowserRow &r : ofStudy)
    runLoggedAndGoOn(kWhereOpen, [&] {
      const QString file = restoredFile(r.instanceUid);
      // An image already in the strip keeps its one tile.
      if (site_.tileOf && site_.tileOf(file) > 0)
        return;
      if (site_.createThumbnail)
        site_.createThumbnail(file);
    });
  if (several && site_.setOpening)
    site_.setOpening(false);
  if (others)
    messages_.show(MessageIcon::Information, texts_.message(MessageId::OtherStudiesNotOpened));
}

void ImageBrowser::openOne(const BrowserRow &row) {
  runLoggedAndGoOn(kWhereDouble, [&] {
    const QString file = imageFile(row.instanceUid);
    // The check uses the store path before any restore, so an image already in the strip is only
    // selected; its study is not reopened and its file is not copied back.
    const int tile = site_.tileOf ? site_.tileOf(file) : 0;
    if (tile > 0) {
      if (site_.selectTile)
        site_.selectTile(tile);
      return;
    }
    // A double click reopens the study for viewing only, never for new exposures.
    if (!reopenIfNeeded(row, false))
      return;
    const QString restored = restoredFile(row.instanceUid);
    if (site_.createThumbnail)
      site_.createThumbnail(restored);
  });
}

// The file is renamed aside, then the row is deleted. If the rename fails, false is returned and
// nothing has changed. If the row delete throws a Failure, the file is renamed back. After
// success, failures to remove the aside file or the thumbnail are only logged and the result stays
// true. A missing file does not stop the row from being deleted; it is flagged through
// fileWasMissing.
bool ImageBrowser::removeOne(const BrowserRow &row, bool *fileWasMissing) {
  const QString file = imageFile(row.instanceUid);
  const QString thumb = storeDir_ + row.instanceUid + QStringLiteral(".jpg");
  // The file steps aside first and comes back if the row cannot be deleted: an image
  // is either kept whole or gone whole.
  const QString aside = file + QStringLiteral(".deleting");
  *fileWasMissing = !QFileInfo::exists(file);
  if (!*fileWasMissing) {
    // A leftover aside file is removed first, because QFile::rename does not overwrite an existing
    // target.
    QFile::remove(aside);
    if (!QFile::rename(file, aside)) {
      log::LogError(kErrFileSystem, QStringLiteral("Cannot delete %1").arg(file), kWhereDelete);
      return false;
    }
  }
  try {
    records_.database().EnsureDatabaseOpen();
    records_.deleteImage(row.instanceUid);
  } catch (const Failure &f) {
    log::LogError(f.number(), f.description(), kWhereDelete);
    if (!*fileWasMissing && !QFile::rename(aside, file))
      log::LogError(kErrFileSystem, QStringLiteral("Cannot put %1 back").arg(file), kWhereDelete);
    return false;
  }
  if (!*fileWasMissing && !forceRemove(aside))
    log::LogError(kErrFileSystem, QStringLiteral("Cannot remove %1").arg(aside), kWhereDelete);
  if (QFileInfo::exists(thumb) && !forceRemove(thumb))
    log::LogError(kErrFileSystem, QStringLiteral("Cannot remove %1").arg(thumb), kWhereDelete);
  if (*fileWasMissing)
    log::LogError(
        kErrCondition,
        QStringLiteral("Image %1 had no file %2; its row was removed").arg(row.instanceUid, file),
        kWhereDelete);
  return true;
}

QStringList ImageBrowser::remove(const QList<BrowserRow> &selected) {
  QStringList gone, kept, missing;
  for (const BrowserRow &row : selected) {
    // A UID already handled, whether deleted or kept, is skipped, so a row selected twice is
    // deleted once.
    if (gone.contains(row.instanceUid) || kept.contains(row.instanceUid))
      continue; // each image once
    runLoggedAndGoOn(kWhereDelete, [&] {
      const QString file = imageFile(row.instanceUid);
      if (site_.tileOf && site_.removeTile)
        if (const int tile = site_.tileOf(file); tile > 0)
          site_.removeTile(tile);
    });
    bool fileWasMissing = false;
    // Images without a file still count as gone, and are also listed in missing for the separate
    // warning.
    if (removeOne(row, &fileWasMissing)) {
      gone << row.instanceUid;
      if (site_.imageDeleted)
        site_.imageDeleted(row.instanceUid);
      if (fileWasMissing)
        missing << row.instanceUid;
    } else {
      kept << row.instanceUid;
    }
  }
  // The database is closed once after all rows. Then the kept and missing UIDs are shown in one
  // message each, one UID per line.
  records_.database().CloseDatabase();
  if (!kept.isEmpty())
    messages_.show(MessageIcon::Critical,
                   texts_.message(MessageId::ImagesNotDeleted).arg(kept.join(QLatin1Char('\n'))));
  if (!missing.isEmpty())
    messages_.show(
        MessageIcon::Warning,
        texts_.message(MessageId::DeletedImagesHadNoFile).arg(missing.join(QLatin1Char('\n'))));
  return gone;
}

} // namespace quendril
