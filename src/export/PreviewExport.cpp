#include "export/PreviewExport.h"

#include "log/Failure.h"
#include "toolkit/ImageRenderer.h"
#include "toolkit/PreviewPicture.h"

namespace quendril {

bool ExportFile(const toolkit::ViewerImage &image, const QString &path) {
  return ExportFile(QImage(), image, path);
}

bool ExportFile(const QImage &picture, const toolkit::ViewerImage &image, const QString &path) {
  return runLogged(QStringLiteral("MainForm  ExportFile"), [&] {
    toolkit::writeJpeg(picture.isNull() ? toolkit::previewPicture(image) : picture, path, 100);
  });
}

} // namespace quendril
