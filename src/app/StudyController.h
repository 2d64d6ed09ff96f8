#pragma once
// The open study on the screen: tiles are added for new images, the newest or the
// clicked one is shown in the viewer with its patient, tiles are removed, checked
// and scrolled, and the study is closed.
#include "app/StationParts.h"
#include "app/StudySite.h"
#include "dicom/DicomObject.h"
#include "records/Records.h"
#include "records/StudyStrip.h"

#include <QImage>
#include <QObject>
#include <QPoint>
#include <memory>
#include <optional>

class QScrollBar;

namespace quendril {

struct Station;
class PatientContext;
class Registration;
class ViewerTools;
class StudyStripView;
namespace viewer {
class ViewerImage;
}

class StudyController : public QObject {
  Q_OBJECT
public:
  StudyController(Station &station, PatientContext &panel, Registration &registration,
                  ViewerTools &tools, StudyStripView &view, QScrollBar &scrollBar,
                  StudyStrip &strip, StudySite &site);

  StudyStrip &strip() { return strip_; }

  /// The image browser opens several images at once: only the first is shown.
  bool browserOpening = false;

  /// Adds a tile for a DICOM file of the image store and shows it; `image` is the
  /// file's content when already in memory (a new exposure), else the file is read.
  void CreateThumbnailImage(const QString &file,
                            std::shared_ptr<viewer::ViewerImage> image = nullptr,
                            const QImage &preview = QImage());
  /// A new exposure of the open study, stored in the image store: its tile as
  /// CreateThumbnailImage makes it, then exposureStored.
  void AddExposure(const QString &file, std::shared_ptr<viewer::ViewerImage> image,
                   const QImage &preview);
  /// `preloaded`: the newest tile's image when it was just read (not read again).
  void LoadLastImage(std::shared_ptr<viewer::ViewerImage> preloaded = nullptr);
  /// A DICOM file taken in from the scan folder: it joins the open study's strip as it
  /// is (no study check, its send mark unchecked) and is shown.
  void AddImportedImage(const QString &file, const QString &caption);
  /// A received image whose viewer image and tile picture the intake made already
  /// (either may be missing): it joins the strip like AddImportedImage, without being
  /// shown; ShowReceivedImage shows the newest one once a burst is over.
  void AddReceivedTile(const QString &file, const QString &caption,
                       std::shared_ptr<viewer::ViewerImage> image, const QString &thumbnail);
  void ShowReceivedImage(const QString &file, std::shared_ptr<viewer::ViewerImage> image);
  void ImgPrev_MouseDown(int index, int button, QPoint globalPos = QPoint());
  void PreviewPopupDelete_Click();
  void PreviewPopupDeleteChecked_Click();
  void PreviewPopupCheck_Click();
  void PreviewPopupUncheck_Click();
  void PreviewPopupCheckOriginals_Click();
  void ClearStudy();
  void UpdateImageCount();
  /// After a layout change: the strip's selection shown again in the new grid.
  void showSelectionAgain();

  void scrollTo(int value);
  void scrollUp();
  void scrollDown();
  /// The strip's window changed size.
  void windowResized(int heightPixels);

  int displayedTile() const { return displayed_; }
  int menuTarget() const { return menuTarget_; }
  void setMenuTarget(int index) { menuTarget_ = index; }

signals:
  /// A new exposure of the open study is stored and shown; `order` is the study's.
  void exposureStored(const quendril::ScheduledOrder &order, const dicom::DicomObject &image);
  /// The open study is being closed (next patient, New Study, exit).
  void studyClosing();
  /// Status bar panel 2: the number of images of the study.
  void imageCountText(const QString &text);
  /// Status bar panel 3: the exposure index of the shown image.
  void exposureText(const QString &text);
  /// A shown image brought its patient: the X-ray key shows whether one is ready.
  void patientShown();
  /// The tiles' context menu at a screen point.
  void popupRequested(QPoint globalPos);

private:
  void showTile(int index);
  void addUnshownTile(const QString &file, const TileCaption &caption);
  void showFrom(int index);
  void refreshScrollBar();
  void moveSaved(const std::optional<SavedImage> &saved);
  QString thumbnailPath(const QString &sopInstanceUid) const;

  Station &station_;
  PatientContext &panel_;
  Registration &registration_;
  ViewerTools &tools_;
  StudyStripView &view_;
  QScrollBar &scrollBar_;
  StudyStrip &strip_;
  StudySite &site_;
  int displayed_ = 0;
  int menuTarget_ = -1;
  int lastLoaded_ = 0;
};

} // namespace quendril
