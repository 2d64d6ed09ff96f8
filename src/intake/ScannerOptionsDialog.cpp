/*
 * Builds the option form from the device's option list and keeps it in step with the device. The
 * constructor places `form_` inside a scroll area above the OK and Cancel buttons, then calls
 * `rebuild`. `rebuild` empties `formLayout_` and asks `fieldFor` for one widget per shown option,
 * opening a new group box after each group option. Every field's signal calls `apply`, which sends
 * the value to `options_` at once. When the device refuses a value, rounds it or reloads its
 * options, `apply` schedules a single deferred `rebuild`, so the form shows what the device now
 * holds.
 */
#include "intake/ScannerOptionsDialog.h"

#include "lang/Language.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <climits>
#include <cmath>

namespace quendril {

namespace {

// The title, or the name when the title is empty, followed by the unit in parentheses, e.g.
// "Resolution (dpi)".
QString caption(const ScannerOption &o) {
  QString text = o.title.isEmpty() ? o.name : o.title;
  if (!o.unit.isEmpty())
    text += QStringLiteral(" (") + o.unit + QLatin1Char(')');
  return text;
}

// Fixed values show at most six significant digits; integer values are rounded to the nearest
// whole number first, so 2.5 shows as "3".
QString numberText(const ScannerOption &o, double v) {
  return o.type == ScannerOption::Type::Fixed ? QString::number(v, 'g', 6)
                                              : QString::number(qint64(std::llround(v)));
}

// Decimal places that show a fixed-point step exactly enough (at least one).
int decimalsFor(double quant) {
  // A zero or negative step gets two places; the negated test also sends NaN here.
  if (!(quant > 0))
    return 2;
  int d = 0;
  // This raises d until quant times 10^d is within 1e-6 of a whole number, stopping at four: 0.5
  // gives 1, 0.25 gives 2, and 1/3 reaches the cap of 4.
  while (d < 4 &&
         std::abs(quant * std::pow(10.0, d) - std::round(quant * std::pow(10.0, d))) > 1e-6)
    ++d;
  // A whole-number step ends at d = 0 and is raised to one place.
  return std::max(1, d);
}

} // namespace

ScannerOptionsDialog::ScannerOptionsDialog(ScannerOptions &options, Language *language,
                                           QWidget *parent)
    : QDialog(parent), options_(options) {
  setObjectName(QStringLiteral("ScannerOptionsForm"));
  setWindowTitle(options.deviceTitle());
  setModal(true);

  auto *outer = new QVBoxLayout(this);
  auto *scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  form_ = new QWidget(scroll);
  formLayout_ = new QVBoxLayout(form_);
  scroll->setWidget(form_);
  outer->addWidget(scroll);

  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("cmdOK"));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cmdCancel"));
  if (language) {
    const QString ok = language->ComponentText(QStringLiteral("OptionForm.cmdOK"));
    const QString cancel = language->ComponentText(QStringLiteral("OptionForm.cmdCancel"));
    if (!ok.isEmpty())
      buttons->button(QDialogButtonBox::Ok)->setText(ok);
    if (!cancel.isEmpty())
      buttons->button(QDialogButtonBox::Cancel)->setText(cancel);
  }
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  outer->addWidget(buttons);

  rebuild();
  resize(480, 560);
}

