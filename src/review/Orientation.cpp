#include "review/Orientation.h"

#include "config/Settings.h"
#include "dicom/Tags.h"
#include "imaging/ImageRenderer.h"
#include "imaging/RenderResample.h"
#include "log/Failure.h"
#include "review/SideMarker.h"
#include "review/ViewerTools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cmath>
#include <cstdlib>

namespace quendril {
namespace {

using namespace dicom::tags;

using dicom::DicomObject;
using dicom::Tag;
using viewer::ViewerImage;
using PictureMap = imaging::render::Orientation;

const QString kWhereSave = QStringLiteral("MainForm SaveCurrentImage");
const QString kWhereMake = QStringLiteral("MainForm MakeOrientationPermanent");
const QString kWhereCut = QStringLiteral("CutROI");

constexpr Tag kSopClass{0x0008, 0x0016};
constexpr Tag kSopInstance{0x0008, 0x0018};
constexpr Tag kDerivation{0x0008, 0x2111};
constexpr Tag kNominalScannedSpacing{0x0018, 0x2010};
constexpr Tag kPatientOrientation{0x0020, 0x0020};
constexpr Tag kPixelAspectRatio{0x0028, 0x0034};

// Display shutter: shape, rectangle edges, circle, polygon, and how the shuttered
// area is presented.
constexpr Tag kShutterShape{0x0018, 0x1600};
constexpr Tag kLeftEdge{0x0018, 0x1602};
constexpr Tag kRightEdge{0x0018, 0x1604};
constexpr Tag kUpperEdge{0x0018, 0x1606};
constexpr Tag kLowerEdge{0x0018, 0x1608};
constexpr Tag kCircleCentre{0x0018, 0x1610};
constexpr Tag kCircleRadius{0x0018, 0x1612};
constexpr Tag kPolygon{0x0018, 0x1620};
constexpr Tag kShutterValue{0x0018, 0x1622};
constexpr Tag kShutterOverlayGroup{0x0018, 0x1623};
constexpr Tag kShutterColour{0x0018, 0x1624};

int nearest(double v) {
  return int(std::nearbyint(v));
}

QStringList values(const DicomObject &o, Tag tag) {
  return o.text(tag).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
}

// Row and column values ("row\column") follow the picture when it is turned a quarter.
void swapRowColumn(DicomObject &o, Tag tag) {
  const QStringList v = values(o, tag);
  if (v.size() == 2)
    o.setText(tag, v[1] + QLatin1Char('\\') + v[0]);
}

QString opposite(QString direction) {
  static const QString from = QStringLiteral("APLRHF"), to = QStringLiteral("PARLFH");
  for (QChar &c : direction) {
    const qsizetype i = from.indexOf(c);
    if (i >= 0)
      c = to[i];
  }
  return direction;
}

// Patient Orientation names the patient directions along the rows (left to right) and
// the columns (top to bottom); after the turn each picture axis runs along one image axis.
void turnPatientOrientation(DicomObject &o, const PictureMap &m) {
  const QStringList v = values(o, kPatientOrientation);
  if (v.size() != 2)
    return;
  auto along = [&](int fromX, int fromY) {
    return fromX != 0 ? (fromX > 0 ? v[0] : opposite(v[0])) : (fromY > 0 ? v[1] : opposite(v[1]));
  };
  o.setText(kPatientOrientation, along(m.axx, m.axy) + QLatin1Char('\\') + along(m.ayx, m.ayy));
}

// Shutter positions are 1-based pixel columns and rows of the stored image.
QPoint turnedPixel(const PictureMap &m, int column, int row) {
  const QPointF p = m.toPicture(QPointF(column - 0.5, row - 0.5));
  return {int(std::floor(p.x())) + 1, int(std::floor(p.y())) + 1};
}

void turnShutter(DicomObject &o, const PictureMap &m) {
  const auto left = o.number(kLeftEdge), right = o.number(kRightEdge);
  const auto upper = o.number(kUpperEdge), lower = o.number(kLowerEdge);
  if (left && right && upper && lower) {
    const QPoint a = turnedPixel(m, nearest(*left), nearest(*upper));
    const QPoint b = turnedPixel(m, nearest(*right), nearest(*lower));
    o.setNumber(kLeftEdge, std::min(a.x(), b.x()));
    o.setNumber(kRightEdge, std::max(a.x(), b.x()));
    o.setNumber(kUpperEdge, std::min(a.y(), b.y()));
    o.setNumber(kLowerEdge, std::max(a.y(), b.y()));
  }
  for (Tag tag : {kCircleCentre, kPolygon}) {
    const QStringList v = values(o, tag);
    if (v.isEmpty() || v.size() % 2 != 0)
      continue;
    QStringList turned;
    for (qsizetype i = 0; i + 1 < v.size(); i += 2) {
      const QPoint p = turnedPixel(m, nearest(v[i + 1].toDouble()), nearest(v[i].toDouble()));
      turned << QString::number(p.y()) << QString::number(p.x());
    }
    o.setText(tag, turned.join(QLatin1Char('\\')));
  }
}

// The image pixels under a rectangle drawn in cell pixels, whatever the zoom, scroll,
// rotation and flip it is shown with; clipped to the image.
QRect imageRectangle(const ViewerImage &image, const QRectF &cellRect) {
  const QRectF r = cellRect.normalized();
  const QRectF f = QRectF(image.renderer().imagePointAt(r.topLeft()),
                          image.renderer().imagePointAt(r.bottomRight()))
                       .normalized();
  const QRect area(QPoint(nearest(f.left()), nearest(f.top())),
                   QPoint(nearest(f.right()) - 1, nearest(f.bottom()) - 1));
  return area & QRect(0, 0, image.columns(), image.rows());
}

// The viewer shows an inverted image with a negative window width; DICOM allows
// widths of 1 and more only.
void keepWindowWidthValid(DicomObject &o) {
  const auto width = o.number(kWindowWidth);
  if (width && *width < 1)
    o.setNumber(kWindowWidth, std::max(1.0, std::abs(*width)));
}

} // namespace

void RemoveShutter(DicomObject &image) {
  for (Tag tag : {kShutterShape, kLeftEdge, kRightEdge, kUpperEdge, kLowerEdge, kCircleCentre,
                  kCircleRadius, kPolygon, kShutterValue, kShutterOverlayGroup, kShutterColour})
    image.remove(tag);
}

DicomObject MakeOrientationPermanent(DicomObject image) {
  std::optional<DicomObject> turned;
  runLoggedAndGoOn(kWhereMake, [&] {
    const int rotate =
        imaging::render::normalisedRotate(nearest(image.number(kRotate).value_or(0)));
    const int flip = imaging::render::normalisedFlip(nearest(image.number(kFlip).value_or(0)));
    if (rotate == 0 && flip == 0)
      return;
    // Only the first frame could be turned; the rest would be lost.
    if (image.frameCount() > 1)
      throw Failure(kErrGeneral, QStringLiteral("A multi-frame image keeps its recorded "
                                                "orientation: %1")
                                     .arg(image.sopInstanceUid()));
    const imaging::PixelImage pixels = image.pixels(0);
    const PictureMap map = PictureMap::of(pixels.width, pixels.height, rotate, flip);
    DicomObject out = image.clone(false);
    out.setPixels(imaging::transformedCopy(pixels, rotate, flip));
    if (!map.keepsAxes())
      for (Tag tag :
           {kPixelSpacing, kImagerPixelSpacing, kNominalScannedSpacing, kPixelAspectRatio})
        swapRowColumn(out, tag);
    turnPatientOrientation(out, map);
    turnShutter(out, map);
    turnOverlayPlanes(out, QSize(pixels.width, pixels.height), rotate, flip);
    out.remove(kRotate);
    out.remove(kFlip);
    turned = std::move(out);
  });
  return turned ? std::move(*turned) : std::move(image);
}

DisplayState displayStateOf(const ViewerImage &image) {
  return DisplayState{image.edgeStrength(), image.edgeLength(),  image.rotate(),
                      image.flip(),         image.windowWidth(), image.windowLevel()};
}

OrientationTools::OrientationTools(const Settings &settings, QString exportFolder,
                                   OrientationSite &site)
    : settings_(settings), exportFolder_(std::move(exportFolder)), site_(site) {}

std::optional<WrittenImage>
OrientationTools::SaveCurrentImage(std::shared_ptr<const ViewerImage> shown,
                                   const QString &folder) {
  if (!shown)
    return std::nullopt;
  std::optional<WrittenImage> result;
  runLoggedAndGoOn(kWhereSave, [&] {
    const QString uid = shown->object().sopInstanceUid();
    if (!dicom::isSafeUid(uid))
      throw Failure(kErrCondition,
                    QStringLiteral("Instance UID not usable as a file name: %1").arg(uid));
    // The viewer holds the first frame only: a multi-frame image is written back from
    // its file so that no frame is lost.
    const bool multiFrame = shown->object().frameCount() > 1;
    DicomObject out = multiFrame ? DicomObject::read(shown->file()) : shown->object().clone(false);
    site_.updateDicomImages(out, displayStateOf(*shown));
    keepWindowWidthValid(out);
    const QString store = withTrailingSlash(settings_.ImageStorageDir);
    // An image shown and left as it came needs no writing back: its stored file and
    // thumbnail already hold exactly this. Writing it again would only cost the next
    // exposure its time.
    if (!shown->changedSinceSaved() && !hasPlacedMarkers(shown->labels) &&
        viewer::patientSignature(out) == viewer::patientSignature(shown->object()) &&
        QFileInfo::exists(store + uid + QStringLiteral(".dcm"))) {
      site_.clearViewer();
      return;
    }
    if (!multiFrame)
      out.setPixels(shown->pixels());
    // The side markers placed on it become overlay planes of the stored image.
    writeMarkerPlanes(out, shown->labels, QSize(shown->columns(), shown->rows()));
    if (!QDir().mkpath(folder))
      throw Failure(kErrPathAccess, QStringLiteral("Cannot create the folder %1").arg(folder));
    const QString written = QDir(folder).filePath(uid + QStringLiteral(".dcm"));
    out.write(written);
    {
      // The tile shows the image as written back, display values included.
      ViewerImage preview(out.clone(false), shown->sharedPixels(), shown->file());
      preview.setWindow(shown->windowWidth(), shown->windowLevel());
      preview.setRotate(shown->rotate());
      preview.setFlip(shown->flip());
      site_.exportJpeg(preview, store + uid + QStringLiteral(".jpg"));
    }
    result = WrittenImage{written, store + uid + QStringLiteral(".dcm")};
    site_.clearViewer();
  });
  return result;
}

std::optional<CutOutImage> OrientationTools::CutROI(std::shared_ptr<ViewerImage> source,
                                                    const imaging::Label &rectangle) {
  if (!source)
    return std::nullopt;
  std::optional<CutOutImage> result;
  site_.setCursor(Qt::WaitCursor);
  runLoggedAndGoOn(kWhereCut, [&] {
    const QRect area = imageRectangle(*source, rectangle.rect);
    if (area.isEmpty())
      throw Failure(kErrCondition, QStringLiteral("The rectangle does not cover the image"));
    DicomObject cut = source->object().clone(false);
    RemoveShutter(cut);
    cut.setPixels(imaging::rectangleCopy(source->pixels(), area));
    // Side markers, stored or just placed, stay where they were on the anatomy.
    writeMarkerPlanes(cut, source->labels, QSize(source->columns(), source->rows()));
    cutOverlayPlanes(cut, area);
    // The stored pixels are cut unturned; the new image is shown as the source was.
    cut.setNumber(kRotate, source->rotate());
    cut.setNumber(kFlip, source->flip());
    if (cut.studyUid().isEmpty())
      cut.setText(kStudyUid, dicom::newUid());
    if (cut.seriesUid().isEmpty())
      cut.setText(kSeriesUid, dicom::newUid());
    // A Digital X-Ray image admits PRIMARY only as the second value.
    const bool dx = settings_.SopClassUid == kSopDigitalXRayPresentation;
    cut.setText(kImageType,
                dx ? QStringLiteral("DERIVED\\PRIMARY") : QStringLiteral("DERIVED\\SECONDARY"));
    cut.setText(kDerivation,
                QStringLiteral("Region cut out of %1").arg(source->object().sopInstanceUid()));
    cut.setText(kSopClass, settings_.SopClassUid);
    cut.setText(kModality, settings_.ModalityText);
    cut.setNumber(kWindowCenter, source->windowLevel());
    cut.setNumber(kWindowWidth, std::max(1, std::abs(source->windowWidth())));
    const QString uid = dicom::newUid();
    cut.setText(kSopInstance, uid);
    const QString file =
        withTrailingSlash(settings_.ImageStorageDir) + uid + QStringLiteral(".dcm");
    cut.write(file);
    // The cut-out stays with its source's patient and study, whoever is on the panel.
    if (!site_.registerOwnImage(cut)) {
      QFile::remove(file);
      throw Failure(kErrDatabase, QStringLiteral("The cut-out %1 was not recorded").arg(uid));
    }
    result = CutOutImage{file, uid, std::nullopt};
    result->savedSource = SaveCurrentImage(source, exportFolder_);
    site_.clearViewer();
    site_.createThumbnail(file);
    site_.setStatusText(QString());
    site_.setToolMode(kToolPan);
  });
  site_.setCursor(Qt::ArrowCursor);
  return result;
}

} // namespace quendril
