/*
 * Dialog that previews the shown exposure at three enhancement levels and hands the chosen one to
 * the study. The first showEvent restores the stored geometry and queues Timer1_Timer.
 * Timer1_Timer takes the pixels from the detector raw file (turned to the operator's orientation)
 * or from the image itself, runs one request per level through a ProgressForm, and appends each
 * successful result to the viewer as a new derived DICOM object with a caption label. A click on
 * the viewer calls select, which frames one image and enables Apply. cmdApply_Click writes that
 * image to the scans folder; once that succeeds, the same button closes the dialog. done stores
 * the geometry on every close.
 */
#include "enhance/ImgProcPreview.h"

#include "config/SettingsStore.h"
#include "config/Twips.h"
#include "config/WindowGeometry.h"
#include "dicom/Tags.h"
#include "enhance/EnhanceLevels.h"
#include "enhance/ProgressForm.h"
#include "imaging/DataError.h"
#include "imaging/ImageRenderer.h"
#include "lang/Language.h"
#include "lang/MessageService.h"
#include "log/Failure.h"
#include "log/Log.h"
#include "viewer/ViewerWidget.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace quendril::enhance {

using dicom::DicomObject;
using dicom::Tag;
namespace tags = dicom::tags;

namespace {

// The place name under which this dialog's failures are logged.
const QString kWhere = QStringLiteral("ImgProcPreview Timer1");
// The key under which the window geometry is stored and read back.
const QString kWindowName = QStringLiteral("ImageProcessingForm");
// The shown image carries this tag when it names a detector raw file.
constexpr Tag kRawFileName{0x0019, 0x0099};

} // namespace

// The dialog takes ownership of the context and the source; the pixels in source_ are dropped once
// the levels are computed.
ImgProcPreview::ImgProcPreview(PreviewContext context, EnhanceSource source, QWidget *owner)
    : QDialog(owner), context_(std::move(context)), source_(std::move(source)) {
  setObjectName(QStringLiteral("ImgProcPreview"));
  setWindowTitle(context_.language.ComponentText(QStringLiteral("ImgProcPreview.Caption")));
  setModal(true);
  resize(1200, 520);

  DicomViewer1_ = new viewer::ViewerWidget(this);
  DicomViewer1_->setObjectName(QStringLiteral("DicomViewer1"));
  DicomViewer1_->setGrid(3, 1);
  DicomViewer1_->setMinimumSize(600, 240);
  cmdApply_ = new QPushButton(
      context_.language.ComponentText(QStringLiteral("ImgProcPreview.cmdApply")), this);
  cmdApply_->setObjectName(QStringLiteral("cmdApply"));
  // Apply stays disabled until select picks an image.
  cmdApply_->setEnabled(false);
  cmdClose_ = new QPushButton(
      context_.language.ComponentText(QStringLiteral("ImgProcPreview.cmdClose")), this);
  cmdClose_->setObjectName(QStringLiteral("cmdClose"));

  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cmdApply_);
  buttons->addWidget(cmdClose_);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(DicomViewer1_, 1);
  layout->addLayout(buttons);

  connect(cmdApply_, &QPushButton::clicked, this, &ImgProcPreview::cmdApply_Click);
  // Close rejects; done still stores the geometry.
  connect(cmdClose_, &QPushButton::clicked, this, &QDialog::reject);
  connect(DicomViewer1_, &viewer::ViewerWidget::clicked, this,
          [this](int, int x, int y) { select(DicomViewer1_->hitTest(QPoint(x, y))); });
}

ImgProcPreview::~ImgProcPreview() = default;

void ImgProcPreview::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  // A dialog shown again after being hidden must not compute the levels a second time.
  if (started_)
    return;
  started_ = true;
  restoreWindowGeometry();
  // The levels are computed once the dialog is on the screen.
  QTimer::singleShot(0, this, &ImgProcPreview::Timer1_Timer);
}

