// Opening a detector exposure: a 3000 x 3000 16-bit Part 10 file from the page cache
// to its first picture in a 1000 x 1000 viewer cell, its 125-pixel JPEG thumbnail,
// and the memory the viewer holds for it against the image's pixel bytes.
#include "BenchData.h"

#include "dicom/DicomObject.h"
#include "export/PreviewExport.h"
#include "viewer/ViewerImage.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>

using namespace quendril;
using dicom::Tag;

namespace {

// Smooth anatomy-like structures with noise, 14 bits used.
imaging::PixelImage detectorImage(int size) {
  // The noise comes from a 32-bit linear congruential generator seeded with 12345, so every run
  // yields the same image. Its top 8 bits times 4 add 0 to 1020. The body is 6000 ± 5000 from a
  // sine/cosine field, with 3000 more inside a central disc of radius size/5, and the total is
  // clamped to 0..16383. For example, the pixel at (0,0) is 6000 plus noise.
  imaging::PixelImage p;
  p.width = p.height = size;
  p.bitsStored = 16;
  p.grey.resize(size_t(size) * size);
  uint32_t noise = 12345;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      // Unsigned arithmetic wraps modulo 2^32, which is what the generator relies on.
      noise = noise * 1664525u + 1013904223u;
      const double body = 6000 + 5000 * std::sin(x * 0.004) * std::cos(y * 0.003);
      const double bone = (std::hypot(x - size / 2.0, y - size / 2.0) < size / 5.0) ? 3000 : 0;
      p.grey[size_t(y) * size + x] =
          uint16_t(std::clamp(body + bone + (noise >> 24) * 4.0, 0.0, 16383.0));
    }
  return p;
}

} // namespace

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir dir;
  const QString file = dir.path() + QStringLiteral("/exposure.dcm");
  {
    dicom::DicomObject o;
    o.setText(Tag{0x0008, 0x0016}, QStringLiteral("1.2.840.10008.5.1.4.1.1.1"));
    o.setText(Tag{0x0008, 0x0018}, dicom::newUid());
    o.setText(Tag{0x0020, 0x000D}, dicom::newUid());
    o.setPixels(detectorImage(3000));
    o.write(file);
  }
  const QSize cell(1000, 1000);
  // Each call builds a new ViewerImage and forces the first render through picture(), so a timed
  // run covers file reading as well as rendering.
  auto open = [&] {
    auto image = viewer::ViewerImage::fromFile(file);
    image->renderer().setCellSize(cell);
    const QImage &picture = image->renderer().picture();
    if (picture.size() != cell)
      std::printf("unexpected picture size\n");
  };
  // This first call is not timed; it only brings the file into the page cache.
  open(); // the file is now in the page cache
  bench::report(QStringLiteral("open 3000x3000 16-bit file to its first picture"),
                bench::timeRuns(7, open), 80);

  auto image = viewer::ViewerImage::fromFile(file);
  const QString thumb = dir.path() + QStringLiteral("/thumb.jpg");
  bench::report(QStringLiteral("125-pixel JPEG thumbnail"),
                bench::timeRuns(7, [&] { ExportFile(*image, thumb); }), 30);

  image->renderer().setCellSize(cell);
  // picture() is called before heldBytes, so the rendering buffers exist when the memory is
  // counted. The ratio compares held bytes with the image's pixel bytes.
  image->renderer().picture();
  const double pixelBytes = double(image->pixels().pixelBytes());
  const double held = double(image->renderer().heldBytes());
  std::printf("%-58s %8.1f MB for %.1f MB of pixels: ratio %.2f (target at most 3)\n",
              "viewer memory for the image", held / 1e6, pixelBytes / 1e6, held / pixelBytes);
  // The picture is rendered again after edge enhancement is set, so the second count includes
  // whatever the edge view adds.
  image->setEdge(1.0, 10);
  image->renderer().picture();
  const double heldEdge = double(image->renderer().heldBytes());
  std::printf("%-58s %8.1f MB for %.1f MB of pixels: ratio %.2f (target at most 3)\n",
              "  with edge enhancement shown", heldEdge / 1e6, pixelBytes / 1e6,
              heldEdge / pixelBytes);
  return 0;
}
