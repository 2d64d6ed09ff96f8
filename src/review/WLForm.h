#pragma once
// The touch window/level pad (WLForm): nine buttons (cmdTouchSetWL, 0 to 8, row by
// row) that drive a TouchPad while held. A small semi-transparent tool window over
// the main window, captioned after the button that opened it ("Width/Level" or
// "Pan"). It opens where it was last closed (Forms/wlform.ini) and writes that
// position back when it closes.
#include "review/TouchPad.h"
#include "review/TouchPadPosition.h"

#include <QWidget>

class QPushButton;

namespace quendril {

struct Settings;
class Language;
class ViewerTools;

class WLForm : public QWidget {
  Q_OBJECT
public:
  static constexpr double kOpacity = 150.0 / 255.0;

  /// The pad acts on the current image of `tools`.
  WLForm(ViewerTools &tools, const Settings &settings, Language &language,
         const QString &positionFile, QWidget *mainWindow);

  /// Shows the pad in `mode` with `caption`. When it is not open yet it is placed at
  /// its stored position, else inside the bottom right corner of `viewer` (global
  /// coordinates); an open pad only changes mode and caption.
  void open(PadMode mode, const QString &caption, const QRect &viewer);

  QPushButton *button(int index) const;
  TouchPad &pad() { return *pad_; }

protected:
  void closeEvent(QCloseEvent *event) override;
  void hideEvent(QHideEvent *event) override;

private:
  TouchPad *pad_; ///< a child: it outlives every hide and close of the form
  TouchPadPosition position_;
  QList<QPushButton *> buttons_;
};

} // namespace quendril