// Computes and shows the levels. stop is set when a raw file is missing or a failure was reported,
// and it closes the dialog only after levelsReady has been emitted.
void ImgProcPreview::Timer1_Timer() {
  int shown = 0;
  bool stop = false;
  QString failure;
  runReportedAndGoOn(
      kWhere,
      [&] {
        const Settings &settings = context_.settings;
        bool unsafe = false;
        // rawFileOf also reports through unsafe when the named raw path is unusable. An empty
        // result sends the pixels through the branch that uses the image's own pixels.
        const QString raw = rawFileOf(source_.object, settings.ImageStorageDir, &unsafe);
        // An image that names a raw file which is unusable or not on disk is not previewed from
        // its own pixels; the operator is warned and the dialog closes.
        if (source_.object.has(kRawFileName) && (unsafe || !QFileInfo::exists(raw))) {
          log::LogError(kErrCondition,
                        QStringLiteral("The raw file \"%1\" of the image is not there")
                            .arg(source_.object.text(kRawFileName)),
                        kWhere);
          context_.messages.show(MessageIcon::Warning,
                                 context_.language.message(MessageId::DetectorRawMissing),
                                 MessageButtons::Ok, context_.programTitle);
          stop = true;
          return;
        }

        DicomObject copy = workingCopy(source_, settings.Lock.Xmlt1 == 1);
        std::shared_ptr<const imaging::PixelImage> pixels;
        if (!raw.isEmpty()) {
          // The raw file holds the exposure as the detector delivered it, unturned.
          imaging::PixelImage unturned = readRawFile(
              raw, source_.pixels->width, source_.pixels->height, source_.pixels->bitsStored);
          // Rotation is reduced to 0..3 so that negative values map too: -1 gives ((-1 % 4) + 4) %
          // 4 = 3. Only the two low bits of flip count. With neither rotation nor flip, the
          // unturned image is used as it is.
          pixels = std::make_shared<imaging::PixelImage>(
              (source_.rotate % 4) || (source_.flip & 3)
                  ? imaging::transformedCopy(unturned, ((source_.rotate % 4) + 4) % 4,
                                             source_.flip & 3)
                  : std::move(unturned));
        } else {
          pixels = std::make_shared<imaging::PixelImage>(copy.pixels());
        }
        // The pixel data is released from both the copy and the source, because each request
        // shares the one pixels image.
        copy.releasePixelData();
        source_.pixels.reset(); // the preview keeps only what it shows

        // exec blocks until every request has finished, because the form accepts only then.
        ProgressForm progress(context_.language, context_.messages, context_.programTitle, this);
        const QDir lut(QDir(context_.folder.lutFolder()).filePath(context_.bodyPart));
        // The three requests share one pixels image and have no destination, so each result stays
        // in memory only.
        for (int level = 0; level < 3; ++level) {
          ProcessingRequest request;
          request.source = raw;
          request.pixels = pixels;
          request.parameterFile = lut.filePath(parFileName(level));
          progress.addRequest(std::move(request));
        }
        progress.exec();

        // Redraw is off while images are appended, so the viewer repaints once at the end.
        DicomViewer1_->setRedraw(false);
        for (int level = 0; level < progress.results().size(); ++level) {
          const ProcessingResult &result = progress.results()[level];
          // A failed level is skipped, so viewer positions can differ from level numbers; shown
          // counts only the images added.
          if (!result.ok)
            continue;
          const QString caption = context_.levelCaptions.value(level);
          const QString bodyPartName =
              context_.bodyPartName.isEmpty() ? context_.bodyPart : context_.bodyPartName;
          // Each result gets a fresh SOP instance UID, so the three levels and the source stay
          // distinct objects.
          DicomObject object = copy.clone(false);
          object.setText(tags::kSopInstanceUid, dicom::newUid());
          object.setText(dicom::tags::kImageProcessingApplied, QStringLiteral("1"));
          object.setText(tags::kBodypartName, storedResultName(bodyPartName, caption));
          // The parameter file is read again to record the parameters in the derivation; if it
          // cannot be read, default parameters are recorded.
          const ParameterFile used = readParameterFile(lut.filePath(parFileName(level)));
          markDerived(object, Derivation{context_.original, caption, parFileName(level),
                                         used.parameters.value_or(EnhanceParameters{}),
                                         bodyPartName, 0, QDateTime::currentDateTime()});
          // The enhanced values have their own range: the window comes from them.
          const imaging::DefaultWindow window = imaging::defaultWindow(*result.pixels);
          object.setNumber(tags::kWindowCenter, window.level);
          object.setNumber(tags::kWindowWidth, window.width);
          auto image = std::make_shared<viewer::ViewerImage>(std::move(object), result.pixels);
          imaging::Label label;
          label.kind = imaging::LabelKind::Text;
          label.fixedToScreen = true;
          label.scalesWithImage = false;
          // The caption sits 10 pixels from the image corner at a fixed 20-point size, whatever
          // the zoom.
          label.rect = QRectF(10, 10, 0, 0);
          label.font = QFont(QStringLiteral("Arial"), 20);
          label.text = caption;
          label.tag = QStringLiteral("Level");
          image->labels.append(label);
          image->restoreDefaultWindow();
          DicomViewer1_->append(image);
          ++shown;
        }
        DicomViewer1_->setRedraw(true);
        DicomViewer1_->refresh();
      },
      [&failure](const QString &text) { failure = text; });
  // Any text passed to the failure callback is shown to the operator, and the preview then closes.
  if (!failure.isEmpty()) {
    // A raw file that does not match its image, pixels that cannot be read: the
    // operator is told, the preview closes.
    context_.messages.show(MessageIcon::Warning,
                           context_.language.message(MessageId::ProcessingFailed).arg(failure),
                           MessageButtons::Ok, context_.programTitle);
    stop = true;
  }
  // computed_ and levelsReady are set even when the preview gives up, so anyone waiting on them is
  // always released.
  computed_ = true;
  emit levelsReady(shown);
  if (stop)
    reject();
}

