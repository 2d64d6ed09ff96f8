#pragma once
#include <QSize>
#include <QString>

namespace quendril {
namespace toolkit {
class ViewerImage;
}

/// The longer side of a preview picture, in pixels.
inline constexpr int kPreviewSide = 125;

/// The preview's size: the longer side kPreviewSide, the other in proportion.
QSize previewSize(int columns, int rows);

/// Writes the small JPEG preview of an image (the study strip's tile picture), with
/// its window and the rotation and flip stored in its attributes (else those it is
/// shown with). Failures are logged as "MainForm  ExportFile"; returns true when the
/// file was written.
bool ExportFile(const toolkit::ViewerImage &image, const QString &path);

} // namespace quendril
