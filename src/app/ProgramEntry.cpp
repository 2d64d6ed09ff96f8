#include "app/ProgramEntry.h"

#include "app/CommandLine.h"
#include "app/MainFormLoad.h"
#include "app/MainWindow.h"
#include "app/QtMessageService.h"
#include "app/QtTranslations.h"
#include "app/SignalBridge.h"
#include "app/SingleInstance.h"
#include "app/Splash.h"
#include "app/Station.h"
#include "app/StationParts.h"
#include "app/StoreAuditCommand.h"
#include "app/Version.h"
#include "app/WorkstationParts.h"
#include "config/ProgramFolder.h"
#include "dicom/CharacterSet.h"
#include "lang/Language.h"
#include "log/Failure.h"
#include "log/Log.h"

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

// What the terminal is told: in English, the language of the command line, read from
// the program folder's language tables like every other text.
int answerOnTerminal(const CommandLine &line) {
  const QString root =
      resolveProgramFolder(QCoreApplication::arguments(), QCoreApplication::applicationDirPath());
  // A missing language table is logged in the program folder, not wherever the
  // terminal happens to be.
  log::setProgramFolder(root);
  Language language(ProgramFolder(root).languageDatabase(), 1);
  QString usage = language.message(MessageId::CommandLineUsage);
  if (usage.isEmpty()) // no tables: at least the options themselves
    usage = QStringLiteral("quendril [--home DIR] [--exit-when-ready] [--screenshot FILE] "
                           "[--verify-store] [--help] [--version]");
  switch (line.action) {
  case CommandLine::Action::Help:
    std::printf("%s\n", qPrintable(usage));
    return 0;
  case CommandLine::Action::Version:
    std::printf("quendril %d.%d.%d\n", kVersionMajor, kVersionMinor, kVersionPatch);
    return 0;
  case CommandLine::Action::Refuse: {
    const QString refusal = language.message(MessageId::UnknownArgument);
    std::fprintf(stderr, "%s\n%s\n",
                 qPrintable(refusal.contains(QLatin1String("%1")) ? refusal.arg(line.refused)
                                                                  : line.refused),
                 qPrintable(usage));
  }
    return kExitUsage;
  case CommandLine::Action::Run:
    break;
  }
  return 0;
}

} // namespace

int runWorkstation(int argc, char **argv, StationParts *givenParts, MessageService *givenMessages) {
  if (wantsStoreAudit(argc, argv))
    return runStoreAudit(argc, argv);
  QElapsedTimer sinceStart;
  sinceStart.start();
  {
    // --help and --version answer without a screen: no window system is asked for.
    QStringList raw;
    for (int i = 0; i < argc; ++i)
      raw << QString::fromLocal8Bit(argv[i]);
    // So is a command line the station would refuse anyway.
    const bool refused =
        parseCommandLine(withoutQtOptions(raw)).action == CommandLine::Action::Refuse;
    if (asksForHelpOrVersion(raw) || refused) {
      QCoreApplication terminal(argc, argv);
      return answerOnTerminal(parseCommandLine(withoutQtOptions(QCoreApplication::arguments())));
    }
  }
  QApplication app(argc, argv);
  // Qt has taken its own options out; anything left that the station does not know
  // is refused before a station starts.
  const CommandLine line = parseCommandLine(QCoreApplication::arguments());
  if (line.action != CommandLine::Action::Run)
    return answerOnTerminal(line);
  const QStringList args = QCoreApplication::arguments();
  const bool exitWhenReady = line.exitWhenReady;
  const QString root = resolveProgramFolder(args, QCoreApplication::applicationDirPath());
  log::setProgramFolder(root);
  // Names the DICOM reader cannot decode are reported, never shown silently wrong.
  dicom::setTextProblemHandler([](const QString &problem) {
    log::LogError(kErrConversion, problem, QStringLiteral("DicomObject DecodeText"));
  });

  // Program entry: language, brand font, message table; pi is std::numbers::pi.
  Station station(root);
  const QString brandFont = station.folder.path(QStringLiteral("GUI/brendlow.ttf"));
  if (QFileInfo::exists(brandFont))
    QFontDatabase::addApplicationFont(brandFont);
  station.language->LoadMessages();
  installQtTranslations(app, station.language->languageSetting());
  setFailureTextPattern(station.language->message(MessageId::FailureReport));

  // Splash load: branding, title, single instance.
  readBranding(station);
  SingleInstance instance(root);
  if (instance.activateRunningInstance())
    return 0;
  instance.listen();

  QtMessageService messages(station.programTitle);
  station.messages = givenMessages ? givenMessages : &messages;
  WorkstationParts ownParts(station);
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
    if (!line.screenshot.isEmpty())
      window->grab().save(line.screenshot);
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