// Marks the viewer image at the 1-based index as chosen; out-of-range indices leave everything
// unchanged.
void ImgProcPreview::select(int index) {
  if (index < 1 || index > DicomViewer1_->count())
    return;
  selected_ = index;
  for (int i = 1; i <= DicomViewer1_->count(); ++i)
    DicomViewer1_->image(i)->framed = (i == index);
  DicomViewer1_->setCurrentIndex(index);
  DicomViewer1_->refresh();
  // After a successful Apply, the button already closes the dialog, so a new selection does not
  // change it.
  if (applied_.isEmpty())
    cmdApply_->setEnabled(true);
}

void ImgProcPreview::cmdApply_Click() {
  // A second click after a successful Apply only accepts, so the same image is never written
  // twice.
  if (!applied_.isEmpty()) {
    accept();
    return;
  }
  const auto image = DicomViewer1_->image(selected_);
  if (!image)
    return;
  // The file is named after the image's SOP instance UID in the scans folder.
  const QString uid = image->object().sopInstanceUid();
  const QString target = QDir(context_.folder.scans()).filePath(uid + QStringLiteral(".dcm"));
  // Written whole under a name the intake leaves alone, then renamed: the intake never
  // sees half a file.
  const QString partial = target + QStringLiteral(".part");
  QString why;
  try {
    DicomObject object = image->object().clone(false);
    object.setPixels(image->pixels());
    // The stored pixels are written as shown, so the orientation attributes are reset to 0.
    object.setText(tags::kRotate, QStringLiteral("0"));
    object.setText(tags::kFlip, QStringLiteral("0"));
    // An instance number is taken from the study only when the context provides a source of them.
    if (context_.instanceNumbers)
      object.setNumber(dicom::tags::kInstanceNumber,
                       context_.instanceNumbers->takeInstanceNumber(object.studyUid()));
    QDir().mkpath(context_.folder.scans());
    object.write(partial);
    // An existing target counts as a failure: it is never overwritten.
    if (QFileInfo::exists(target) || !QFile::rename(partial, target))
      why = QStringLiteral("Cannot rename %1 to %2").arg(partial, target);
  } catch (const imaging::DataError &e) {
    why = QString::fromUtf8(e.what());
  }
  // On any failure, the partial file is removed and applied_ stays empty, so the operator can try
  // Apply again.
  if (!why.isEmpty()) {
    QFile::remove(partial);
    log::LogError(kErrFileSystem, why, QStringLiteral("ImgProcPreview cmdApply"));
    context_.messages.show(MessageIcon::Warning,
                           context_.language.message(MessageId::PreviewApplyFailed).arg(why),
                           MessageButtons::Ok, context_.programTitle);
    return;
  }
  applied_ = target;
  cmdApply_->setText(
      context_.language.ComponentText(QStringLiteral("ImgProcPreview.cmdApply.Done")));
}

// Accept, reject and Close all pass through here, so the geometry is stored on every close.
void ImgProcPreview::done(int result) {
  storeWindowGeometry();
  QDialog::done(result);
}

void ImgProcPreview::restoreWindowGeometry() {
  const WindowGeometry g = GetWindowSettings(context_.store, kWindowName);
  // A logical DPI of 0 would break the conversion, so 96 is used instead.
  const double dpi = logicalDpiX() > 0 ? logicalDpiX() : 96;
  // Stored geometry that is not usable leaves the default size and position from the constructor.
  if (g.usable()) {
    resize(twips::toPixels(g.width, dpi), twips::toPixels(g.height, dpi));
    move(twips::toPixels(g.left, dpi), twips::toPixels(g.top, dpi));
  }
}

void ImgProcPreview::storeWindowGeometry() {
  const double dpi = logicalDpiX() > 0 ? logicalDpiX() : 96;
  // Positions and sizes are stored in twips rounded to the nearest whole value, so they can be
  // restored at another DPI.
  auto tw = [dpi](int pixels) { return qint32(std::lround(twips::fromPixels(pixels, dpi))); };
  SaveWindowSettings(context_.store, kWindowName, tw(pos().x()), tw(pos().y()), tw(width()),
                     tw(height()));
}

} // namespace quendril::enhance
