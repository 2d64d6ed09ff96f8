#include "intake/ImageBuilder.h"

#include "config/DateText.h"
#include "config/FileOps.h"
#include "config/Settings.h"
#include "config/Stamps.h"
#include "dicom/Tags.h"
#include "imaging/RasterImport.h"
#include "intake/AcquisitionModes.h"
#include "intake/BuildAttributes.h"
#include "intake/OrderAttributes.h"
#include "log/Failure.h"
#include "log/Log.h"
#include "viewer/PreviewPicture.h"

#include <QFileInfo>

namespace quendril {

namespace {

using namespace dicom::tags;

const QString kWhereCreate = QStringLiteral("MainForm CreateDicomImage");
const QString kWhereImport = QStringLiteral("Main ImportImage");
const QString kWhereMissing = QStringLiteral("CreateDicomImage");

using dicom::Tag;

// Identification and window.
// The body part's sharpening and orientation, applied when the image is shown.
// Patient and order.
// Study, series and equipment.
constexpr Tag kSopClassUid{0x0008, 0x0016};
constexpr Tag kSeriesDate{0x0008, 0x0021};
constexpr Tag kAcquisitionDate{0x0008, 0x0022};
constexpr Tag kSeriesTime{0x0008, 0x0031};
constexpr Tag kInstitution{0x0008, 0x0080};
constexpr Tag kPatientSize{0x0010, 0x1020};
constexpr Tag kPatientWeight{0x0010, 0x1030};
constexpr Tag kOccupation{0x0010, 0x2180};
constexpr Tag kPatientHistory{0x0010, 0x21B0};
constexpr Tag kDeviceSerial{0x0018, 0x1000};
constexpr Tag kSoftwareVersions{0x0018, 0x1020};
constexpr Tag kSeriesNumber{0x0020, 0x0011};
constexpr Tag kAcquisitionNumber{0x0020, 0x0012};
constexpr Tag kLossyCompression{0x0028, 0x2110};
constexpr Tag kLossyMethod{0x0028, 0x2114};

/// Restores the normal cursor however the import ends.
class BusyCursor {
public:
  explicit BusyCursor(ImportSink &sink) : sink_(sink) { sink_.setBusy(true); }
  ~BusyCursor() { sink_.setBusy(false); }
  BusyCursor(const BusyCursor &) = delete;
  BusyCursor &operator=(const BusyCursor &) = delete;

private:
  ImportSink &sink_;
};

} // namespace

ImageBuilder::ImageBuilder(const Settings &settings, const MeasureSettings &measure,
                           PatientContext &panel, ImportSink &sink, QString lutFolder,
                           QString programVersion)
    : settings_(settings), measure_(measure), panel_(panel), sink_(sink),
      lutFolder_(std::move(lutFolder)), programVersion_(std::move(programVersion)) {}

void ImageBuilder::noteCameraSnapshot(const QString &path) {
  cameraSnapshots_.insert(QFileInfo(path).absoluteFilePath());
}

void ImageBuilder::setClock(std::function<QDateTime()> clock) {
  clock_ = std::move(clock);
}

QDateTime ImageBuilder::now() const {
  return clock_ ? clock_() : QDateTime::currentDateTime();
}

void ImageBuilder::startSeries(CurrentStudy &study, const QDateTime &when) {
  study.seriesUid = dicom::newUid();
  ownSeriesUid_ = study.seriesUid;
  ownSeriesDate_ = DateStamp(when);
  ownSeriesTime_ = TimeStamp(when);
}

// The first exposure opens the study (and each study's first exposure its series):
// the operator's act of exposing is what begins them.
void ImageBuilder::openStudyAndSeries() {
  if (panel_.study().isOpen() && !panel_.study().takesExposures) {
    // An earlier study opened only to look at it: today's exposure is not added to it.
    // Its order (accession number, description) stays with it as well.
    sink_.closeStudyOnScreen();
    if (panel_.study().isOpen())
      panel_.closeStudy();
    panel_.setEntry(PanelEntry::AccessionNumber, QString());
    panel_.setEntry(PanelEntry::StudyDescription, QString());
  }
  CurrentStudy study = panel_.study();
  const QDateTime when = now();
  if (study.studyUid.isEmpty()) {
    study.studyUid = dicom::newUid();
    study.studyTime = TimeStamp(when);
    study.studyDate = DateStamp(when);
    startSeries(study, when);
    study.imageCounter = 0;
  } else if (study.seriesUid.isEmpty()) {
    startSeries(study, when);
  } else {
    return;
  }
  panel_.openStudy(study);
}

// A series opened elsewhere (a tile chosen in the strip, the worklist) brings no
// series date and time here; the study's stand in for them, never those of another
// series.
QString ImageBuilder::seriesDate() const {
  const CurrentStudy &study = panel_.study();
  return study.seriesUid == ownSeriesUid_ ? ownSeriesDate_ : study.studyDate;
}

QString ImageBuilder::seriesTime() const {
  const CurrentStudy &study = panel_.study();
  return study.seriesUid == ownSeriesUid_ ? ownSeriesTime_ : study.studyTime;
}

std::optional<dicom::DicomObject>
ImageBuilder::CreateDicomImage(const ExposureOrder &order,
                               std::shared_ptr<const imaging::PixelImage> *keepPixels) {
  std::optional<dicom::DicomObject> result;
  runLoggedAndGoOn(kWhereCreate, [&] {
    dicom::DicomObject image;
    const CurrentStudy &study = order.study;
    image.setText(kStudyUid, study.studyUid);
    image.setText(kSeriesUid, study.seriesUid);
    image.setText(kSopInstanceUid, order.instanceUid);
    const imaging::RasterFormat format = build::rasterFormatFor(order.fileName);

    if (!QFileInfo::exists(order.path)) {
      log::LogError(0,
                    QStringLiteral("File does not exists ") + order.path +
                        QStringLiteral(" (import failed)"),
                    kWhereMissing);
      return;
    }

    const auto read =
        std::make_shared<const imaging::PixelImage>(imaging::importRaster(order.path, format));
    const imaging::PixelImage &pixels = *read;
    image.setPixels(pixels);
    if (keepPixels)
      *keepPixels = read;

    const BodypartPreset &preset = order.preset;
    const build::Window window = build::windowFor(imaging::valueRange(pixels), preset);
    image.setNumber(kWindowCenter, window.center);
    image.setNumber(kWindowWidth, window.width);
    image.setNumber(kEdgeStrength, preset.edgeEnhancement / 10.0);
    image.setNumber(kEdgeLength, preset.edgeLength);
    image.setNumber(kRotate, preset.rotation);
    image.setNumber(kFlip, preset.flip);

    const PatientRecord &patient = order.patient;
    image.setText(kPatientName, patient.LastName + QLatin1Char('^') + patient.FirstName);
    image.setText(kPatientId, patient.PATID);
    if (!patient.IssuerOfPatientID.isEmpty())
      image.setText(kIssuerOfPatientId, patient.IssuerOfPatientID);
    // The panel shows the birth date as the operator typed it; DICOM wants yyyymmdd.
    const QDate birth = parseDateText(patient.Birthdate, order.language);
    image.setText(kBirthDate,
                  birth.isValid() ? birth.toString(QStringLiteral("yyyyMMdd")) : QString());
    image.setText(kSex, patient.Sex.trimmed());
    if (!patient.AccessionNumber.isEmpty())
      image.setText(kAccession, patient.AccessionNumber);
    if (!patient.Bodypart.isEmpty())
      image.setText(kBodyPart, patient.Bodypart);
    if (!patient.StudyDescription.isEmpty())
      image.setText(kStudyDescription, patient.StudyDescription);
    // The order the study is performed for, so that the RIS and the archive match the
    // image to it.
    build::writeOrder(image, study.order, patient);

    const QString sopClass = build::sopClassFor(order.sopClassSetting, !pixels.isGrey());
    image.setText(kSopClassUid, sopClass);
    image.setText(kStudyDate, study.studyDate);
    image.setText(kSeriesDate, order.seriesDate);
    // Acquisition and content are the moment of exposure; an exposure added to an
    // earlier study keeps that study's own date.
    image.setText(kAcquisitionDate, order.acquiredDate);
    image.setText(kContentDate, order.acquiredDate);
    image.setText(kStudyTime, study.studyTime);
    image.setText(kSeriesTime, order.seriesTime);
    image.setText(kAcquisitionTime, order.acquired);
    image.setText(kContentTime, order.acquired);
    image.setText(kModality, order.modality);
    image.setText(kInstitution, order.institution);
    for (const Tag empty :
         {kPatientSize, kPatientWeight, kOccupation, kPatientHistory, kDeviceSerial})
      image.setText(empty, QString());
    image.setText(kSoftwareVersions, order.softwareVersion);
    image.setNumber(kSeriesNumber, order.seriesNumber);
    image.setNumber(kAcquisitionNumber, study.imageCounter);
    image.setNumber(kInstanceNumber, study.imageCounter);
    // A JPEG source has been through lossy compression: the reader must know that
    // before a diagnosis.
    if (imaging::detectRasterFormat(order.path) == imaging::RasterFormat::Jpeg) {
      image.setText(kLossyCompression, QStringLiteral("01"));
      image.setText(kLossyMethod, QStringLiteral("ISO_10918_1"));
    }
    build::completeForSopClass(image, sopClass);
    result = std::move(image);
  });
  return result;
}

std::optional<ExposureOrder> ImageBuilder::takeExposure(const QString &path,
                                                        const QString &fileName) {
  std::optional<ExposureOrder> order;
  const CurrentStudy &study = panel_.study();
  // Nothing is stored under nobody: the intake keeps exposures waiting meanwhile.
  if (panel_.read().PATID.trimmed().isEmpty()) {
    log::LogError(kErrCondition,
                  QStringLiteral("Exposure %1 not taken: no patient is current").arg(fileName),
                  kWhereImport);
    return order;
  }
  if (!runLogged(kWhereImport, [&] { openStudyAndSeries(); }) || study.seriesUid.isEmpty())
    return order; // an image outside any study could never be found again
  panel_.countExposure();
  runLoggedAndGoOn(kWhereCreate, [&] {
    ExposureOrder o;
    o.path = path;
    o.fileName = fileName;
    o.instanceUid = dicom::newUid();
    o.study = study;
    o.seriesDate = seriesDate();
    o.seriesTime = seriesTime();
    const QDateTime exposed = now();
    o.acquired = TimeStamp(exposed);
    o.acquiredDate = DateStamp(exposed);
    o.preset = GetWindowOffset(lutFolder_, sink_.selectedBodypart());
    sink_.presetInUse(o.preset);
    o.patient = panel_.read();
    o.sopClassSetting = settings_.SopClassUid;
    o.modality = settings_.ModalityText;
    o.institution = settings_.InstitutionCopy;
    o.storeDir = settings_.ImageStorageDir;
    o.spacing.cameraSnapshot = cameraSnapshots_.remove(QFileInfo(path).absoluteFilePath());
    if (o.spacing.cameraSnapshot) {
      o.spacing.cameraPixelSize = measure_.Pixelsize;
    } else {
      const DetectorPitch pitch = pitchOfCurrentMode(settings_);
      o.spacing.modePitch = pitch.pitch;
      o.spacing.modeCalibrated = pitch.calibrated;
    }
    o.softwareVersion = QStringLiteral("Quendril ") + programVersion_;
    o.language = settings_.Language;
    o.debug = settings_.ScannerDebug == 1;
    order = std::move(o);
  });
  return order;
}

std::optional<BuiltExposure> ImageBuilder::storeExposure(const ExposureOrder &order) {
  std::optional<BuiltExposure> built;
  if (order.debug)
    log::LogDebug(QStringLiteral("Creating new DICOM image."));
  std::shared_ptr<const imaging::PixelImage> pixels;
  std::optional<dicom::DicomObject> image = CreateDicomImage(order, &pixels);
  if (order.debug)
    log::LogDebug(QStringLiteral("OK"));
  if (!image)
    return built;

  const QString &uid = order.instanceUid;
  const QString target = order.storeDir + uid + QStringLiteral(".dcm");
  runLoggedAndGoOn(kWhereImport, [&] {
    // The store is named by our own UIDs only, and never a relative folder.
    if (!dicom::isSafeUid(uid))
      throw Failure(kErrGeneral, QStringLiteral("Unsafe instance UID \"%1\"").arg(uid));
    if (order.storeDir.isEmpty() || QFileInfo(order.storeDir).isRelative())
      throw Failure(kErrPathAccess, QStringLiteral("No image store folder is set"));
    if (order.debug)
      log::LogDebug(QStringLiteral("Writing file to image directory"));
    const QString &given =
        order.spacing.cameraSnapshot ? order.spacing.cameraPixelSize : order.spacing.modePitch;
    if (!given.trimmed().isEmpty() && !build::pixelSpacingFrom(given))
      log::LogError(
          kErrCondition,
          QStringLiteral("Pixel size \"%1\" is not a length; it is not written").arg(given),
          kWhereImport);
    const build::SpacingAttributes spacing =
        build::spacingFor(order.spacing, pixels ? *pixels : imaging::PixelImage{});
    build::setSpacing(*image, spacing);
    // A digital X-ray image must name its detector element size; none is invented.
    if (spacing.imagerPixelSpacing.isEmpty() && image->sopClassUid() == kSopDigitalXRayPresentation)
      log::LogError(kErrCondition,
                    QStringLiteral("Image %1 has no Imager Pixel Spacing: no pixel pitch is set "
                                   "for the detector mode in use")
                        .arg(uid),
                    kWhereImport);
    image->write(target, dicom::TransferSyntax::ImplicitLittle);
    if (order.debug)
      log::LogDebug(QStringLiteral("OK"));
    built = BuiltExposure{target,
                          NewImageRow{order.patient, uid, image->text(kStudyDate),
                                      image->text(kStudyTime), order.study.studyUid,
                                      image->text(kContentTime)},
                          nullptr, QImage()};
  });
  // The viewer takes the pixels from memory; without them the file is read when shown.
  if (built) {
    runLoggedAndGoOn(kWhereImport, [&] {
      image->releasePixelData();
      built->image =
          std::make_shared<viewer::ViewerImage>(std::move(*image), std::move(pixels), target);
      built->preview = viewer::previewPicture(*built->image);
    });
  }
  return built;
}

QString ImageBuilder::finishExposure(const ExposureOrder &order,
                                     const std::optional<BuiltExposure> &built) {
  QString uid;
  if (!built)
    return uid;
  const auto step = [&](const std::function<void()> &work) {
    return runLogged(kWhereImport, work);
  };
  // The exposure is on disk: trouble with the screen must not lose it, so the viewer
  // and strip steps are logged and the registration still runs. A study the operator
  // has closed meanwhile does not come back on screen; its image is filed under its
  // own patient and shown when that study is opened again.
  const bool onScreen = panel_.study().studyUid == order.study.studyUid;
  std::optional<ShownImageCopy> shown;
  if (onScreen) {
    step([&] { shown = sink_.saveShownImage(); });
    step([&] { sink_.showImage(built->file, built->image, built->preview); });
  }

  bool registered = false;
  step([&] { registered = sink_.registerImage(built->row); });
  if (registered)
    uid = built->row.instanceUid;
  else
    log::LogError(kErrDatabase,
                  QStringLiteral("Image %1 is stored in %2 but not recorded in the database")
                      .arg(built->row.instanceUid, built->file),
                  kWhereImport);

  step([&] {
    if (shown && !shown->writtenFile.isEmpty() && !shown->storeTarget.isEmpty())
      MoveFile(shown->writtenFile, shown->storeTarget);
  });
  return uid;
}

QString ImageBuilder::ImportImage(const QString &path, const QString &fileName) {
  BusyCursor busy(sink_);
  const std::optional<ExposureOrder> order = takeExposure(path, fileName);
  if (!order)
    return QString();
  return finishExposure(*order, storeExposure(*order));
}

} // namespace quendril
