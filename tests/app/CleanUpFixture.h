#pragma once
// A whole station with the real clean-up: its dialogs are driven by the test instead
// of an operator (the clean-up service's dialog runner), its images lie in the image
// store with their thumbnails, raw files and rows, as the intake leaves them.
#include "app/MainFormLoad.h"
#include "app/MainWindow.h"
#include "app/Station.h"
#include "app/WorkstationParts.h"
#include "config/SettingsStore.h"
#include "support/TempStation.h"
#include "support/TestImages.h"
#include "support/TimeScale.h"
#include "workday/CleanRequestForm.h"
#include "workday/CleanUpForm.h"
#include "workday/CleanUpService.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace quendril::test {

struct CleanUpFixture : ::testing::Test {
  TempStation st;
  ScriptedMessageService messages;
  std::unique_ptr<Station> station;
  std::unique_ptr<WorkstationParts> parts;
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<MainFormLoad> load;

  /// The dialogs shown, in order: "CleanRequestForm", "CleanUpForm auto",
  /// "CleanUpForm wizard".
  QStringList dialogs;
  /// The request's text about the automatic choice, as last shown.
  QString requestInfo;
  /// The operator's answer to the request.
  CleanRequestForm::Choice requestChoice = CleanRequestForm::Choice::Exit;
  /// What the operator does in a wizard that is not automatic (default: nothing).
  std::function<void(CleanUpForm &)> inWizard;
  /// Runs once the automatic clean-up has started, before it is waited for.
  std::function<void(CleanUpForm &)> whileAutomatic;
  /// Free bytes the station sees (none: the real file system).
  std::function<qint64()> freeBytes;

  void setting(const char *section, const char *key, const QString &value) {
    SettingsStore(st.root()).setValue(kAppDorivel, QString::fromLatin1(section),
                                      QString::fromLatin1(key), value);
  }

  void start() {
    station = std::make_unique<Station>(st.root());
    station->messages = &messages;
    station->language->LoadMessages();
    if (freeBytes)
      station->availableBytes = [this](const QString &) { return freeBytes(); };
    parts = std::make_unique<WorkstationParts>(*station);
    window = std::make_unique<MainWindow>(*station, *parts);
    service()->setDialogRunner([this](QDialog &d) { return drive(d); });
    load = std::make_unique<MainFormLoad>(*station, *window, *parts);
    load->run();
  }

  /// Ends the station in order and starts it again on the same program folder.
  void restart() {
    if (window && !window->isExiting())
      window->mnuExit_Click();
    load.reset();
    window.reset();
    parts.reset();
    station.reset();
    start();
  }

  CleanUpService *service() { return window->findChild<CleanUpService *>(); }

  int drive(QDialog &d) {
    if (auto *request = qobject_cast<CleanRequestForm *>(&d)) {
      dialogs << QStringLiteral("CleanRequestForm");
      requestInfo = request->findChild<QLabel *>(QStringLiteral("lblAutoDeleteInfo"))->text();
      switch (requestChoice) {
      case CleanRequestForm::Choice::AutoDelete:
        request->cmdAutoDelete_Click();
        break;
      case CleanRequestForm::Choice::Wizard:
        request->cmdWizard_Click();
        break;
      case CleanRequestForm::Choice::Exit:
        request->cmdExit_Click();
        break;
      }
      return request->result();
    }
    auto &form = static_cast<CleanUpForm &>(d);
    if (form.automatic()) {
      dialogs << QStringLiteral("CleanUpForm auto");
      QSignalSpy done(&form.run(), &CleanUpRun::finished);
      if (whileAutomatic)
        whileAutomatic(form);
      EXPECT_TRUE(done.count() > 0 || done.wait(scaledMs(60000))) << "automatic clean-up ended";
    } else {
      dialogs << QStringLiteral("CleanUpForm wizard");
      if (inWizard)
        inWizard(form);
    }
    return form.result();
  }

