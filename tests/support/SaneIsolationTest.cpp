// Test processes reach no scanner: SANE loads only its "test" backend, in the test
// process and in every program it starts, whatever the machine has configured.
#include "intake/SaneDevice.h"
#include "support/ToolRun.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

using namespace quendril;

namespace {

/// The SANE backends mapped into this process, by name ("test" for libsane-test.so.1),
/// sorted.
QStringList loadedBackends() {
  QFile maps(QStringLiteral("/proc/self/maps"));
  if (!maps.open(QIODevice::ReadOnly))
    return {};
  static const QRegularExpression backend(QStringLiteral("/sane/libsane-([^/.]+)\\.so[.\\d]*$"));
  QSet<QString> names;
  for (const QByteArray &line : maps.readAll().split('\n')) {
    const auto m = backend.match(QString::fromLocal8Bit(line));
    if (m.hasMatch())
      names.insert(m.captured(1));
  }
  QStringList sorted(names.begin(), names.end());
  sorted.sort();
  return sorted;
}

} // namespace

TEST(SaneInTests, ListingTheSourcesLoadsOnlyTheTestBackend) {
  const QString folder = QString::fromLocal8Bit(qgetenv("SANE_CONFIG_DIR"));
  EXPECT_FALSE(folder.isEmpty());
  EXPECT_FALSE(folder.endsWith(QLatin1Char(':'))) << "a trailing colon adds the system folders";
  EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/dll.d")));

  SaneSession session;
  ASSERT_TRUE(session.ok()) << session.error().toStdString();
  const QList<SaneDeviceInfo> devices = session.devices();
  EXPECT_FALSE(devices.isEmpty()) << "the test backend finds its devices";
  for (const SaneDeviceInfo &d : devices)
    EXPECT_TRUE(d.name.startsWith(QLatin1String("test:"))) << d.name.toStdString();
  // Listing loads every configured backend; only the test backend may be among them.
  EXPECT_EQ(loadedBackends().join(QLatin1Char(' ')).toStdString(), "test");
}

TEST(SaneInTests, ProgramsStartedByATestSeeOnlyTheTestBackend) {
  const test::ToolRun run = test::runTool(QStringLiteral("scanimage"), {QStringLiteral("-L")});
  ASSERT_TRUE(run.ran);
  const QStringList lines =
      QString::fromLocal8Bit(run.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_FALSE(lines.isEmpty());
  for (const QString &line : lines)
    EXPECT_TRUE(line.startsWith(QLatin1String("device `test:"))) << line.toStdString();
}
