#pragma once
// The "Image presets" dialog: edits the preset of one body part (window offsets,
// edge enhancement, rotation, flip, automatic filter level), creates and deletes
// body parts and sets or deletes a body part's default region.
//
// Modeless and owned by the main window, which creates it when it is opened and
// holds it in a QPointer: the dialog deletes itself when it is closed, after storing
// its geometry and giving the viewer back the tool mode it had when it was opened.
#include "review/Presets.h"

#include <QDialog>
#include <QStringList>

class QComboBox;
class QLineEdit;
class QPushButton;
class QSlider;

namespace quendril {

struct Settings;
class SettingsStore;
class Language;
class MessageService;

class PresetsForm : public QDialog {
  Q_OBJECT
public:
  /// `bodyparts`: the main window's body-part list; `toolMode`: the viewer's tool
  /// mode at opening. Restores the geometry, fills the texts and lists and loads the
  /// preset of Default/BodypartIndex (the first body part when out of range).
  PresetsForm(const QString &lutFolder, const QStringList &bodyparts, int toolMode,
              Settings &settings, SettingsStore &store, Language &language,
              MessageService &messages, QWidget *parent = nullptr);

  /// The body part named in the dialog's field.
  QString bodypartName() const;

  /// Loads the preset of the body part at `index` of the dialog's list (selection
  /// change) and stores the position as Default/BodypartIndex.
  void loadBodypart(int index);

signals:
  /// The viewer's left-button tool is to be set (the region tools).
  void toolModeRequested(int mode);
  /// Once on closing: the viewer's tool mode given at opening is to be restored.
  void toolModeRestored(int mode);
  /// A body part created by saving: the main window's lists take it.
  void bodypartAdded(const QString &name);
  /// A preset was saved.
  void presetSaved();
  /// A body part deleted with its presets: the main window's lists lose it.
  void bodypartRemoved(const QString &name);

public slots:
  /// The rectangle drawn with the body-part region tool: stored as the default
  /// region of the body part named in the dialog.
  void storeRegion(const QRect &region);

private slots:
  void cmdSave_Click();
  void cmdDelete_Click();
  void cmdBodyROI_Click();
  void cmdDeleteROI_Click();
  void cmdROI_Click();

protected:
  void closeEvent(QCloseEvent *event) override;
  void reject() override;

private:
  void buildControls();
  void fillTexts();
  void restoreWindowGeometry();
  void storeWindowGeometry();
  void showPreset(const BodypartPreset &preset);
  PresetValues values() const;
  void finish();

  QString lut_;
  int toolModeAtOpening_;
  Settings &settings_;
  SettingsStore &store_;
  Language &language_;
  MessageService &messages_;
  bool finished_ = false;

  QComboBox *cmbBodypart_ = nullptr;
  QLineEdit *txtwindoww_ = nullptr;
  QLineEdit *txtwindowl_ = nullptr;
  QSlider *sldEnhance_ = nullptr;
  QSlider *sldLength_ = nullptr;
  QComboBox *cboRot_ = nullptr;
  QComboBox *cboFlip_ = nullptr;
  QComboBox *cboAutoFilter_ = nullptr;
  QPushButton *cmdSave_ = nullptr;
};

} // namespace quendril
