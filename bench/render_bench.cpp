// Viewer rendering of a detector-sized image (3000 x 3000, 14 bits used) fitted into a
// 1000 x 1000 cell, each figure beside the same work done by DCMTK's DicomImage in the
// same run: a window change, a pan or zoom (new resampling), the unsharp mask over the
// whole image at several lengths, and the memory the renderer holds.
#include "BenchData.h"

#include "imaging/ImageRenderer.h"
#include "imaging/RenderParallel.h"
#include "imaging/RenderUnsharp.h"

#include <QGuiApplication>
#include <QRandomGenerator>
#include <cmath>
#include <cstdio>
#include <dcmtk/dcmdata/dctk.h>
#include <dcmtk/dcmimgle/dcmimage.h>
#include <map>

using namespace quendril;
using namespace quendril::imaging;

namespace {

constexpr int kSide = 3000;
constexpr int kCell = 1000;
constexpr int kRuns = 31;

// Soft tissue and bone-like blobs over a smooth background, with quantum noise.
std::shared_ptr<PixelImage> detectorImage() {
  auto img = std::make_shared<PixelImage>();
  img->width = kSide;
  img->height = kSide;
  img->bitsStored = 14;
  img->grey.resize(std::size_t(kSide) * kSide);
  QRandomGenerator rng(7);
  for (int y = 0; y < kSide; ++y) {
    const double v = double(y) / kSide;
    for (int x = 0; x < kSide; ++x) {
      const double u = double(x) / kSide;
      double s = 2500 + 3000 * u + 1200 * std::sin(6.0 * v) * std::cos(4.0 * u);
      const double body = std::exp(-((u - 0.5) * (u - 0.5) * 6 + (v - 0.55) * (v - 0.55) * 3));
      s += 7000 * body;
      const double bone = std::exp(-std::pow((u - 0.5 - 0.05 * std::sin(9 * v)) * 18, 2));
      s += 3500 * bone * (v > 0.15 && v < 0.9);
      s += (rng.bounded(400) - 200) * (0.5 + 0.5 * body);
      img->grey[std::size_t(y) * kSide + x] = uint16_t(std::clamp(int(s), 0, 16383));
    }
  }
  return img;
}

// The ratio of two medians; a limit of 0 prints it for information only.
double ratioLine(const char *what, const std::vector<double> &ours,
                 const std::vector<double> &reference, double limit) {
  const double r = bench::median(ours) / bench::median(reference);
  if (limit > 0)
    std::printf("  ratio %-51s %8.2f            limit %.2f  %s\n", what, r, limit,
                r <= limit ? "PASS" : "OVER");
  else
    std::printf("  ratio %-51s %8.2f            (information)\n", what, r);
  std::fflush(stdout);
  return r;
}

} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const auto image = detectorImage();
  const DefaultWindow dw = defaultWindow(*image);
  std::printf("image %d x %d, 14 bits; default window W %d L %d; %d worker bands\n", kSide, kSide,
              dw.width, dw.level, render::workerCount());

  DcmDataset dataset;
  dataset.putAndInsertUint16(DCM_Rows, kSide);
  dataset.putAndInsertUint16(DCM_Columns, kSide);
  dataset.putAndInsertUint16(DCM_SamplesPerPixel, 1);
  dataset.putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
  dataset.putAndInsertUint16(DCM_BitsAllocated, 16);
  dataset.putAndInsertUint16(DCM_BitsStored, 14);
  dataset.putAndInsertUint16(DCM_HighBit, 13);
  dataset.putAndInsertUint16(DCM_PixelRepresentation, 0);
  dataset.putAndInsertUint16Array(DCM_PixelData, image->grey.data(),
                                  static_cast<unsigned long>(image->grey.size()));
  DicomImage dicom(&dataset, EXS_LittleEndianExplicit);
  if (dicom.getStatus() != EIS_Normal) {
    std::printf("DCMTK cannot read the image: %s\n", DicomImage::getString(dicom.getStatus()));
    return 1;
  }
  dicom.setWindow(dw.level, dw.width);

  // Window change on an already resampled cell.
  {
    std::unique_ptr<DicomImage> scaled(dicom.createScaledImage(1000UL, 1000UL, 1));
    ImageRenderer r(image);
    r.setCellSize({kCell, kCell});
    r.setWindow(dw.width + 7, dw.level);
    r.picture();
    const RenderStats before = r.renderStats();
    // Alternated run by run, so that a busy moment of the machine hits both alike.
    std::vector<double> reference, ours;
    for (int i = 0; i < 3 * kRuns; ++i) {
      const int width = dw.width - (i % 3) * 30, level = dw.level + (i % 2) * 40;
      reference.push_back(bench::timeRuns(1, [&] {
        scaled->setWindow(level, width);
        scaled->getOutputData(8);
      })[0]);
      ours.push_back(bench::timeRuns(1, [&] {
        r.setWindow(width, level);
        r.picture();
      })[0]);
    }
    bench::report("DCMTK setWindow + getOutputData (scaled 1000x1000)", reference, 0);
    bench::report("renderer window change (1000x1000 cell)", ours, 0);
    ratioLine("window change / DCMTK", ours, reference, 1.0);
    std::printf("  resamplings during window changes: %d\n",
                r.renderStats().resamplings - before.resamplings);
  }

  // Pan and zoom: a new resampling of the visible part from the image. DCMTK scales
  // the whole image into the 1000 x 1000 output for each change.
  std::map<int, std::vector<double>> reference;
  for (int interpolate : {0, 1, 4}) {
    reference[interpolate] = bench::timeRuns(kRuns, [&] {
      std::unique_ptr<DicomImage> scaled(dicom.createScaledImage(1000UL, 1000UL, interpolate));
      scaled->getOutputData(8);
    });
    bench::report(
        QStringLiteral("DCMTK createScaledImage(interpolate %1) + getOutputData").arg(interpolate),
        reference[interpolate], 0);
  }
  for (int rotate : {0, 1}) {
    for (Resampling mode : {Resampling::Nearest, Resampling::Smooth}) {
      ImageRenderer r(image);
      r.setCellSize({kCell, kCell});
      r.setWindow(dw.width, dw.level);
      r.setResampling(mode);
      int i = 0;
      auto change = [&] {
        ++i;
        ViewGeometry g;
        g.fit = false;
        g.rotate = rotate;
        g.zoom = i % 2 ? 1.0 / 3.0 : 0.35;
        g.scrollX = i % 2 ? 0 : 20 + i % 5;
        g.scrollY = i % 2 ? 0 : 30;
        r.setGeometry(g);
        r.picture();
      };
      change();
      const RenderStats before = r.renderStats();
      auto ours = bench::timeRuns(kRuns, change);
      if (r.renderStats().resamplings - before.resamplings != kRuns)
        std::printf("  (not every change resampled)\n");
      const QString name = QStringLiteral("renderer pan/zoom %1, rotate %2 (3000 -> 1000 cell)")
                               .arg(mode == Resampling::Nearest ? "Nearest" : "Smooth")
                               .arg(rotate);
      bench::report(name, ours, 7);
      ratioLine("  / DCMTK interpolate 1 (averaging)", ours, reference[1], 0.5);
      ratioLine("  / DCMTK interpolate 4 (bicubic)", ours, reference[4], 0.5);
      if (mode == Resampling::Nearest)
        ratioLine("  / DCMTK interpolate 0 (replication)", ours, reference[0], 0);
    }
  }

  // Unsharp mask over the whole image.
  std::vector<uint16_t> out(image->grey.size());
  for (int length : {1, 5, 10, 25, 50}) {
    for (int bands : {1, render::workerCount()}) {
      auto ms = bench::timeRuns(15, [&] {
        render::unsharpGrey(image->grey.data(), out.data(), kSide, kSide, length, 1.0, 0, 16383,
                            bands);
      });
      bench::report(
          QStringLiteral("unsharp mask 3000x3000, length %1, %2 thread(s)").arg(length).arg(bands),
          ms, bands > 1 ? 15 : 0);
    }
  }

  // Memory held with enhancement on and the smooth fitted picture.
  {
    ImageRenderer r(image);
    r.setCellSize({kCell, kCell});
    r.setWindow(dw.width, dw.level);
    r.setEdge(1.0, 10);
    auto first = bench::timeRuns(1, [&] { r.picture(); });
    bench::report("first picture with edge enhancement (fit, smooth)", first, 0);
    const double ratio = double(r.heldBytes()) / double(image->pixelBytes());
    std::printf("memory held %zu bytes for %zu pixel bytes: ratio %.2f  limit 3.00  %s\n",
                r.heldBytes(), image->pixelBytes(), ratio, ratio <= 3 ? "PASS" : "OVER");
  }
  return 0;
}