  /// In the wizard: chooses `action`, presses Run and waits for the end.
  static void runAction(CleanUpForm &form, CleanUpAction action,
                        const std::function<void()> &onFirstProgress = {}) {
    form.findChild<QComboBox *>(QStringLiteral("cboAction"))->setCurrentIndex(int(action));
    QSignalSpy done(&form.run(), &CleanUpRun::finished);
    bool once = false;
    QObject::connect(&form.run(), &CleanUpRun::progressChanged, &form, [&](int value, int) {
      if (value > 0 && !once && onFirstProgress) {
        once = true;
        onFirstProgress();
      }
    });
    form.findChild<QPushButton *>(QStringLiteral("cmdRun"))->click();
    EXPECT_TRUE(done.wait(scaledMs(60000))) << "the clean-up ended";
  }

  /// The wizard from the menu, running `action` once.
  QString runWizard(CleanUpAction action, const std::function<void()> &onFirstProgress = {}) {
    QString status;
    inWizard = [&](CleanUpForm &form) {
      runAction(form, action, onFirstProgress);
      status = form.run().statusText();
    };
    window->ui().mnuViewCleanUp->trigger();
    inWizard = nullptr;
    return status;
  }

  /// An image of `patient` (registered when new) taken at `when`, stored with its
  /// thumbnail and raw file and registered; it came to this station at `arrived`, by
  /// default when it was taken. Returns its instance UID.
  QString addImage(const QString &patient, const QDateTime &when, bool archived,
                   const QString &lastName = QStringLiteral("Berg"),
                   const QDateTime &arrived = QDateTime()) {
    const QString studyUid = QStringLiteral("1.2.826.0.1.7.") + QString::number(++studies_);
    dicom::DicomObject o = greyImage(
        8, 8, 12, [](int x, int y) { return uint16_t(x + y); }, studyUid);
    o.setText(dicom::Tag{0x0010, 0x0020}, patient);
    const QString uid = o.sopInstanceUid();
    o.write(dicomFile(uid));
    st.write(QStringLiteral("dcmimg/") + uid + QStringLiteral(".jpg"), "thumbnail");
    st.write(QStringLiteral("RAW/") + uid + QStringLiteral(".raw"), "raw");
    LocalRecords &rec = *station->records;
    if (rec.countPatient(patient) == 0)
      rec.insertPatient(PatientRow{patient, lastName, QStringLiteral("Eva"), QDate(1970, 1, 2),
                                   QStringLiteral("F")});
    ImageRecord r;
    r.FKeyPatID1 = patient;
    r.AccessionNumber = QStringLiteral("000000000|000");
    r.Bodypart = QStringLiteral("Chest");
    r.InstanceUID = uid;
    r.StudyUID = studyUid;
    r.StudyDate = when;
    r.ImageTime = when.time();
    r.Archived = archived;
    r.Arrived = arrived.isValid() ? arrived : when;
    rec.insertImage(r);
    station->database->CloseDatabase();
    return uid;
  }

  QString dicomFile(const QString &uid) const {
    return st.path(QStringLiteral("dcmimg/") + uid + QStringLiteral(".dcm"));
  }

  /// Whether the image is whole (file, thumbnail, raw file and row) or wholly gone;
  /// anything in between fails the test.
  bool present(const QString &uid) {
    const bool row = station->records->countImage(uid) > 0;
    station->database->CloseDatabase();
    const bool dcm = QFile::exists(dicomFile(uid));
    const bool jpg = st.exists(QStringLiteral("dcmimg/") + uid + QStringLiteral(".jpg"));
    const bool raw = st.exists(QStringLiteral("RAW/") + uid + QStringLiteral(".raw"));
    EXPECT_TRUE(row == dcm && dcm == jpg && jpg == raw)
        << uid.toStdString() << " row " << row << " dcm " << dcm << " jpg " << jpg << " raw "
        << raw;
    return row;
  }

  QString title(const char *key, int count = -1) {
    QString t = station->language->TitleText(QString::fromLatin1(key));
    if (count >= 0)
      t.replace(QStringLiteral("%ImageCount"), QString::number(count));
    return t;
  }

  QString errorLog() const { return QString::fromUtf8(st.read(QStringLiteral("Logs/Error.log"))); }

  void TearDown() override {
    if (window && !window->isExiting())
      window->mnuExit_Click();
  }

private:
  int studies_ = 0;
};

} // namespace quendril::test
