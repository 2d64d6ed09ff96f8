#pragma once
// A station with its main window, driven without a person: messages are answered
// by a script, and the parts that are not built record what was asked of them.
#include "app/MainFormLoad.h"
#include "app/MainWindow.h"
#include "app/Station.h"
#include "app/StationParts.h"
#include "config/SettingsStore.h"
#include "dicom/DicomObject.h"
#include "support/TempStation.h"
#include "support/TestImages.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace quendril::test {

/// The station listens for images from start-up on `port` (an administrator's settings).
inline void listenFromStart(const TempStation &st, quint16 port) {
  SettingsStore store(st.root());
  store.setValue(kAppDorivel, QStringLiteral("Vaultrim"), QStringLiteral("AutoListen"),
                 QStringLiteral("1"));
  store.setValue(kAppDorivel, QStringLiteral("Vaultrim"), QStringLiteral("ReceivingPort"),
                 QString::number(port));
}

struct RecordingParts : StationParts {
  QStringList calls;
  bool listening = false;
  bool hasImage = false;
  std::optional<SavedImage> saved;

  bool startReceiver(quint16 port) override {
    calls << QStringLiteral("startReceiver %1").arg(port);
    listening = true;
    return true;
  }
  bool receiverListening() const override { return listening; }
  void stopReceiver() override { calls << QStringLiteral("stopReceiver"); }
  QString receiverRefusal; ///< the reason applyReceiverPort reports; empty: it succeeds
  bool applyReceiverPort(QString *why) override {
    calls << QStringLiteral("applyReceiverPort");
    if (why)
      *why = receiverRefusal;
    return receiverRefusal.isEmpty();
  }
  void stopIntake() override { calls << QStringLiteral("stopIntake"); }
  bool viewerHasImage() const override { return hasImage; }
  std::optional<SavedImage> saveCurrentImage() override {
    calls << QStringLiteral("saveCurrentImage");
    return saved;
  }
  void clearStudy() override { calls << QStringLiteral("clearStudy"); }
  void checkDiskSpace(QWidget *) override { calls << QStringLiteral("checkDiskSpace"); }
  void offerCleanUp(QWidget *, bool askFirst) override {
    calls << QStringLiteral("offerCleanUp %1")
                 .arg(askFirst ? QStringLiteral("ask") : QStringLiteral("auto"));
  }
  bool secondaryMonitor = true; ///< whether the secondary display finds its monitor
  bool showSecondaryDisplay() override {
    calls << QStringLiteral("showSecondaryDisplay");
    return secondaryMonitor;
  }
  void closeSecondaryDisplay() override { calls << QStringLiteral("closeSecondaryDisplay"); }
  void stopVideo() override { calls << QStringLiteral("stopVideo"); }
  bool openNewPatientDialog(QWidget *) override {
    calls << QStringLiteral("openNewPatientDialog");
    return true;
  }
};

struct AppFixture : ::testing::Test {
  TempStation st;
  ScriptedMessageService messages;
  RecordingParts parts;
  std::unique_ptr<Station> station;
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<MainFormLoad> load;

  /// Settings written before the station starts, as an administrator would.
  void setting(const char *section, const char *key, const QString &value) {
    SettingsStore(st.root()).setValue(kAppDorivel, QString::fromLatin1(section),
                                      QString::fromLatin1(key), value);
  }

  void start() {
    station = std::make_unique<Station>(st.root());
    station->messages = &messages;
    station->language->LoadMessages();
    window = std::make_unique<MainWindow>(*station, parts);
    load = std::make_unique<MainFormLoad>(*station, *window, parts);
    load->run();
  }

  /// A 600 x 400 exposure of patient P1 in the image store, as image building leaves it;
  /// `extra` adds attributes. Returns its file.
  QString storedExposure(const QString &studyUid,
                         const std::function<void(dicom::DicomObject &)> &extra = {}) {
    dicom::DicomObject o = greyImage(
        600, 400, 12, [](int x, int) { return uint16_t(x * 6); }, studyUid);
    o.setText(dicom::Tag{0x0010, 0x0020}, QStringLiteral("P1"));
    if (extra)
      extra(o);
    const QString path =
        station->settings.ImageStorageDir + o.sopInstanceUid() + QStringLiteral(".dcm");
    o.write(path);
    return path;
  }

  void TearDown() override {
    if (window && !window->isExiting())
      window->mnuExit_Click();
  }

  QString errorLog() const { return QString::fromUtf8(st.read(QStringLiteral("Logs/Error.log"))); }
};

} // namespace quendril::test
