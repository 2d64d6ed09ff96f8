#pragma once
#include <QString>

namespace quendril {
namespace toolkit {
class ViewerImage;
}

/// The longer side of a preview picture, in pixels.
inline constexpr int kPreviewSide = 125;

/// Writes the small JPEG preview of an image (the study strip's tile picture), shown
/// with its stored rotation, flip and window. Failures are logged as
/// "MainForm  ExportFile"; returns true when the file was written.
bool ExportFile(const toolkit::ViewerImage &image, const QString &path);

} // namespace quendril
