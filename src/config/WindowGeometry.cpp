/*
 * Reads and writes window geometry as comma-separated integers under Position/<name> of
 * application Dorivel.
 */
#include "config/WindowGeometry.h"

#include "config/Settings.h"
#include "config/SettingsStore.h"
#include "log/Failure.h"
#include "log/Log.h"

#include <QStringList>

namespace quendril {

WindowGeometry GetWindowSettings(const SettingsStore &store, const QString &name) {
  WindowGeometry g;
  const QString text = store.value(kAppDorivel, QStringLiteral("Position"), name);
  if (text.trimmed().isEmpty())
    return g;
  const QStringList parts = text.split(QLatin1Char(','));
  qint32 *fields[] = {&g.left, &g.top, &g.width, &g.height};
  for (int i = 0; i < 4; ++i) {
    bool ok = false;
    // A missing part counts as a failure just like unreadable text: "10,20,300" logs the height
    // and leaves it 0. Each failing field is logged separately.
    const qint32 v = i < parts.size() ? parts[i].trimmed().toInt(&ok) : 0;
    if (ok) {
      *fields[i] = v;
    } else {
      log::LogError(kErrConversion,
                    QStringLiteral("Window geometry of %1 is not readable: \"%2\"").arg(name, text),
                    QStringLiteral("Global GetWindowSettings"));
    }
  }
  return g;
}

void SaveWindowSettings(SettingsStore &store, const QString &name, qint32 left, qint32 top,
                        qint32 width, qint32 height) {
  // Written in the same order that GetWindowSettings reads back, for example "120,80,4800,3600".
  store.setValue(kAppDorivel, QStringLiteral("Position"), name,
                 QStringLiteral("%1,%2,%3,%4").arg(left).arg(top).arg(width).arg(height));
}

} // namespace quendril
