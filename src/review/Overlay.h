#pragma once
// The overlay text lines in the corners of every shown image, the ruler, the side
// markers and the burned-in scale image.
#include "imaging/Label.h"

#include <QString>
#include <QStringList>
#include <array>
#include <optional>

namespace quendril {

namespace viewer {
class ViewerImage;
}
namespace dicom {
class DicomObject;
}

/// Label numbers (from 1) of the lines the tools update.
struct OverlayLines {
  int zoom = 10;
  int window = 12;
  int frame = 16;
  int ruler = -1;        ///< the ruler label, -1 when none
  int rulerCaption = -1; ///< the empty line above the ruler
};

/// A text line of the overlay: fixed to the viewer cell at (left, top) in screen
/// pixels; right-aligned lines keep `left` as their distance from the right edge.
imaging::Label overlayText(const QString &text, int left, int top, bool visible, bool alignRight,
                           int fontSize = 0);
/// The window line ("W: 400 L: 1200"); empty for a colour image.
QString windowLineOf(const viewer::ViewerImage &image);
/// A rectangle of zero size at (left, top) being drawn.
imaging::Label overlayRectangle(int left, int top, const QColor &color, int lineWidth);
/// The side marker "R" or "L" that follows the pointer until placed.
imaging::Label sideMarker(const QString &letter);

/// The words of the interface language the overlay is written in.
struct OverlayWords {
  QString imageNumber = QStringLiteral("Image #"); ///< before the instance number
  int language = 1; ///< the interface language (GUI/Language), for dates
  /// The ruler's unit by the spacing it is measured in (SpacingKind order: pixels,
  /// detector, calibrated); an empty text gives "px" or "mm".
  std::array<QString, 3> units;
};

/// A DICOM date ("yyyymmdd") in the language's short date, a DICOM time ("HHMMSS.ffffff",
/// "HHMM") as "hh:mm"; a text that is neither is shown as it is.
QString overlayDate(const QString &dicomDate, int language);
QString overlayTime(const QString &dicomTime);

/// Builds the overlay of a freshly loaded image. `patientFields` are the seven texts
/// of the selected patient row; `viewerHeight` is H in screen pixels. A colour image
/// has no window line: its window is not the operator's to set.
OverlayLines buildOverlay(viewer::ViewerImage &image, const QStringList &patientFields,
                          int viewerHeight, bool verticalRuler, const OverlayWords &words = {});
/// Rewrites lines 1 to 7 from another patient row.
void relabelOverlay(viewer::ViewerImage &image, const QStringList &patientFields);
/// After a layout or size change: zoom line, ruler and its caption for a new H.
void relayoutOverlay(viewer::ViewerImage &image, const OverlayLines &lines, int viewerHeight);

/// The scale bar and its length caption of a burned-in scale, in the pixels of an image
/// of `columns` x `rows` at `spacing` mm per pixel. The caption lies wholly inside
/// the image, so that it is burned in whole.
struct ScaleLabels {
  imaging::Label caption;
  imaging::Label ruler;
};
ScaleLabels scaleLabels(int columns, int rows, int lengthMm, double spacing);

/// The custom scale length typed by the operator: 1 to 499 mm, else none.
std::optional<int> customScaleLength(const QString &answer);

/// Makes a copy of the shown image with a scale bar of `lengthMm` burned into its
/// pixels and writes it into `scanFolder` under a new UID, where the intake adds it to
/// the study. Returns the written file. Throws on failure (logged by the caller as
/// "MainForm CreateImageWithScale").
QString CreateImageWithScale(viewer::ViewerImage &image, int lengthMm, const QString &scanFolder,
                             bool debug);

} // namespace quendril
