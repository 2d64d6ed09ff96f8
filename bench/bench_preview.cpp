// The enhancement preview: from opening the dialog on a 3000 x 3000 16-bit exposure to
// its three levels shown side by side (offscreen), against one strong level of the
// engine alone on the same image, measured in the same run.
#include "BenchData.h"

#include "config/ProgramFolder.h"
#include "config/Settings.h"
#include "config/SettingsStore.h"
#include "dicom/DicomObject.h"
#include "enhance/EnhanceEngine.h"
#include "enhance/EnhanceParameters.h"
#include "enhance/ImgProcPreview.h"
#include "lang/Language.h"
#include "lang/MessageService.h"
#include "log/Log.h"
#include "viewer/ViewerWidget.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

using namespace quendril;
using dicom::Tag;

namespace {

// Names the LUT subfolder that gets the three parameter files and is handed to the preview as its
// body part.
const QString kBodyPart = QStringLiteral("Chest");

/// The shipped parameter files of the body part, or moderate ones where none are shipped.
void layOutProgramFolder(const QString &root) {
  const QString shipped = bench::shippedData();
  // The GUI language file is copied so that the Language object can load its messages.
  QDir().mkpath(root + QStringLiteral("/GUI"));
  QFile::copy(shipped + QStringLiteral("/GUI/guilang.dat"),
              root + QStringLiteral("/GUI/guilang.dat"));
  const QString lut = root + QStringLiteral("/LUT/") + kBodyPart;
  QDir().mkpath(lut);
  // Levels 0 to 2 each get a file named by parFileName; a shipped file is copied when present,
  // since QFile::copy fails when the source is missing.
  for (int level = 0; level < 3; ++level) {
    const QString name = enhance::parFileName(level);
    if (QFile::copy(shipped + QStringLiteral("/LUT/") + kBodyPart + QLatin1Char('/') + name,
                    lut + QLatin1Char('/') + name))
      continue;
    enhance::EnhanceParameters p;
    // One gain per band: 1.5 for level 0, 2.0 for level 1, 2.5 for level 2.
    p.gains = std::vector<double>(std::size_t(p.bands), 1.0 + 0.5 * (level + 1));
    enhance::writeParameterFile(lut + QLatin1Char('/') + name, p);
  }
  QDir().mkpath(root + QStringLiteral("/Logs"));
}

} // namespace

int main(int argc, char **argv) {
  // The offscreen platform must be set before QApplication is built, so no display is needed.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // The first argument gives the run count; a non-number makes atoi return 0, raised to 1; without
  // arguments, 7.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  // The program folder lives in a temporary directory removed when main returns.
  QTemporaryDir dir;
  const QString root = dir.path();
  layOutProgramFolder(root);
  log::setProgramFolder(root);
  ProgramFolder folder(root);
  Settings settings = defaultSettings(root);
  SettingsStore store(root);
  Language language(folder.languageDatabase(), 1);
  language.LoadMessages();
  ScriptedMessageService messages;

  // The fewest tags the preview is given: SOP class and instance UIDs, study UID and patient ID.
  dicom::DicomObject exposure;
  exposure.setText(Tag{0x0008, 0x0016}, kSopComputedRadiography);
  exposure.setText(Tag{0x0008, 0x0018}, dicom::newUid());
  exposure.setText(Tag{0x0020, 0x000D}, dicom::newUid());
  exposure.setText(Tag{0x0010, 0x0020}, QStringLiteral("P1"));
  // One 3000 x 3000 image shared by every run's source and by the engine timing, so both sides see
  // the same pixels.
  auto pixels = std::make_shared<imaging::PixelImage>(bench::patternPixels(3000, 1));

  int shown = 0;
  // Each run builds the dialog anew, so construction, all three levels and drawing are inside the
  // time.
  const std::vector<double> preview = bench::timeRuns(runs, [&] {
    enhance::EnhanceSource source;
    source.object = exposure.clone(false);
    source.pixels = pixels;
    enhance::ImgProcPreview dialog(
        enhance::PreviewContext{
            settings,
            folder,
            language,
            messages,
            store,
            QStringLiteral("Quendril"),
            kBodyPart,
            {QStringLiteral("Soft"), QStringLiteral("Medium"), QStringLiteral("Strong")},
            {},
            {}},
        std::move(source), nullptr);
    QEventLoop loop;
    // Records how many levels arrived and repaints the viewer so drawing falls inside the timed
    // run, then ends the local loop.
    QObject::connect(&dialog, &enhance::ImgProcPreview::levelsReady, &loop, [&](int n) {
      shown = n;
      dialog.viewer().repaint(); // the three pictures drawn
      loop.quit();
    });
    dialog.show();
    loop.exec();
    dialog.hide();
  });
  // A short count is printed with how many messages the scripted service collected; the timings
  // are still reported.
  if (shown != 3)
    std::printf("preview showed %d levels (messages: %lld)\n", shown,
                static_cast<long long>(messages.shown.size()));

  // File 2 is the strong level, the preview's third picture.
  const auto strong = enhance::readParameterFile(root + QStringLiteral("/LUT/") + kBodyPart +
                                                 QLatin1Char('/') + enhance::parFileName(2));
  std::vector<double> engine;
  // An unreadable file skips the engine timing; only the preview line is then reported.
  if (strong.parameters)
    engine = bench::timeRuns(runs, [&] { enhance::enhanceImage(*pixels, *strong.parameters); });

  // Target: one second from opening the dialog to three pictures drawn.
  bench::report(QStringLiteral("preview, three levels of 3000x3000 16-bit shown"), preview, 1000);
  if (!engine.empty()) {
    bench::report(QStringLiteral("reference: engine, strong level, same image"), engine, 0);
    // Preview median 900 ms against engine median 300 ms prints 3.00.
    std::printf("ratio preview / one strong level: %.2f\n",
                bench::median(preview) / bench::median(engine));
  }
  return 0;
}
