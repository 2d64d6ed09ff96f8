#include "app/ProgramEntry.h"

#include "app/MainFormLoad.h"
#include "app/MainWindow.h"
#include "app/QtMessageService.h"
#include "app/SignalBridge.h"
#include "app/SingleInstance.h"
#include "app/Splash.h"
#include "app/Station.h"
#include "app/StationParts.h"
#include "app/StoreAuditCommand.h"
#include "config/ProgramFolder.h"
#include "log/Failure.h"
#include "log/Log.h"
#include "toolkit/CharacterSet.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFontDatabase>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <memory>

namespace quendril {
namespace {

// How long the splash stays before the main window loads. Short: the operator is
// waiting to take the next patient.
constexpr int kSplashDelayMs = 30;

void bringForward(QWidget *window) {
  if (window->isMinimized())
    window->showNormal();
  window->show();
  window->raise();
  window->activateWindow();
}

} // namespace

int runWorkstation(int argc, char **argv, StationParts *givenParts, MessageService *givenMessages) {
  if (wantsStoreAudit(argc, argv))
    return runStoreAudit(argc, argv);
  QElapsedTimer sinceStart;
  sinceStart.start();
  QApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  const bool exitWhenReady = args.contains(QStringLiteral("--exit-when-ready"));
  const QString root = resolveProgramFolder(args, QCoreApplication::applicationDirPath());
  log::setProgramFolder(root);
  // Names the toolkit cannot decode are reported, never shown silently wrong.
  toolkit::setTextProblemHandler([](const QString &problem) {
    log::LogError(kErrConversion, problem, QStringLiteral("DicomObject DecodeText"));
  });

  // Program entry: language, brand font, message table; pi is std::numbers::pi.
  Station station(root);
  const QString brandFont = station.folder.path(QStringLiteral("GUI/brendlow.ttf"));
  if (QFileInfo::exists(brandFont))
    QFontDatabase::addApplicationFont(brandFont);
  station.language->LoadMessages();

  // Splash load: branding, title, single instance.
  readBranding(station);
  QApplication::setApplicationDisplayName(station.programTitle + QLatin1Char(' ') +
                                          station.versionText);
  SingleInstance instance(root);
  if (instance.activateRunningInstance())
    return 0;
  instance.listen();

  QtMessageService messages(station.programTitle);
  station.messages = givenMessages ? givenMessages : &messages;
  StationParts ownParts;
  StationParts &parts = givenParts ? *givenParts : ownParts;

  SplashWindow splash(station);
  splash.show();

  std::unique_ptr<MainWindow> window;
  SignalBridge terminations;
  QTimer splashTimer;
  splashTimer.setSingleShot(true);
  QObject::connect(&splashTimer, &QTimer::timeout, [&] {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    window = std::make_unique<MainWindow>(station, parts);
    messages.setParent(window.get());
    QObject::connect(window.get(), &MainWindow::exitFinished, &app, &QApplication::quit,
                     Qt::QueuedConnection);
    QObject::connect(&instance, &SingleInstance::activationRequested, window.get(),
                     [&] { bringForward(window.get()); });
    QObject::connect(&terminations, &SignalBridge::terminationRequested, window.get(),
                     [&](int) { window->mnuExit_Click(); });
    MainFormLoad load(station, *window, parts);
    load.run();
    splash.close();
    const int shot = args.indexOf(QStringLiteral("--screenshot"));
    if (shot > 0 && shot + 1 < args.size())
      window->grab().save(args[shot + 1]);
    if (exitWhenReady) {
      std::printf("ready_ms %.1f\n", sinceStart.nsecsElapsed() / 1e6);
      std::fflush(stdout);
      window->mnuExit_Click();
      return;
    }
    load.openPatientDialog();
  });
  splashTimer.start(exitWhenReady ? 0 : kSplashDelayMs);
  return app.exec();
}

} // namespace quendril
