/*
 * A modal dialog for adding or editing a printer entry (name, address, port, AE title, film size,
 * bit depth, magnification). The constructor builds and names the widgets, fills them from
 * `selected` in Edit mode, and sets their texts from the language database. Pressing OK runs
 * `cmdOK_Click`, which checks the fields in a fixed order, marks offending fields red, writes the
 * entry through `settings_`, and only then copies it into `record_` and accepts. Typing in a field
 * turns it white again.
 */
#include "dicomnet/EditPrinterForm.h"

#include "lang/Language.h"
#include "lang/MessageService.h"
#include "log/Failure.h"
#include "log/Log.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScopeGuard>
#include <QVBoxLayout>

namespace quendril {
namespace {

const QString kWhereOk = QStringLiteral("EditPrinterForm cmdOK_Click");

// Sets the object name and returns the same pointer with its own type, so a widget can be created,
// named and stored in one expression.
template <typename T> T *named(T *widget, const char *name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

// Every list starts on its first entry, so a list stays on entry 0 unless `selectText` finds a
// match.
QComboBox *fixedList(QWidget *parent, const char *name, const QStringList &entries) {
  auto *list = named(new QComboBox(parent), name);
  list->setEditable(false); // the lists take no typing
  list->addItems(entries);
  list->setCurrentIndex(0);
  return list;
}

// Matches the whole text exactly; text that is not in the list leaves the current selection
// unchanged.
void selectText(QComboBox *list, const QString &text) {
  const int i = list->findText(text, Qt::MatchExactly);
  if (i >= 0)
    list->setCurrentIndex(i);
}

} // namespace

// White 16777215 and red 255 of the old colour values (0xBBGGRR).
const QColor EditPrinterForm::kWhite = QColor(255, 255, 255);
const QColor EditPrinterForm::kRed = QColor(255, 0, 0);

EditPrinterForm::EditPrinterForm(Mode mode, PrinterEntry &record, const PrinterRow &selected,
                                 const QStringList &otherNames, PrinterSettings &settings,
                                 Language &language, MessageService &messages, QWidget *parent)
    : QDialog(parent), record_(record), otherNames_(otherNames), settings_(settings),
      language_(language), messages_(messages) {
  setObjectName(QStringLiteral("EditPrinterForm"));
  setModal(true);
  // The name stays empty unless a save succeeds, because `cmdOK_Click` assigns `record_` only at
  // its end, and always with a non-empty name.
  record_.name.clear();

  txtName = named(new QLineEdit(this), "txtName");
  txtIP = named(new QLineEdit(this), "txtIP");
  txtPort = named(new QLineEdit(this), "txtPort");
  txtAET = named(new QLineEdit(this), "txtAET");
  // Address and port: digits and full stops only, typed or pasted (backspace, tab and
  // the cursor keys keep working).
  const QRegularExpression digitsAndStops(QStringLiteral("[0-9.]*"));
  // The validator is parented to its field, so it is deleted with the field.
  txtIP->setValidator(new QRegularExpressionValidator(digitsAndStops, txtIP));
  txtPort->setValidator(new QRegularExpressionValidator(digitsAndStops, txtPort));
  txtAET->setMaxLength(16);
  // The lists hold texts, but the entry stores the selected index, so each list's order must match
  // the values the settings expect.
  cboFilmSize = fixedList(this, "cboFilmSize", printers::filmSizeTexts());
  cboBit = fixedList(this, "cboBit", printers::bitTexts());
  cboMagnification = fixedList(this, "cboMagnification", printers::magnificationTexts());
  cmdOK = named(new QPushButton(this), "cmdOK");
  cmdCancel = named(new QPushButton(this), "cmdCancel");
  cmdOK->setDefault(true);

  auto *form = new QFormLayout;
  const std::pair<const char *, QWidget *> rows[] = {{"lblName", txtName},
                                                     {"lblIP", txtIP},
                                                     {"lblPort", txtPort},
                                                     {"lblAET", txtAET},
                                                     {"lblFilmSize", cboFilmSize},
                                                     {"lblBit", cboBit},
                                                     {"lblMagnification", cboMagnification}};
  for (const auto &[label, field] : rows)
    form->addRow(named(new QLabel(this), label), field);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cmdOK);
  buttons->addWidget(cmdCancel);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(buttons);

