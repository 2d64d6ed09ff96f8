#pragma once
#include <QImage>
#include <QString>

namespace quendril {
namespace viewer {
class ViewerImage;
}

/// Writes the small JPEG preview of an image (the study strip's tile picture, see
/// viewer::previewPicture). Failures are logged as "MainForm  ExportFile"; returns
/// true when the file was written.
bool ExportFile(const viewer::ViewerImage &image, const QString &path);
/// The same with the preview picture already made (a new exposure's, made while its
/// file was written); a null picture is made from `image`.
bool ExportFile(const QImage &picture, const viewer::ViewerImage &image, const QString &path);
/// The tile picture of the DICOM file `dicomFile`. When its pixels cannot be decoded
/// (the reason is logged as "MainForm  ExportFile"), a grey tile with
/// `noPictureText` (language tables, titles "Preview.NoPicture") is written instead of
/// none. Returns true when a picture file was written.
bool ExportFile(const QString &dicomFile, const QString &path, const QString &noPictureText);

} // namespace quendril
