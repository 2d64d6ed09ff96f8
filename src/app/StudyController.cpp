/*
 * Keeps the study strip model, its view, its scroll bar and the viewer tools in step. Each way an
 * image arrives adds a tile to `strip_`, writes a JPEG thumbnail named after the image's SOP
 * instance UID into the image store, refreshes the scroll bar and recounts the images. Tile
 * indexes start at 1, and an index below 1 means no tile. `displayed_`, `menuTarget_` and
 * `lastLoaded_` remember the tile on display, the tile the popup acts on and the newest tile
 * loaded. Before the viewer leaves an image it is saved through `site_`, and the written file is
 * moved into the store only after the switch.
 */
#include "app/StudyController.h"

#include "app/Station.h"
#include "app/StudyStripView.h"
#include "config/FileOps.h"
#include "dicom/DicomObject.h"
#include "dicom/Tags.h"
#include "export/PreviewExport.h"
#include "log/Failure.h"
#include "log/Log.h"
#include "records/Registration.h"
#include "review/ViewerTools.h"
#include "viewer/ViewerImage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>
#include <QScrollBar>
#include <cmath>

namespace quendril {
namespace {

using namespace dicom::tags;

// Location labels handed to `runLoggedAndGoOn` with each guarded step.
const QString kWhereThumb = QStringLiteral("MainForm CreateThumbnailImage");
const QString kWhereLast = QStringLiteral("MainForm LoadLastImage");
const QString kWhereClick = QStringLiteral("MainForm ImgPrev_MouseDown");
const QString kWhereDelete = QStringLiteral("MainForm PreviewPopupDelete");

using dicom::Tag;

// Tells an absent tag (nullopt) apart from a present but empty one.
std::optional<QString> optionalText(const dicom::DicomObject &o, Tag t) {
  if (!o.has(t))
    return std::nullopt;
  return o.text(t);
}

} // namespace

StudyController::StudyController(Station &station, PatientContext &panel,
                                 Registration &registration, ViewerTools &tools,
                                 StudyStripView &view, QScrollBar &scrollBar, StudyStrip &strip,
                                 StudySite &site)
    : station_(station), panel_(panel), registration_(registration), tools_(tools), view_(view),
      scrollBar_(scrollBar), strip_(strip), site_(site) {
  connect(&view_, &StudyStripView::tilePressed, this, [this](int index, int button, QPoint global) {
    ImgPrev_MouseDown(index, button, global);
  });
  connect(&view_, &StudyStripView::sendMarkToggled, this, [this](int) { UpdateImageCount(); });
  connect(&view_, &StudyStripView::wheelTurned, this, [this](int notches) {
    strip_.scrollByTiles(notches);
    refreshScrollBar();
  });
  // `refreshScrollBar` blocks this signal, so setting the bar from the model does not feed back
  // into it.
  connect(&scrollBar_, &QScrollBar::valueChanged, this, [this](int value) {
    strip_.setScrollValue(value);
    view_.update();
  });
}

QString StudyController::thumbnailPath(const QString &uid) const {
  // No separator is added, so `ImageStorageDir` is expected to end with one; for example
  // "D:/store/" with UID "1.2.3" gives "D:/store/1.2.3.jpg".
  return station_.settings.ImageStorageDir + uid + QStringLiteral(".jpg");
}

void StudyController::refreshScrollBar() {
  const StripScroll &s = strip_.scroll();
  const QSignalBlocker block(scrollBar_);
  scrollBar_.setRange(s.minimum, s.maximum);
  // `max(1, ...)` keeps the steps positive when the strip reports 0.
  scrollBar_.setPageStep(std::max(1, s.largeChange));
  scrollBar_.setSingleStep(std::max(1, s.smallChange));
  scrollBar_.setValue(s.value);
  view_.update();
}

void StudyController::moveSaved(const std::optional<SavedImage> &saved) {
  // Moves nothing unless both the written file and the store target are known.
  if (saved && !saved->writtenFile.isEmpty() && !saved->storeTarget.isEmpty())
    MoveFile(saved->writtenFile, saved->storeTarget);
}

void StudyController::CreateThumbnailImage(const QString &file,
                                           std::shared_ptr<viewer::ViewerImage> image,
                                           const QImage &preview) {
  const bool debug = station_.settings.ScannerDebug == 1;
  // A missing file gets an error message and no tile.
  if (!QFileInfo::exists(file)) {
    station_.message(MessageId::ImageFileMissing, MessageIcon::Critical);
    return;
  }
  // `image` is a by-value parameter, so an image read here is not seen by the caller.
  auto read = [&] {
    if (debug)
      log::LogDebug(QStringLiteral("Reading DICOM image."));
    image = viewer::ViewerImage::fromFile(file);
    if (debug)
      log::LogDebug(QStringLiteral("OK"));
  };
  if (!image)
    runLoggedAndGoOn(kWhereThumb, read);
  // An image that cannot be read still gets a grey placeholder tile.
  if (!image) {
    addUnshownTile(file, TileCaption{QString(), std::nullopt});
    return;
  }
  // An image that arrives never closes the open study nor clears the patient: only
  // the operator does that. The callers hand over images of the current patient only.
  if (debug)
    log::LogDebug(QStringLiteral("Creating preview image"));
  int index = 0;
  runLoggedAndGoOn(kWhereThumb, [&] {
    const TileCaption caption = tileCaption(optionalText(image->object(), kBodypartName),
                                            optionalText(image->object(), kProcessing),
                                            station_.settings.AutoCheckSend == 1);
    index = strip_.addTile(file, caption);
  });
  runLoggedAndGoOn(kWhereThumb, [&] {
    const QString thumb = thumbnailPath(image->object().sopInstanceUid());
    if (ExportFile(preview, *image, thumb))
      view_.setPicture(index, QPixmap(thumb));
  });
  refreshScrollBar();
  if (debug)
    log::LogDebug(QStringLiteral("OK"));
  // While the browser is opening and an image is already shown, the viewer keeps it; otherwise the
  // newest tile is loaded.
  if (!(browserOpening && tools_.current()))
    LoadLastImage(image);
  UpdateImageCount();
}

void StudyController::AddExposure(const QString &file, std::shared_ptr<viewer::ViewerImage> image,
                                  const QImage &preview) {
  // The order is read after the tile is added, so it belongs to the current study.
  CreateThumbnailImage(file, image, preview);
  const ScheduledOrder order = panel_.study().order;
  if (image) {
    emit exposureStored(order, image->object());
    return;
  }
  // `CreateThumbnailImage` does not hand back an image it read itself, so the DICOM object is read
  // from the file again.
  runLoggedAndGoOn(kWhereThumb,
                   [&] { emit exposureStored(order, dicom::DicomObject::read(file)); });
}

void StudyController::AddImportedImage(const QString &file, const QString &caption) {
  std::optional<SavedImage> saved;
  int index = 0;
  runLoggedAndGoOn(QStringLiteral("MainForm ImportDicom"), [&] {
    // The shown image is saved before the new one replaces it, and it is moved into the store only
    // after `LoadLastImage`.
    if (tools_.current())
      saved = site_.saveCurrentImage();
    std::shared_ptr<viewer::ViewerImage> image;
    runLoggedAndGoOn(QStringLiteral("MainForm ImportDicom"),
                     [&] { image = viewer::ViewerImage::fromFile(file); });
    if (!image) {
      addUnshownTile(file, TileCaption{caption, std::nullopt});
      return;
    }
    index = strip_.addTile(file, TileCaption{caption, std::nullopt});
    const QString thumb = thumbnailPath(image->object().sopInstanceUid());
    if (ExportFile(*image, thumb))
      view_.setPicture(index, QPixmap(thumb));
  });
  refreshScrollBar();
  LoadLastImage();
  moveSaved(saved);
  UpdateImageCount();
}

void StudyController::AddReceivedTile(const QString &file, const QString &caption,
                                      std::shared_ptr<viewer::ViewerImage> image,
                                      const QString &thumbnail) {
  runLoggedAndGoOn(QStringLiteral("MainForm ImportDicom"), [&] {
    // Made by the intake unless the image's patient became current only meanwhile.
    if (!image)
      runLoggedAndGoOn(QStringLiteral("MainForm ImportDicom"),
                       [&] { image = viewer::ViewerImage::fromFile(file); });
    if (!image) {
      addUnshownTile(file, TileCaption{caption, std::nullopt});
      return;
    }
    const int index = strip_.addTile(file, TileCaption{caption, std::nullopt});
    const QString thumb =
        thumbnail.isEmpty() ? thumbnailPath(image->object().sopInstanceUid()) : thumbnail;
    // A thumbnail supplied by the intake is used as it is; otherwise one is exported now, and the
    // picture is set only if the export succeeds.
    if (!thumbnail.isEmpty() || ExportFile(*image, thumb))
      view_.setPicture(index, QPixmap(thumb));
  });
  refreshScrollBar();
  UpdateImageCount();
}

void StudyController::ShowReceivedImage(const QString &file,
                                        std::shared_ptr<viewer::ViewerImage> image) {
  // The newest tile is the image's own unless its study was closed or another image
  // joined the strip meanwhile; then the viewer stays as it is.
  if (strip_.lastIndex() < 1 || strip_.tile(strip_.lastIndex()).file != file)
    return;
  std::optional<SavedImage> saved;
  runLoggedAndGoOn(QStringLiteral("MainForm ImportDicom"), [&] {
    if (tools_.current())
      saved = site_.saveCurrentImage();
  });
  LoadLastImage(std::move(image));
  moveSaved(saved);
}

// A stored image whose pixels cannot be shown here (a compression this station cannot
// decode) still gets its tile, a grey picture that says so, and is never lost from view.
void StudyController::addUnshownTile(const QString &file, const TileCaption &caption) {
  runLoggedAndGoOn(kWhereThumb, [&] {
    const int index = strip_.addTile(file, caption);
    // There is no readable UID, so the thumbnail is named after the file's base name.
    const QString thumb = thumbnailPath(QFileInfo(file).completeBaseName());
    if (ExportFile(file, thumb, station_.language->TitleText(QStringLiteral("Preview.NoPicture"))))
      view_.setPicture(index, QPixmap(thumb));
  });
  refreshScrollBar();
  UpdateImageCount();
}

void StudyController::showTile(int index) {
  bool archived = false;
  runLoggedAndGoOn(kWhereLast, [&] {
    auto shown = tools_.current();
    if (!shown)
      return;
    const std::optional<bool> sent =
        station_.records->imageArchived(shown->object().sopInstanceUid());
    // An archive state that is unknown counts as not archived, and it is cached on the tile for
    // later selections.
    archived = sent.value_or(false);
    strip_.tile(index).archived = archived;
  });
  // Closed after the lookup, so the database is not left open between clicks.
  station_.database->CloseDatabase();
  view_.setSelected(index, archived);
}

void StudyController::LoadLastImage(std::shared_ptr<viewer::ViewerImage> preloaded) {
  const int index = strip_.lastIndex();
  if (index < 1)
    return;
  // All three indexes point at the newest tile.
  displayed_ = index;
  menuTarget_ = index;
  lastLoaded_ = index;
  runLoggedAndGoOn(kWhereLast, [&] {
    // With more than one viewer cell, the tiles from this one on fill the cells instead.
    if (tools_.viewer().cellCount() > 1) {
      showFrom(index);
      return;
    }
    auto image = tools_.LoadImages2(strip_.tile(index).file, false, preloaded);
    if (image)
      image->setResampling(3, 4);
  });
  showTile(index);
  refreshScrollBar();
  tools_.viewer().refresh();
}

void StudyController::ImgPrev_MouseDown(int index, int button, QPoint globalPos) {
  // Out-of-range and hidden tiles are ignored.
  if (index < 1 || index > strip_.lastIndex() || !strip_.tile(index).visible)
    return;
  // Button 2 only selects the tile and asks for the popup; only button 1 goes on to display the
  // image.
  if (button == 2) {
    view_.setSelected(index, strip_.tile(index).archived);
    menuTarget_ = index;
    emit popupRequested(globalPos);
    return;
  }
  if (button != 1)
    return;
  std::optional<SavedImage> saved;
  runLoggedAndGoOn(kWhereClick, [&] {
    view_.setSelected(index, strip_.tile(index).archived);
    // The shown image is saved only when switching to a different tile.
    if (index != displayed_ && tools_.current())
      saved = site_.saveCurrentImage();
    displayed_ = index;
    const QString file = strip_.tile(index).file;
    const QString exported =
        station_.folder.exportFolder() + QLatin1Char('/') + QFileInfo(file).fileName();
    // A stored file that is gone is restored from its copy in the export folder when one exists.
    if (!QFileInfo::exists(file) && QFileInfo::exists(exported))
      QFile::copy(exported, file);
    if (tools_.viewer().cellCount() > 1) {
      showFrom(index);
      return;
    }
    auto image = tools_.LoadImages2(file, true);
    if (image) {
      // Tag (0020,4000) is the DICOM Image Comments attribute; when it is absent, the comment is
      // cleared.
      panel_.setImageComment(image->object().hasValue(Tag{0x0020, 0x4000})
                                 ? image->object().text(Tag{0x0020, 0x4000})
                                 : QString());
      // Fills the patient panel from the image; a non-empty exposure index goes to the status bar.
      const LoadedPatient loaded = registration_.LoadPatientData(panel_, image->object(), false);
      if (!loaded.exposureIndex.isEmpty())
        emit exposureText(loaded.exposureIndex);
      emit patientShown();
    }
  });
  moveSaved(saved);
  tools_.viewer().refresh();
}

void StudyController::showFrom(int index) {
  // The multi-image layouts show the visible tiles from this one on, one per cell.
  QStringList files;
  // Starts at index 1 or later and skips hidden tiles, so the cells fill without gaps.
  for (int i = std::max(1, index); i <= strip_.lastIndex(); ++i)
    if (strip_.tile(i).visible)
      files << strip_.tile(i).file;
  tools_.LoadImagesMulti(files);
}

void StudyController::showSelectionAgain() {
  // When nothing is displayed, the last visible tile is shown again.
  const int index = displayed_ > 0 ? displayed_ : strip_.lastVisibleIndex();
  if (index < 1)
    return;
  if (tools_.viewer().cellCount() > 1)
    showFrom(index);
  else
    tools_.LoadImages2(strip_.tile(index).file, true);
}

void StudyController::PreviewPopupDelete_Click() {
  if (menuTarget_ < 1 || menuTarget_ > strip_.lastIndex())
    return;
  std::optional<SavedImage> saved;
  runLoggedAndGoOn(kWhereDelete, [&] {
    // Only the image on display is written back and leaves the viewer; removing any
    // other tile leaves the viewer as it is.
    auto shown = tools_.current();
    // Files are compared, because the viewer's image and the strip do not share an index.
    if (shown && shown->file() == strip_.tile(menuTarget_).file) {
      saved = site_.saveCurrentImage();
      tools_.ClearViewer();
      displayed_ = 0;
    }
    // The tile's picture is cleared before the tile is removed from the model.
    view_.setPicture(menuTarget_, QPixmap());
    strip_.removeTile(menuTarget_);
  });
  view_.setSelected(0, false);
  menuTarget_ = -1;
  refreshScrollBar();
  moveSaved(saved);
  UpdateImageCount();
}

void StudyController::PreviewPopupDeleteChecked_Click() {
  // Each checked tile goes through the single-tile delete with `menuTarget_` set to it.
  for (int index : strip_.checkedIndices()) {
    menuTarget_ = index;
    PreviewPopupDelete_Click();
  }
}

void StudyController::PreviewPopupCheck_Click() {
  strip_.checkAll(true);
  view_.update();
}

void StudyController::PreviewPopupUncheck_Click() {
  strip_.checkAll(false);
  view_.update();
}

void StudyController::PreviewPopupCheckOriginals_Click() {
  strip_.checkOriginals();
  view_.update();
}

void StudyController::ClearStudy() {
  // Listeners hear of the close before the panel, strip and viewer are emptied.
  emit studyClosing();
  panel_.closeStudy();
  view_.setSelected(0, false);
  std::optional<SavedImage> saved;
  // Saved before the strip is cleared and moved into the store only once the viewer is empty.
  if (tools_.current())
    saved = site_.saveCurrentImage();
  strip_.clear();
  view_.clearPictures();
  refreshScrollBar();
  tools_.ClearViewer();
  // The images of the next study start with their own view states.
  tools_.SetViewStateList(std::make_shared<ViewStateList>());
  displayed_ = 0;
  menuTarget_ = -1;
  lastLoaded_ = 0;
  moveSaved(saved);
  // Empty texts blank the image-count and exposure panels.
  emit imageCountText(QString());
  emit exposureText(QString());
  panel_.setImageComment(QString());
  scrollBar_.setValue(0);
}

void StudyController::UpdateImageCount() {
  // One image is named in the singular.
  const int count = strip_.shownSendMarks();
  const QString word = count == 1
                           ? station_.language->TitleText(QStringLiteral("Statusbar1.Image"))
                           : station_.language->TitleText(QStringLiteral("Statusbar1.Images"));
  emit imageCountText(QString::number(count) + QLatin1Char(' ') + word);
}

void StudyController::scrollTo(int value) {
  strip_.setScrollValue(value);
  refreshScrollBar();
}

void StudyController::scrollUp() {
  strip_.scrollUp();
  refreshScrollBar();
}

void StudyController::scrollDown() {
  strip_.scrollDown();
  refreshScrollBar();
}

void StudyController::windowResized(int heightPixels) {
  // The strip works in twips; for example, 600 pixels at 15 twips per pixel give 9000.
  strip_.setWindowHeight(int(std::lround(heightPixels * strip_.twipsPerPixel())));
  strip_.UpdateStripScrollbar();
  refreshScrollBar();
}

} // namespace quendril
