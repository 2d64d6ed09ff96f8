#pragma once
// The enhancement preview: the shown exposure at the three levels side by side, each
// captioned with its level, so that the operator can compare them and hand the chosen
// one to the study ("Apply"). The levels come from the body part's ".par" files and are
// computed by the processing dialog on worker threads. An exposure that names a detector
// raw file starts from that file (message 55 when it is gone); any other exposure starts
// from the image itself. Failures are logged as "ImgProcPreview Timer1".
#include "config/ProgramFolder.h"
#include "config/Settings.h"
#include "enhance/EnhanceSite.h"
#include "enhance/EnhancementRun.h"
#include "viewer/ViewerImage.h"

#include <QDialog>
#include <QStringList>
#include <memory>

class QPushButton;

namespace quendril {
class Language;
class MessageService;
class SettingsStore;
namespace viewer {
class ViewerWidget;
}
} // namespace quendril

namespace quendril::enhance {

struct PreviewContext {
  const Settings &settings;
  const ProgramFolder &folder;
  Language &language;
  MessageService &messages;
  SettingsStore &store;
  QString programTitle;
  QString bodyPart;          ///< the body part folder whose parameters are used
  QStringList levelCaptions; ///< the one name of each level
  QString bodyPartName;      ///< how the results name their body part; empty: `bodyPart`
  ImageReference original;   ///< what the results are derived from
  /// The instance number the chosen result takes in its study; none: kept.
  InstanceNumbers *instanceNumbers = nullptr;
};

class ImgProcPreview : public QDialog {
  Q_OBJECT
public:
  ImgProcPreview(PreviewContext context, EnhanceSource source, QWidget *owner);
  ~ImgProcPreview() override;

  viewer::ViewerWidget &viewer() { return *DicomViewer1_; }
  QPushButton &applyButton() { return *cmdApply_; }
  /// The preview image the operator chose (1..3), 0 when none.
  int selected() const { return selected_; }
  void select(int index);
  /// cmdApply: the chosen image into the scan folder as a new image of the study; once
  /// handed over, the button reads "OK" and closes the dialog.
  void cmdApply_Click();
  /// True once the levels were computed (levelsReady was emitted).
  bool levelsComputed() const { return computed_; }
  /// The file the last Apply wrote.
  const QString &appliedFile() const { return applied_; }

signals:
  /// The levels are computed and shown (or the preview gave up).
  void levelsReady(int shown);

protected:
  void showEvent(QShowEvent *event) override;
  void done(int result) override;

private:
  void Timer1_Timer();
  void restoreWindowGeometry();
  void storeWindowGeometry();

  PreviewContext context_;
  EnhanceSource source_;
  viewer::ViewerWidget *DicomViewer1_ = nullptr;
  QPushButton *cmdApply_ = nullptr;
  QPushButton *cmdClose_ = nullptr;
  int selected_ = 0;
  bool started_ = false;
  bool computed_ = false;
  QString applied_;
};

} // namespace quendril::enhance