void ScannerOptionsDialog::rebuild() {
  rebuildPending_ = false;
  // Deleting each old group box also deletes its fields and disconnects their signals.
  while (QLayoutItem *item = formLayout_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  // Options come in the device's order; a group option starts a new box for the
  // fields after it.
  QFormLayout *fields = nullptr;
  QString groupTitle;
  for (const ScannerOption &o : options_.describe()) {
    if (o.type == ScannerOption::Type::Group) {
      fields = nullptr;
      groupTitle = o.title;
      continue;
    }
    // Inactive options and options holding more than one value get no field.
    if (!o.active || o.count != 1)
      continue;
    QWidget *field = fieldFor(o);
    if (!field)
      continue;
    // The box is made only when its first field arrives, so a group with nothing to show leaves no
    // empty box; fields before any group option go into an untitled box.
    if (!fields) {
      auto *group = new QGroupBox(groupTitle, form_);
      fields = new QFormLayout(group);
      formLayout_->addWidget(group);
    }
    field->setObjectName(o.name);
    field->setToolTip(o.description);
    // Options that cannot be set still show their value, greyed out.
    field->setEnabled(o.settable);
    // A button carries its own caption, so its row has no label.
    if (o.type == ScannerOption::Type::Button)
      fields->addRow(QString(), field);
    else
      fields->addRow(caption(o), field);
  }
  // The stretch keeps the boxes at the top when the scroll area is taller than the form.
  formLayout_->addStretch(1);
}

QWidget *ScannerOptionsDialog::fieldFor(const ScannerOption &o) {
  // The value is read once here; a field changes afterwards only through a later `rebuild`.
  const QVariant current = options_.value(o.index);
  switch (o.type) {
  case ScannerOption::Type::Bool: {
    auto *box = new QCheckBox;
    box->setChecked(current.toBool());
    // The option is captured by value, so the lambda does not depend on the list `describe()`
    // returned.
    connect(box, &QCheckBox::toggled, this, [this, o](bool on) { apply(o, on); });
    return box;
  }
  case ScannerOption::Type::Button: {
    auto *button = new QPushButton(caption(o));
    connect(button, &QPushButton::clicked, this, [this, o] { apply(o, true); });
    return button;
  }
  case ScannerOption::Type::String:
    if (o.constraint == ScannerOption::Constraint::StringList) {
      auto *list = new QComboBox;
      list->addItems(o.strings);
      // A current value missing from the list gives index -1, leaving nothing selected.
      list->setCurrentIndex(o.strings.indexOf(current.toString()));
      // `activated` fires only on a user's choice, not on `setCurrentIndex` above, so building the
      // field sends nothing to the device.
      connect(list, &QComboBox::activated, this,
              [this, o, list](int i) { apply(o, list->itemText(i)); });
      return list;
    } else {
      auto *edit = new QLineEdit(current.toString());
      // The text is sent once, on Enter or loss of focus, not for each keystroke.
      connect(edit, &QLineEdit::editingFinished, this, [this, o, edit] { apply(o, edit->text()); });
      return edit;
    }
  case ScannerOption::Type::Int:
  case ScannerOption::Type::Fixed:
    if (o.constraint == ScannerOption::Constraint::WordList) {
      auto *list = new QComboBox;
      for (double w : o.words)
        list->addItem(numberText(o, w), w);
      // `findData` compares the stored doubles exactly, so a device value that matches no listed
      // word leaves nothing selected.
      list->setCurrentIndex(list->findData(current.toDouble()));
      connect(list, &QComboBox::activated, this,
              [this, o, list](int i) { apply(o, list->itemData(i)); });
      return list;
    }
    if (o.type == ScannerOption::Type::Int) {
      auto *spin = new QSpinBox;
      if (o.constraint == ScannerOption::Constraint::Range) {
        spin->setRange(int(o.min), int(o.max));
        // A step below 1, zero included, still moves by 1.
        spin->setSingleStep(std::max(1, int(o.quant)));
      } else {
        spin->setRange(INT_MIN, INT_MAX);
      }
      // The value is set before the connection below, so showing it does not send it back to the
      // device.
      spin->setValue(current.toInt());
      // With tracking off, typed digits are sent only when editing ends, not for each digit.
      spin->setKeyboardTracking(false);
      connect(spin, &QSpinBox::valueChanged, this, [this, o](int v) { apply(o, v); });
      return spin;
    } else {
      auto *spin = new QDoubleSpinBox;
      if (o.constraint == ScannerOption::Constraint::Range) {
        spin->setDecimals(decimalsFor(o.quant));
        spin->setRange(o.min, o.max);
        if (o.quant > 0)
          spin->setSingleStep(o.quant);
      } else {
        spin->setDecimals(decimalsFor(0));
        // With no range from the device, two decimal places are used (`decimalsFor(0)`).
        spin->setRange(-32768.0, 32767.9999);
      }
      spin->setValue(current.toDouble());
      spin->setKeyboardTracking(false);
      connect(spin, &QDoubleSpinBox::valueChanged, this, [this, o](double v) { apply(o, v); });
      return spin;
    }
  case ScannerOption::Type::Group:
    // Group options are handled in `rebuild`; the null return below makes `rebuild` skip them.
    break;
  }
  return nullptr;
}

void ScannerOptionsDialog::apply(const ScannerOption &option, const QVariant &value) {
  const ScannerOptions::SetResult r = options_.setValue(option.index, value);
  // Show what the device holds now: its own rounding, a refused value, or other
  // options that came or went with this one. The field that sent the change is still
  // on the stack, so the form is rebuilt once control returns to the event loop.
  if (!r.ok || r.inexact || r.reloadOptions) {
    // Several changes before the event loop runs lead to a single rebuild; `rebuild` clears the
    // flag.
    if (!rebuildPending_) {
      rebuildPending_ = true;
      QTimer::singleShot(0, this, &ScannerOptionsDialog::rebuild);
    }
  }
}

} // namespace quendril
