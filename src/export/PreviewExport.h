#pragma once
#include <QImage>
#include <QString>

namespace quendril {
namespace toolkit {
class ViewerImage;
}

/// Writes the small JPEG preview of an image (the study strip's tile picture, see
/// toolkit::previewPicture). Failures are logged as "MainForm  ExportFile"; returns
/// true when the file was written.
bool ExportFile(const toolkit::ViewerImage &image, const QString &path);
/// The same with the preview picture already made (a new exposure's, made while its
/// file was written); a null picture is made from `image`.
bool ExportFile(const QImage &picture, const toolkit::ViewerImage &image, const QString &path);

} // namespace quendril
