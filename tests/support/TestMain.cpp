// Every test binary runs with an offscreen application, its own settings folder, no
// person at the screen and no scanner: SANE sees only its "test" backend.
#include "lang/MessageService.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>

namespace {

// SANE's dll backend loads every backend its dll.conf (and dll.d) names, network ones
// included, and a real scanner on the machine would start to scan. A configuration
// folder whose dll.conf names only "test" is set for the whole process and every program
// it starts, before anything can reach SANE. A test that needs its own test backend
// behaviour may point SANE_CONFIG_DIR at another such folder before its first session.
bool onlySaneTestBackend(const QTemporaryDir &folder) {
  QFile dll(folder.filePath(QStringLiteral("dll.conf")));
  if (!folder.isValid() || !dll.open(QIODevice::WriteOnly) || dll.write("test\n") != 5)
    return false;
  dll.close();
  qputenv("SANE_CONFIG_DIR", folder.path().toLocal8Bit());
  qunsetenv("SANE_DEFAULT_DEVICE");
  return true;
}

} // namespace

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
  QTemporaryDir sane;
  if (!onlySaneTestBackend(sane)) {
    std::fprintf(stderr, "cannot write a SANE configuration with only the test backend\n");
    return 1;
  }
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  // A question no test scripted is answered harmlessly and fails the test: a test must
  // say which answer its operator gives.
  quendril::ScriptedMessageService::whenUnscripted =
      [](const quendril::ScriptedMessageService::Shown &question) {
        ADD_FAILURE() << "unscripted question: " << question.text.toStdString();
      };
  return RUN_ALL_TESTS();
}
