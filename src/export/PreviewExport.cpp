#include "export/PreviewExport.h"

#include "log/Failure.h"
#include "log/Log.h"
#include "toolkit/ImageRenderer.h"
#include "toolkit/PreviewPicture.h"
#include "toolkit/ToolkitError.h"
#include "toolkit/ViewerImage.h"

namespace quendril {

bool ExportFile(const toolkit::ViewerImage &image, const QString &path) {
  return ExportFile(QImage(), image, path);
}

bool ExportFile(const QImage &picture, const toolkit::ViewerImage &image, const QString &path) {
  return runLogged(QStringLiteral("MainForm  ExportFile"), [&] {
    toolkit::writeJpeg(picture.isNull() ? toolkit::previewPicture(image) : picture, path, 100);
  });
}

bool ExportFile(const QString &dicomFile, const QString &path, const QString &noPictureText) {
  const QString where = QStringLiteral("MainForm  ExportFile");
  QImage picture;
  try {
    picture = toolkit::previewPicture(*toolkit::ViewerImage::fromFile(dicomFile));
  } catch (const std::exception &e) {
    // The image is kept; only its picture cannot be made. Its tile says so.
    log::LogError(kErrGeneral, QString::fromUtf8(e.what()), where);
    picture = toolkit::noPicturePreview(noPictureText);
  }
  return runLogged(where, [&] { toolkit::writeJpeg(picture, path, 100); });
}

} // namespace quendril
