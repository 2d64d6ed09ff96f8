/*
 * Builds the touch pad window's buttons in rows of three and forwards each button's press and
 * release to the TouchPad child. open() places the window only while it is hidden, from the stored
 * position or a fallback derived from the viewer rectangle, and checks that placement against the
 * screens present now. Closing saves the position, and any hide stops a held step.
 */
#include "review/WLForm.h"

#include "lang/Language.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

namespace quendril {
namespace {

constexpr int kButtonSize = 64; ///< pixels: a fingertip's target

} // namespace

WLForm::WLForm(ViewerTools &tools, const Settings &settings, Language &language,
               const QString &positionFile, QWidget *mainWindow)
    : QWidget(mainWindow, Qt::Tool), pad_(new TouchPad(tools, settings, this)),
      position_(positionFile) {
  setObjectName(QStringLiteral("WLForm"));
  setWindowTitle(language.ComponentText(QStringLiteral("WLForm.Caption")));
  auto *grid = new QGridLayout(this);
  grid->setSpacing(4);
  grid->setContentsMargins(4, 4, 4, 4);
  // Button i goes to row i / 3, column i % 3; for example, button 5 lands in row 1, column 2.
  for (int i = 0; i < kPadButtons; ++i) {
    const QString name = QStringLiteral("cmdTouchSetWL_%1").arg(i);
    auto *b = new QPushButton(language.ComponentText(name), this);
    b->setObjectName(name);
    b->setFixedSize(kButtonSize, kButtonSize);
    b->setFocusPolicy(Qt::NoFocus);
    QFont font = b->font();
    // The point size is doubled so the glyph stays legible on a fingertip-sized button.
    font.setPointSize(font.pointSize() * 2);
    b->setFont(font);
    // Held: the pad repeats its step until the finger lifts (or slides off the button).
    connect(b, &QPushButton::pressed, this, [this, i] { pad_->press(i); });
    connect(b, &QPushButton::released, this, [this] { pad_->release(); });
    grid->addWidget(b, i / 3, i % 3);
    buttons_ << b;
  }
  // The size is fixed to the layout's hint only after all buttons exist, so the window cannot be
  // resized.
  setFixedSize(sizeHint());
}

QPushButton *WLForm::button(int index) const {
  return buttons_.value(index);
}

void WLForm::open(PadMode mode, const QString &caption, const QRect &viewer) {
  pad_->setMode(mode);
  setWindowTitle(caption);
  // Only a hidden pad is placed; an open one keeps the place the operator dragged it to.
  if (!isVisible()) {
    // A non-positive logical DPI falls back to 96, so the stored position is read with a usable
    // DPI.
    const double dpi = logicalDpiX() > 0 ? logicalDpiX() : 96;
    const QPoint fallback = defaultPadPosition(viewer, frameGeometry().size());
    const QPoint stored = position_.load(fallback, dpi);
    QList<QRect> screens;
    for (const QScreen *s : QGuiApplication::screens())
      screens << s->availableGeometry();
    // The stored rectangle is judged against the available area of every screen, with the fallback
    // offered as the other choice.
    move(reachablePadPosition(QRect(stored, frameGeometry().size()), screens, fallback));
    setWindowOpacity(kOpacity);
    show();
  }
  // The window is raised in either case, so opening an already shown pad brings it to the front.
  raise();
}

void WLForm::closeEvent(QCloseEvent *event) {
  // The press is released before the position is saved, so a held button stops stepping once the
  // window closes.
  pad_->release();
  const double dpi = logicalDpiX() > 0 ? logicalDpiX() : 96;
  // The same DPI rule as open() is used, so load and save work in matching units.
  position_.save(pos(), dpi);
  QWidget::closeEvent(event);
}

void WLForm::hideEvent(QHideEvent *event) {
  // Whatever hides the pad, no step may go on behind it.
  pad_->release();
  QWidget::hideEvent(event);
}

} // namespace quendril
