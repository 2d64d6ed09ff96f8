#pragma once
// The image browser's window (window key "ImageListForm"): the grid of a patient's or
// a study's images with the selected one's thumbnail, Open, New exposures into this
// study, and Close. Ctrl+A selects
// every image; Delete removes the selected ones after the operator confirmed. The
// work itself is ImageBrowser's.
#include "workday/ImageBrowser.h"

#include <QDialog>
#include <memory>

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace quendril {

class Language;
class MessageService;
class SettingsStore;

class ImagesForm : public QDialog {
  Q_OBJECT
public:
  /// `caption`: last name + ", " + first name + " - " + ID.
  ImagesForm(std::unique_ptr<ImageBrowser> browser, const BrowserRequest &request,
             const QString &caption, Language &language, MessageService &messages,
             SettingsStore &store, QWidget *parent = nullptr);

  QTreeWidget *grid() const { return lvImgList_; }
  QLabel *preview() const { return picPreview_; }
  QPushButton *openButton() const { return cmdOpen_; }
  QPushButton *assignButton() const { return cmdAssign_; }
  QPushButton *continueButton() const { return cmdContinue_; }

  /// The selected images in grid order.
  QList<BrowserRow> selectedRows() const;
  void cmdOpen_Click();
  /// "New exposures into this study": opens the selected images' study as Open does,
  /// and that study takes the next exposures.
  void cmdContinue_Click();
  void rowDoubleClicked(QTreeWidgetItem *item);
  /// Form_KeyDown's Delete: asks message 44, then deletes the selected images.
  void deleteSelected();
  /// cmdAssign: the selected questioned images become the current patient's.
  void cmdAssign_Click();

  void done(int result) override;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void Form_Load(const BrowserRequest &request);
  void showPreview();
  double dpi() const;

  std::unique_ptr<ImageBrowser> browser_;
  Language &language_;
  MessageService &messages_;
  SettingsStore &store_;
  QList<BrowserRow> rows_;
  QTreeWidget *lvImgList_ = nullptr;
  QLabel *picPreview_ = nullptr;
  QPushButton *cmdOpen_ = nullptr;
  QPushButton *cmdClose_ = nullptr;
  QPushButton *cmdAssign_ = nullptr;
  QPushButton *cmdContinue_ = nullptr;
  bool geometryStored_ = false;
};

} // namespace quendril
