#include "export/PreviewExport.h"

#include "log/Failure.h"
#include "toolkit/ImageRenderer.h"
#include "toolkit/ViewerImage.h"

#include <QTransform>

namespace quendril {

bool ExportFile(const toolkit::ViewerImage &image, const QString &path) {
  return runLogged(QStringLiteral("MainForm  ExportFile"), [&] {
    // Scale first, then mirror and turn the small picture: the same result as turning
    // the whole exposure, at a fraction of the cost.
    QImage preview = toolkit::windowedImage(image.pixels(), image.windowWidth(),
                                            image.windowLevel(), QSize(kPreviewSide, kPreviewSide));
    const int flip = image.flip();
    if (flip)
      preview = preview.mirrored((flip & 1) != 0, (flip & 2) != 0);
    if (image.rotate())
      preview = preview.transformed(QTransform().rotate(-90.0 * image.rotate()));
    toolkit::writeJpeg(preview, path, 100);
  });
}

} // namespace quendril