  // Each field starts white. Any change, including the `setText` calls of Edit mode, paints it
  // white again, which clears a red mark as soon as the operator edits that field.
  for (QLineEdit *field : {txtName, txtIP, txtPort, txtAET}) {
    QPalette p = field->palette();
    p.setColor(QPalette::Base, kWhite);
    field->setPalette(p);
    connect(field, &QLineEdit::textChanged, this, [field] {
      QPalette p = field->palette();
      p.setColor(QPalette::Base, kWhite);
      field->setPalette(p);
    });
  }
  if (mode == Mode::Edit) {
    txtName->setText(selected.name);
    txtIP->setText(selected.ip);
    txtPort->setText(selected.port);
    txtAET->setText(selected.aet);
    // Film size, bit depth and magnification are found by their text here, while `cmdOK_Click`
    // saves them as indices.
    selectText(cboFilmSize, selected.filmSize);
    selectText(cboBit, selected.bit);
    selectText(cboMagnification, selected.magnification);
  }
  fillTexts();
  connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
  connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Opens the language database only if it is not already open, and the guard closes it on every
// exit only in that case, leaving an open database to its owner.
void EditPrinterForm::fillTexts() {
  const bool wasOpen = language_.isOpen();
  language_.OpenLanguageDb();
  const auto closeAfter = qScopeGuard([&] {
    if (!wasOpen)
      language_.CloseLanguageDb();
  });
  setWindowTitle(language_.ComponentText(QStringLiteral("EditPrinterForm.Caption")));
  cmdOK->setText(language_.ComponentText(QStringLiteral("EditPrinterForm.cmdOK")));
  cmdCancel->setText(language_.ComponentText(QStringLiteral("EditPrinterForm.cmdCancel")));
  // The label's text is looked up by its object name (such as "lblName"), so renaming a label in
  // the constructor changes which text it gets.
  for (QLabel *label : findChildren<QLabel *>())
    label->setText(language_.TitleText(label->objectName()));
}

void EditPrinterForm::markRed(QLineEdit *field) {
  QPalette p = field->palette();
  p.setColor(QPalette::Base, kRed);
  field->setPalette(p);
}

// Returns true only when the entry was written and the dialog accepted. Every refusal shows a
// message and leaves the dialog open.
bool EditPrinterForm::cmdOK_Click() {
  PrinterEntry entry;
  entry.name = txtName->text().trimmed();
  entry.ip = txtIP->text().trimmed();
  entry.port = txtPort->text().trimmed();
  entry.aet = txtAET->text().trimmed();
  entry.filmSize = cboFilmSize->currentIndex();
  entry.bit = cboBit->currentIndex();
  entry.magnification = cboMagnification->currentIndex();

  bool empty = false;
  // All empty fields are marked before the single warning, so the operator sees every gap at once.
  // A field holding only spaces counts as empty, because values are trimmed.
  for (const auto &[field, value] :
       {std::pair{txtName, entry.name}, std::pair{txtIP, entry.ip}, std::pair{txtPort, entry.port},
        std::pair{txtAET, entry.aet}}) {
    if (value.isEmpty()) {
      markRed(field);
      empty = true;
    }
  }
  if (empty) {
    messages_.show(MessageIcon::Warning, language_.message(MessageId::PrinterFieldsEmpty));
    return false;
  }
  // The printer list keeps the names joined by ";": a name holding one would come
  // back as two printers.
  if (entry.name.contains(QLatin1Char(';'))) {
    markRed(txtName);
    messages_.show(MessageIcon::Warning, language_.message(MessageId::PrinterNameHasSemicolon));
    return false;
  }
  // One entry per name: a second printer of the same name would overwrite the first.
  for (const QString &other : otherNames_) {
    // The comparison ignores case: "Film1" is refused when "FILM1" is already listed.
    if (other.compare(entry.name, Qt::CaseInsensitive) == 0) {
      markRed(txtName);
      messages_.show(MessageIcon::Warning,
                     language_.message(MessageId::PrinterNameTaken).arg(entry.name));
      return false;
    }
  }
  // A failed write is logged and shown, and `record_` keeps its empty name, so nothing counts as
  // saved.
  if (!settings_.write(entry)) {
    const QString why = QStringLiteral("The entry of printer %1 cannot be written").arg(entry.name);
    log::LogError(kErrFileSystem, why, kWhereOk);
    messages_.show(MessageIcon::Critical, language_.message(MessageId::SettingsNotSaved).arg(why));
    return false;
  }
  record_ = entry;
  accept();
  return true;
}

} // namespace quendril
