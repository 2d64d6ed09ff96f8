// Received and dropped-in DICOM files on their way into the image store: checked and
// read, journaled, placed in the store and registered. Files that arrive together go
// through each step together, so that each step's flush to disk is paid once per burst.
#include "dicomnet/DicomImport.h"
#include "dicomnet/StoreUid.h"
#include "dicomnet/UnidentifiedPatient.h"
#include "files/DurableFile.h"

#include "dicom/DicomFileCheck.h"
#include "dicom/DicomObject.h"
#include "dicom/Tags.h"
#include "imaging/ImageRenderer.h"
#include "log/Failure.h"
#include "log/Log.h"
#include "records/LocalDatabase.h"
#include "records/LocalRecords.h"
#include "records/PatientIdentity.h"
#include "records/Registration.h"
#include "records/StoreJournal.h"
#include "viewer/PreviewPicture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <fcntl.h>
#include <unistd.h>

namespace quendril {
namespace {

using namespace dicom::tags;
using dicom::DicomObject;

const QString kWhereImport = QStringLiteral("MainForm ImportDicom");
constexpr dicom::Tag kModalityLut{0x0028, 0x3000};

QString importCaption(const DicomObject &o) {
  QString caption;
  if (o.has(kProcessing) && o.text(kProcessing).trimmed().toUpper() == QLatin1String("ORIGINAL"))
    caption = QStringLiteral("ORIGINAL");
  else if (o.has(kBodypartName))
    caption = o.text(kBodypartName);
  return caption.replace(QLatin1Char('^'), QLatin1Char(' '));
}

// The viewer image and tile picture of a stored image, made from the image as it was
// stored (not read again) where it was stored, so that the window only adds the
// tile. A picture that cannot be made is left to the window, which reads the file and
// shows that it cannot be displayed.
void makePicture(ImportedImage &image, DicomObject object) {
  runLoggedAndGoOn(kWhereImport, [&] {
    // The viewer keeps the object: nothing of it may still wait in the scan folder's file.
    object.loadAll();
    auto pixels = std::make_shared<const imaging::PixelImage>(object.pixels(0));
    object.releasePixelData();
    image.image =
        std::make_shared<viewer::ViewerImage>(std::move(object), std::move(pixels), image.file);
    const QString thumbnail = QFileInfo(image.file).path() + QLatin1Char('/') +
                              image.sopInstanceUid + QStringLiteral(".jpg");
    imaging::writeJpeg(viewer::previewPicture(*image.image), thumbnail, 100);
    image.thumbnail = thumbnail;
  });
}

// One file of the burst that is to be stored.
struct Staged {
  std::size_t index = 0; ///< its order
  DicomObject object;
  QString uid;
  QString target; ///< its file in the store
  bool changed = false;
  IdentityMark mark = IdentityMark::None;
  bool placed = false;
  bool registered = false;
  QString part() const { return target + QStringLiteral(".part"); }
};

// Reads the file of `order` and decides what becomes of it. Returns the file to store,
// or nothing when the outcome is already known (`result`: failed, waiting, a repeat).
std::optional<Staged> stage(const DicomOrder &order, LocalRecords &records,
                            IssuedUnidentified &issued, DicomStored &result) {
  const QString &source = order.source;
  const QString &storeDir = order.settings.ImageStorageDir;
  const bool debug = order.settings.ScannerDebug == 1;
  const PatientRecord &current = order.current;
  std::optional<Staged> staged;
  runLoggedAndGoOn(kWhereImport, [&] {
    if (debug)
      log::LogDebug(QStringLiteral("Reading DICOM file ") + QFileInfo(source).fileName());
    // A report, an RT object or a directory is no image, and a file claiming more
    // pixels than it holds is refused before it is read.
    // The pixels stay in the file until they are needed: a received image of another
    // patient is linked into the store and never needs them here.
    std::optional<DicomObject> read;
    if (const dicom::FileCheck check = dicom::checkDicomFile(source, &read);
        !check.isImage() || !read)
      throw Failure(kErrCondition, QStringLiteral("%1: %2").arg(source, check.reason));
    DicomObject object = std::move(*read);
    if (debug) {
      log::LogDebug(QStringLiteral("OK"));
      log::LogDebug(QStringLiteral("Modality LUT = ") +
                    (object.has(kModalityLut) ? QStringLiteral("True") : QStringLiteral("False")));
    }
    // The same SOP instance again (sent twice, or dropped in again): it is one image,
    // already in the store with its row, and stays one image and one row.
    if (const QString own = object.sopInstanceUid().trimmed();
        dicom::isSafeUid(own) && records.countImage(own) > 0 &&
        QFileInfo::exists(QDir(storeDir).filePath(own + QStringLiteral(".dcm")))) {
      if (debug)
        log::LogDebug(QStringLiteral("Image %1 from %2 is already in the image store")
                          .arg(own, QFileInfo(source).fileName()));
      result.outcome = DicomIntake::Outcome::Stored;
      result.duplicate = true;
      result.image.sopInstanceUid = own;
      return;
    }
    bool changed = false;
    IdentityMark mark = IdentityMark::None;
    const int language = order.settings.Language;
    if (const PatientRecord own = patientRecordOf(object); own.PATID.isEmpty()) {
      const bool namesSomebody =
          !own.LastName.isEmpty() || !own.FirstName.isEmpty() || !own.Birthdate.isEmpty();
      const bool hasCurrent = !current.PATID.trimmed().isEmpty();
      if (!order.fromOtherSystem && !namesSomebody) {
        // A file of this workstation's own devices that names nobody: an exposure of
        // the current patient; with nobody current it waits, since an image filed
        // under no patient could never be found again.
        if (!hasCurrent) {
          result.outcome = DicomIntake::Outcome::Wait;
          return;
        }
        writePatientInto(object, current, language);
      } else if (!order.fromOtherSystem && hasCurrent &&
                 demographicDifferences(own, current, language).isEmpty()) {
        // It names the current patient and nobody else.
        object.setText(kPatientId, current.PATID.trimmed());
      } else {
        // From another system, or naming someone who is not the current patient: its
        // own person, under a made-up ID, until the operator says who it is.
        const QString id =
            unidentifiedPatientFor(own, object.studyUid().trimmed(), records, issued, language);
        object.setText(kPatientId, id);
        mark = IdentityMark::Unidentified;
        log::LogError(kErrCondition,
                      QStringLiteral("Image %1 from %2 came without a Patient ID (name \"%3\", "
                                     "born \"%4\"): filed as unidentified patient %5")
                          .arg(object.sopInstanceUid().trimmed(), QFileInfo(source).fileName(),
                               object.text(kPatientName), own.Birthdate, id),
                      kWhereImport);
      }
      changed = true;
    }
    if (object.studyUid().trimmed().isEmpty()) {
      object.setText(kStudyUid, !order.openStudyUid.isEmpty() &&
                                        isCurrentPatient(patientRecordOf(object), current, language)
                                    ? order.openStudyUid
                                    : dicom::newUid());
      changed = true;
    }
    const QString before = object.sopInstanceUid();
    Staged s;
    s.mark = mark;
    s.uid = storeUidFor(object, source, storeDir, records);
    s.changed = changed || s.uid != before;
    s.target = QDir(storeDir).filePath(s.uid + QStringLiteral(".dcm"));
    s.object = std::move(object);
    staged = std::move(s);
  });
  return staged;
}

// Puts the file in the store under a temporary name: on the same file system a second
// name of the received file (already on disk, not copied again); elsewhere a copy; a
// changed image is written out.
void place(Staged &s, const QString &source) {
  runLoggedAndGoOn(kWhereImport, [&] {
    const QString part = s.part();
    QFile::remove(part);
    if (s.changed) {
      s.object.loadAll();
      s.object.write(part, dicom::TransferSyntax::ExplicitLittle);
    } else if (::link(QFile::encodeName(source).constData(), QFile::encodeName(part).constData()) !=
                   0 &&
               !QFile::copy(source, part))
      throw Failure(kErrFileSystem, QStringLiteral("Cannot copy %1 to %2").arg(source, part));
    s.placed = true;
  });
}

// Every placed file flushed, then given its real name, then the store's folder flushed:
// a crash leaves either no file or the whole file under its name. The first flush
// commits the others' writes and blocks with it.
void settle(std::vector<Staged> &staged, const std::vector<DicomOrder> &orders) {
  QList<files::Placement> placements;
  std::vector<std::size_t> placedIndex;
  for (std::size_t i = 0; i < staged.size(); ++i)
    if (staged[i].placed) {
      placements << files::Placement{staged[i].part(), staged[i].target};
      placedIndex.push_back(i);
    }
  QString why;
  const QList<bool> done = files::placeAllDurably(placements, &why);
  for (std::size_t k = 0; k < placedIndex.size(); ++k) {
    Staged &s = staged[placedIndex[k]];
    if (done[qsizetype(k)])
      continue;
    s.placed = false;
    log::LogError(
        kErrFileSystem,
        QStringLiteral("Cannot store %1 as %2: %3").arg(orders[s.index].source, s.target, why),
        kWhereImport);
  }
}

} // namespace

DicomStored DicomImport::storeDicom(const DicomOrder &order, LocalRecords &records,
                                    Registration &registration, const StoreJournal &journal) {
  return storeDicomBurst({order}, records, {&registration}, journal).front();
}

std::vector<DicomStored>
DicomImport::storeDicomBurst(const std::vector<DicomOrder> &orders, LocalRecords &records,
                             const std::vector<Registration *> &registrations,
                             const StoreJournal &journal) {
  std::vector<DicomStored> results(orders.size());
  std::vector<Staged> staged;
  // The same instance twice in one burst is decided after the first is stored, as it
  // would be one after the other: a repeat, or a new image if the first failed.
  std::vector<std::size_t> later;
  QSet<QString> claimed;
  IssuedUnidentified issued;
  for (std::size_t i = 0; i < orders.size(); ++i) {
    if (!later.empty()) {
      later.push_back(i);
      continue;
    }
    std::optional<Staged> s = stage(orders[i], records, issued, results[i]);
    if (!s)
      continue;
    const QString own = s->object.sopInstanceUid().trimmed();
    if (claimed.contains(own) || claimed.contains(s->uid)) {
      results[i] = DicomStored{};
      later.push_back(i);
      continue;
    }
    claimed << own << s->uid;
    s->index = i;
    staged.push_back(std::move(*s));
  }

  QList<JournalEntry> entries;
  for (const Staged &s : staged)
    entries << JournalEntry{
        JournalEntry::Kind::Intake, s.uid, orders[s.index].source, s.target, {}};
  if (!staged.empty() && runLogged(kWhereImport, [&] { journal.beginAll(entries); })) {
    for (Staged &s : staged)
      place(s, orders[s.index].source);
    settle(staged, orders);
    // The rows in one transaction: one commit for the burst.
    const bool committed = runLogged(kWhereImport, [&] {
      records.database().inTransaction([&] {
        for (Staged &s : staged)
          if (s.placed) {
            const FiledImage filed = registrations[s.index]->FileOwnImage(s.object, s.mark);
            s.registered = filed.registered;
            s.mark = filed.mark;
          }
      });
    });
    // A commit that failed may have taken some rows with it, or (when the database
    // ended the transaction itself) none: what the database holds now decides which
    // files stay, so that no file is left without its row and no row without its file.
    if (!committed)
      for (Staged &s : staged)
        s.registered =
            s.registered && runLogged(kWhereImport, [&] {
              if (records.countImage(s.uid) == 0)
                throw Failure(kErrDatabase, QStringLiteral("Image %1 lost its row").arg(s.uid));
            });
  }
  records.database().CloseDatabase();

  for (Staged &s : staged) {
    const DicomOrder &order = orders[s.index];
    DicomStored &result = results[s.index];
    if (!s.registered) {
      // No row: the stored copy goes again, so that the store holds no unrecorded image;
      // the source stays for another try.
      if (s.placed) {
        QFile::remove(s.target);
        log::LogError(kErrDatabase,
                      QStringLiteral("Image %1 of %2 was not recorded").arg(s.uid, order.source),
                      kWhereImport);
      }
      QFile::remove(s.part());
      journal.end(s.uid);
      continue;
    }
    result.outcome = DicomIntake::Outcome::Stored;
    result.image.sopInstanceUid = s.uid;
    result.image.file = s.target;
    result.image.caption = importCaption(s.object);
    result.owner = patientRecordOf(s.object);
    result.mark = s.mark;
    if (order.makePicture && s.mark == IdentityMark::None &&
        isCurrentPatient(result.owner, order.current, order.settings.Language))
      makePicture(result.image, std::move(s.object));
  }

  if (!later.empty()) {
    std::vector<DicomOrder> rest;
    std::vector<Registration *> restRegistrations;
    for (std::size_t i : later) {
      rest.push_back(orders[i]);
      restRegistrations.push_back(registrations[i]);
    }
    std::vector<DicomStored> done = storeDicomBurst(rest, records, restRegistrations, journal);
    for (std::size_t k = 0; k < later.size(); ++k)
      results[later[k]] = std::move(done[k]);
  }
  return results;
}

} // namespace quendril
