/*
 * Runs the modeless presets dialog. It builds its widgets from the button and label tables and
 * names them, so that the caption pass and the click connections can find them again. It then
 * shows the preset of the body part selected in its list, and a selection change reads that body
 * part's preset file into the fields. Save writes the fields back and registers a name that is not
 * listed yet as a new body part. Delete removes the folder, and the region buttons only request a
 * viewer tool, whose rectangle returns through storeRegion. Closing stores the geometry and hands
 * the opening tool mode back, once.
 */
#include "review/PresetsForm.h"

#include "config/Settings.h"
#include "config/SettingsStore.h"
#include "config/Twips.h"
#include "config/WindowGeometry.h"
#include "enhance/EnhanceLevels.h"
#include "lang/Language.h"
#include "lang/MessageService.h"
#include "log/Failure.h"
#include "log/Log.h"
#include "review/BodypartList.h"
#include "review/ViewerTools.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

namespace quendril {
namespace {

// The where-texts passed to the logging of each step, so that a logged failure names the step it
// came from.
const QString kWindowName = QStringLiteral("PresetsForm");
const QString kWhereLoad = QStringLiteral("PresetsForm Form_Load");
const QString kWhereSelect = QStringLiteral("PresetsForm cmbBodypart_Click");
const QString kWhereSave = QStringLiteral("PresetsForm cmdSave_Click");
const QString kWhereDelete = QStringLiteral("PresetsForm cmdDelete_Click");
const QString kWhereRegion = QStringLiteral("PresetsForm StoreRegion");
// The body part whose preset is shown when the selected name is no valid body-part name or has no
// folder of its own.
const QString kFallback = QStringLiteral("Default");

// Buttons in layout order with their caption keys. The inert ones (loading the
// default settings or a LUT file, applying, fitting, saving a LUT) have no effect on
// this workstation and stay hidden.
struct ButtonDef {
  const char *name;
  const char *key;
  bool shown;
};
// Hidden buttons are still created as children, so the caption pass finds and labels them; they
// only stay out of the layout.
constexpr ButtonDef kButtons[] = {
    {"cmdSave", "PresetsForm.cmdSave", true},
    {"cmdDelete", "PresetsForm.cmdDelete", true},
    {"cmdBodyROI", "cmdBodyROI", true},
    {"cmdDeleteROI", "cmdDeleteROI", true},
    {"cmdROI", "cmdROI", true},
    {"cmdDefault", "cmdDefault", false},
    {"cmdLoadLUT", "cmdLoadLUT", false},
    {"cmdSaveLUT", "cmdSaveLUT", false},
    {"cmdApply", "PresetsForm.cmdApply", false},
    {"cmdStretch", "cmdStretch", false},
    {"cmdClose", "PresetsForm.cmdClose", true},
    {"cmdExit", "PresetsForm.cmdExit", true},
};

// Labels of the edit rows with their keys in the titles table.
struct LabelDef {
  const char *name;
  const char *key;
};
constexpr LabelDef kLabels[] = {
    {"lblBodypart", "PresetsForm.lblBodypart"},
    {"lblWindowWidth", "lblWindowWidth"},
    {"lblWindowLevel", "lblWindowLevel"},
    {"lblEnhance", "lblEnhance"},
    {"lblLength", "lblLength"},
    {"lblRotation", "lblRotation"},
    {"lblFlip", "lblFlip"},
    {"lblAutoFilter", "lblAutoFilter"},
};

// Every widget gets its object name here. fillTexts and the click connections look widgets up by
// that name, so names must stay unique among the dialog's children.
template <typename W> W *named(W *widget, const char *name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

} // namespace

PresetsForm::PresetsForm(const QString &lutFolder, const QStringList &bodyparts, int toolMode,
                         Settings &settings, SettingsStore &store, Language &language,
                         MessageService &messages, QWidget *parent)
    : QDialog(parent), lut_(lutFolder), toolModeAtOpening_(toolMode), settings_(settings),
      store_(store), language_(language), messages_(messages) {
  setObjectName(kWindowName);
  setModal(false);
  setAttribute(Qt::WA_DeleteOnClose);
  buildControls();

  runLoggedAndGoOn(kWhereLoad, [&] {
    restoreWindowGeometry();
    cmbBodypart_->addItems(bodyparts);
    fillTexts();
    // bodypartSelection turns the stored index into a list position; a negative result leaves the
    // fields at their starting values.
    const int selected = bodypartSelection(settings_.BodypartIndex, cmbBodypart_->count());
    if (selected >= 0) {
      const QSignalBlocker quiet(cmbBodypart_);
      cmbBodypart_->setCurrentIndex(selected);
      loadBodypart(selected);
    }
  });
  // The connection is made only after the load block, so the initial selection is loaded once, by
  // the explicit call, and not again by the signal.
  connect(cmbBodypart_, &QComboBox::currentIndexChanged, this, &PresetsForm::loadBodypart);
}

void PresetsForm::buildControls() {
  auto *grid = new QGridLayout;
  // Row i holds label i and field i, so kLabels and the fields array below must list the rows in
  // the same order. Each label becomes the buddy of the field in its row.
  QLabel *labels[std::size(kLabels)];
  for (std::size_t i = 0; i < std::size(kLabels); ++i) {
    labels[i] = named(new QLabel(this), kLabels[i].name);
    grid->addWidget(labels[i], int(i), 0);
  }

  cmbBodypart_ = named(new QComboBox(this), "cmbBodypart");
  cmbBodypart_->setEditable(true); // a new name creates a body part on saving
  cmbBodypart_->setInsertPolicy(QComboBox::NoInsert);

  // Offsets are whole window units; the validator only guards typing, texts read
  // from a preset file are shown as they are.
  const auto *offset =
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[+-]?[0-9]{0,9}")), this);
  txtwindoww_ = named(new QLineEdit(this), "txtwindoww");
  txtwindowl_ = named(new QLineEdit(this), "txtwindowl");
  // The pattern accepts at most nine digits, so any typed text fits a qint32 (999999999 <
  // 2147483647). An empty field or a lone sign also passes, and the preset reading counts it as 0.
  txtwindoww_->setValidator(offset);
  txtwindowl_->setValidator(offset);

  sldEnhance_ = named(new QSlider(Qt::Horizontal, this), "sldEnhance");
  sldEnhance_->setRange(0, 50); // tenths: strength 0.0 to 5.0
  sldLength_ = named(new QSlider(Qt::Horizontal, this), "sldLength");
  // Length starts at 1, so the 0 of an empty preset record is shown as 1 by the slider's clamping,
  // and a save then writes 1.
  sldLength_->setRange(1, 50);
  for (QSlider *s : {sldEnhance_, sldLength_}) {
    s->setTickPosition(QSlider::TicksBelow);
    s->setTickInterval(5);
    s->setPageStep(5);
  }

  cboRot_ = named(new QComboBox(this), "cboRot");
  cboFlip_ = named(new QComboBox(this), "cboFlip");
  cboAutoFilter_ = named(new QComboBox(this), "cboAutoFilter");

  QWidget *fields[] = {cmbBodypart_, txtwindoww_, txtwindowl_, sldEnhance_,
                       sldLength_,   cboRot_,     cboFlip_,    cboAutoFilter_};
  for (std::size_t i = 0; i < std::size(fields); ++i) {
    grid->addWidget(fields[i], int(i), 1);
    labels[i]->setBuddy(fields[i]);
  }
  grid->setColumnStretch(1, 1);

  auto *buttons = new QVBoxLayout;
  for (const ButtonDef &def : kButtons) {
    auto *button = named(new QPushButton(this), def.name);
    // Enter in a field must not press Save or Delete LUT.
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setVisible(def.shown);
    if (def.shown)
      buttons->addWidget(button);
    // The stretch after cmdClose pushes cmdExit to the bottom of the button column.
    if (button->objectName() == QLatin1String("cmdClose"))
      buttons->addStretch(1);
  }
  // Kept as a member because cmdSave_Click disables and re-enables it.
  cmdSave_ = findChild<QPushButton *>(QStringLiteral("cmdSave"));
  auto button = [this](const char *name) {
    return findChild<QPushButton *>(QString::fromLatin1(name));
  };
  connect(cmdSave_, &QPushButton::clicked, this, &PresetsForm::cmdSave_Click);
  connect(button("cmdDelete"), &QPushButton::clicked, this, &PresetsForm::cmdDelete_Click);
  connect(button("cmdBodyROI"), &QPushButton::clicked, this, &PresetsForm::cmdBodyROI_Click);
  connect(button("cmdDeleteROI"), &QPushButton::clicked, this, &PresetsForm::cmdDeleteROI_Click);
  connect(button("cmdROI"), &QPushButton::clicked, this, &PresetsForm::cmdROI_Click);
  connect(button("cmdClose"), &QPushButton::clicked, this, &QWidget::close);
  connect(button("cmdExit"), &QPushButton::clicked, this, &QWidget::close);

  auto *layout = new QHBoxLayout(this);
  layout->addLayout(grid, 1);
  layout->addLayout(buttons);
  // The starting size is at least 460×300; restoreWindowGeometry either replaces it or centres it.
  resize(sizeHint().expandedTo(QSize(460, 300)));
}

void PresetsForm::fillTexts() {
  // The language database is closed again only when it was closed before, so a caller holding it
  // open keeps it open. The scope guard also closes it when a lookup throws.
  const bool wasOpen = language_.isOpen();
  language_.OpenLanguageDb();
  const auto closeAfter = qScopeGuard([&] {
    if (!wasOpen)
      language_.CloseLanguageDb();
  });

  setWindowTitle(language_.ComponentText(QStringLiteral("PresetsForm.Caption")));
  for (const ButtonDef &def : kButtons) {
    if (auto *b = findChild<QPushButton *>(QString::fromLatin1(def.name)))
      b->setText(language_.ComponentText(QString::fromLatin1(def.key)));
  }
  for (const LabelDef &def : kLabels) {
    if (auto *l = findChild<QLabel *>(QString::fromLatin1(def.name)))
      l->setText(language_.TitleText(QString::fromLatin1(def.key)));
  }

  // The lists are cleared first, so a second call does not append duplicates. The entry order is
  // the position saved to the preset file.
  cboRot_->clear();
  cboRot_->addItems({language_.TitleText(QStringLiteral("none")), QStringLiteral(u"90\u00B0"),
                     QStringLiteral(u"180\u00B0"), QStringLiteral(u"270\u00B0")});
  cboFlip_->clear();
  for (const char *key : {"none", "horizontal", "vertical", "hor / ver"})
    cboFlip_->addItem(language_.TitleText(QString::fromLatin1(key)));
  cboAutoFilter_->clear();
  // Off, then the enhancement levels by the names they have everywhere else.
  cboAutoFilter_->addItem(language_.ComponentText(QStringLiteral("cboAutoFilter.0")));
  // Position 0 is off and position n+1 is enhancement level n.
  for (int level = 0; level < enhance::kLevelCount; ++level)
    cboAutoFilter_->addItem(enhance::levelName(language_, level));
  for (QComboBox *list : {cboRot_, cboFlip_, cboAutoFilter_})
    list->setCurrentIndex(0);
}

void PresetsForm::restoreWindowGeometry() {
  const WindowGeometry g = GetWindowSettings(store_, kWindowName);
  const double dpi = logicalDpiX() > 0 ? logicalDpiX() : 96;
  // Without usable stored geometry the dialog is centred at its current size. For example, 460×300
  // on a 1920×1080 screen at the origin moves to (730, 390).
  if (g.usable()) {
    resize(twips::toPixels(g.width, dpi), twips::toPixels(g.height, dpi));
    move(twips::toPixels(g.left, dpi), twips::toPixels(g.top, dpi));
    return;
  }
  if (const QScreen *s = screen()) {
    const QRect area = s->geometry();
    move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
  }
}

void PresetsForm::storeWindowGeometry() {
  const double dpi = logicalDpiX() > 0 ? logicalDpiX() : 96;
  // Pixels are converted to twips and rounded to whole numbers, the unit that
  // restoreWindowGeometry reads back.
  auto tw = [dpi](int pixels) { return qint32(std::lround(twips::fromPixels(pixels, dpi))); };
  SaveWindowSettings(store_, kWindowName, tw(pos().x()), tw(pos().y()), tw(width()), tw(height()));
}

QString PresetsForm::bodypartName() const {
  return cmbBodypart_->currentText().trimmed();
}

void PresetsForm::loadBodypart(int index) {
  if (index < 0 || index >= cmbBodypart_->count())
    return;
  // The index is remembered even when the body part turns out to have no preset, so the next
  // opening selects it again.
  settings_.BodypartIndex = index;
  store_.setValue(kAppDorivel, QStringLiteral("Default"), QStringLiteral("BodypartIndex"),
                  QString::number(index));

  QString name = cmbBodypart_->itemText(index);
  // A name without a folder shows Default's preset while the list still names the selected body
  // part. Save then writes these values under the selected name and creates its folder.
  if (!isBodypartName(name) || !QFileInfo(bodypartFolder(lut_, name)).isDir()) {
    messages_.show(MessageIcon::Information, language_.message(MessageId::NoPresetsForBodyPart));
    name = kFallback;
  }
  // This check also runs on the fallback name, so a name without a folder combined with a missing
  // Default preset shows the message twice.
  if (!QFileInfo(presetFilePath(lut_, name)).isFile()) {
    messages_.show(MessageIcon::Information, language_.message(MessageId::NoPresetsForBodyPart));
    // Neutral values rather than those of the previous body part, which a save
    // would otherwise copy into this one unnoticed.
    showPreset(BodypartPreset{});
    return;
  }
  showPreset(readPreset(lut_, name, kWhereSelect));
}

void PresetsForm::showPreset(const BodypartPreset &preset) {
  txtwindoww_->setText(preset.widthText);
  txtwindowl_->setText(preset.levelText);
  sldEnhance_->setValue(preset.edgeEnhancement);
  sldLength_->setValue(preset.edgeLength);
  // A value outside the list leaves no selection (index -1), which values() saves as position 0.
  cboRot_->setCurrentIndex(preset.rotation);
  cboFlip_->setCurrentIndex(preset.flip);
  cboAutoFilter_->setCurrentIndex(preset.autoFilter);
}

PresetValues PresetsForm::values() const {
  PresetValues v;
  v.widthText = txtwindoww_->text();
  v.levelText = txtwindowl_->text();
  v.edgeEnhancement = sldEnhance_->value();
  v.edgeLength = sldLength_->value();
  // std::max turns the -1 of a list without selection into position 0, so writePreset never
  // receives a negative position.
  v.rotationPosition = std::max(0, cboRot_->currentIndex());
  v.flipPosition = std::max(0, cboFlip_->currentIndex());
  v.autoFilterPosition = std::max(0, cboAutoFilter_->currentIndex());
  return v;
}

void PresetsForm::cmdSave_Click() {
  // Save stays disabled while writing, so a second click cannot start a second write. The guard
  // re-enables it on every way out, including the failure return.
  cmdSave_->setEnabled(false);
  const auto enableAgain = qScopeGuard([this] { cmdSave_->setEnabled(true); });

  // The typed text, trimmed, is the target: a name typed into the editable list that is not yet an
  // entry becomes a new body part.
  const QString name = bodypartName();
  try {
    writePreset(lut_, name, values());
  } catch (const Failure &failure) {
    log::LogError(failure.number(), failure.description(), kWhereSave);
    messages_.show(MessageIcon::Critical,
                   language_.message(MessageId::PresetsNotSaved).arg(name, failure.description()));
    return;
  }
  emit presetSaved();
  // The match is exact and case-sensitive, so a name that differs only in case counts as new and
  // is added.
  if (cmbBodypart_->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0)
    return;
  // A new body part: offered in both lists now and, through the list file, at the
  // next start too.
  runLoggedAndGoOn(kWhereSave, [&] { addBodypartName(lut_, name); });
  cmbBodypart_->addItem(name);
  emit bodypartAdded(name);
}

void PresetsForm::cmdDelete_Click() {
  const QString name = bodypartName();
  if (name.isEmpty())
    return;
  // A deleted preset folder cannot be brought back: Enter keeps it.
  if (messages_.show(MessageIcon::Question,
                     language_.message(MessageId::DeleteBodyPartPresetsQuestion).arg(name),
                     MessageButtons::YesNoDefaultNo) != MessageAnswer::Yes)
    return;
  // The thrown failure carries the folder path. The signal and the removal from the list happen
  // only after the folder is really gone.
  runLoggedAndGoOn(kWhereDelete, [&] {
    if (!quendril::deleteBodypart(lut_, name))
      throw Failure(
          kErrPathAccess,
          QStringLiteral("Cannot delete the body part folder %1").arg(bodypartFolder(lut_, name)));
    emit bodypartRemoved(name);
    const int index = cmbBodypart_->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // Removing the selected entry moves the selection, and the connected selection signal then
    // loads the preset of the entry now shown.
    if (index >= 0)
      cmbBodypart_->removeItem(index);
  });
}

void PresetsForm::cmdBodyROI_Click() {
  // The rectangle itself arrives later, through storeRegion, once it has been drawn with this
  // tool.
  emit toolModeRequested(kToolBodyRoi);
}

void PresetsForm::cmdDeleteROI_Click() {
  const QString name = bodypartName();
  // A failure is only logged, with no message to the operator. Because deleteBodyRegion succeeds
  // when no region was stored, a missing file logs nothing.
  if (!quendril::deleteBodyRegion(lut_, name))
    log::LogError(kErrPathAccess,
                  QStringLiteral("Cannot delete %1").arg(bodyRegionFilePath(lut_, name)),
                  kWhereRegion);
}

void PresetsForm::cmdROI_Click() {
  emit toolModeRequested(kToolPresetRoi);
}

void PresetsForm::storeRegion(const QRect &region) {
  const QString name = bodypartName();
  // Writing needs an existing body-part folder, so a region for a body part that was never saved
  // fails here and is only logged.
  if (!writeBodyRegion(lut_, name, region))
    log::LogError(kErrPathAccess,
                  QStringLiteral("Cannot store the region of body part \"%1\"").arg(name),
                  kWhereRegion);
}

void PresetsForm::finish() {
  // The flag stores the geometry and hands the tool mode back once, however many close events
  // arrive.
  if (finished_)
    return;
  finished_ = true;
  storeWindowGeometry();
  emit toolModeRestored(toolModeAtOpening_);
}

void PresetsForm::closeEvent(QCloseEvent *event) {
  finish();
  event->accept();
}

void PresetsForm::reject() {
  // Going through close() makes Escape run closeEvent, and with it finish().
  close(); // Escape closes like the close box
}

} // namespace quendril
