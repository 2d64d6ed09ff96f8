// Saves the settings of a program folder over and over, alternating between two
// complete sets, until it is killed. The crash test kills it at random moments and
// checks that the files hold one whole set.
#include "config/Settings.h"
#include "config/SettingsStore.h"

#include <QCoreApplication>

using namespace quendril;

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2)
    return 2;
  const QString root = QString::fromLocal8Bit(argv[1]);
  SettingsStore store(root);
  for (unsigned round = 0;; ++round) {
    Settings s = defaultSettings(root);
    const QString mark = (round % 2) ? QStringLiteral("B") : QStringLiteral("A");
    s.Institution = s.LocalAET = s.Remote[2].Port = s.WorklistStation = s.DBServer = s.FontType =
        mark;
    const int flag = int(round % 2);
    s.Lock = SettingsLock{flag, flag, flag, flag, flag};
    SaveSettings(store, root, s, 0, 0);
  }
}
