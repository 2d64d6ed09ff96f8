/*
 * Writes the strip-tile preview of an image as a JPEG at quality 100. The first overload passes a
 * null picture to the second, which makes the preview from the image only when no picture is
 * given. The DICOM-file overload loads the file itself and, when no picture can be made, writes a
 * no-picture tile instead; only a failure to write is then reported as false.
 */
#include "export/PreviewExport.h"

#include "imaging/DataError.h"
#include "imaging/ImageRenderer.h"
#include "log/Failure.h"
#include "log/Log.h"
#include "viewer/PreviewPicture.h"
#include "viewer/ViewerImage.h"

namespace quendril {

bool ExportFile(const viewer::ViewerImage &image, const QString &path) {
  return ExportFile(QImage(), image, path);
}

bool ExportFile(const QImage &picture, const viewer::ViewerImage &image, const QString &path) {
  return runLogged(QStringLiteral("MainForm  ExportFile"), [&] {
    imaging::writeJpeg(picture.isNull() ? viewer::previewPicture(image) : picture, path, 100);
  });
}

bool ExportFile(const QString &dicomFile, const QString &path, const QString &noPictureText) {
  const QString where = QStringLiteral("MainForm  ExportFile");
  QImage picture;
  try {
    // Both loading the file and making its preview can throw; either one falls back to the grey
    // tile.
    picture = viewer::previewPicture(*viewer::ViewerImage::fromFile(dicomFile));
  } catch (const std::exception &e) {
    // The image is kept; only its picture cannot be made. Its tile says so.
    log::LogError(kErrGeneral, QString::fromUtf8(e.what()), where);
    picture = viewer::noPicturePreview(noPictureText);
  }
  return runLogged(where, [&] { imaging::writeJpeg(picture, path, 100); });
}

} // namespace quendril
