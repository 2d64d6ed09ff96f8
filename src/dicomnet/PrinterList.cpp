/*
 * Keeps the printer configuration in the settings store and the options dialog's printer rows in
 * step. The printers namespace holds the choice lists and turns stored indices and shown texts
 * into the terms sent to a printer. PrinterSettings reads and writes KeyNames, LastUsed and each
 * printer's section. PrinterList builds rows from them and, for add, edit, rename and delete,
 * updates the rows, the old sections and KeyNames, logging failures instead of passing them on.
 */
#include "dicomnet/PrinterList.h"

#include "config/Settings.h"
#include "config/SettingsStore.h"
#include "log/Failure.h"
#include "log/Log.h"

namespace quendril {
namespace printers {

const QStringList &filmSizeTexts() {
  static const QStringList texts = {QStringLiteral("8IN x 10IN"), QStringLiteral("10IN x 14IN"),
                                    QStringLiteral("14IN x 17IN"), QStringLiteral("Paper A3/A4")};
  return texts;
}

const QStringList &bitTexts() {
  static const QStringList texts = {QStringLiteral("8"), QStringLiteral("10"),
                                    QStringLiteral("12")};
  return texts;
}

const QStringList &magnificationTexts() {
  static const QStringList texts = {QStringLiteral("NONE"), QStringLiteral("CUBIC"),
                                    QStringLiteral("LINEAR")};
  return texts;
}

// Index 7 in the four film sizes gives "8IN x 10IN", and an empty list gives an empty text.
QString listText(const QStringList &list, int index) {
  return index >= 0 && index < list.size() ? list.at(index) : list.value(0);
}

// For example, "10IN x 14IN" becomes "10INX14IN".
QString filmSizeId(const QString &text) {
  if (text == QLatin1String("Paper A3/A4"))
    return text.toUpper();
  QString id = text;
  id.remove(QLatin1Char(' '));
  return id.toUpper();
}

QString magnificationType(const QString &text) {
  const QString term = text.trimmed().toUpper();
  // "linear" becomes "BILINEAR"; any other text is only trimmed and put in capitals.
  return term == QLatin1String("LINEAR") ? QStringLiteral("BILINEAR") : term;
}

} // namespace printers

namespace {

const QString kSection = QStringLiteral("Printers");

// A missing key reads as "0", and a value that is not a whole number also gives 0. A negative
// number passes through for listText to catch.
int indexValue(const SettingsStore &store, const QString &section, const QString &key) {
  bool ok = false;
  const int v = store.value(kAppPrinters, section, key, QStringLiteral("0")).trimmed().toInt(&ok);
  return ok ? v : 0;
}

} // namespace

QStringList PrinterSettings::keyNames() const {
  const QString text = store_.value(kAppDorivel, kSection, QStringLiteral("KeyNames"));
  // A stray ";" (hand-edited, or left by an old list) names no printer.
  return text.split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

bool PrinterSettings::setKeyNames(const QStringList &names) {
  return store_.setValue(kAppDorivel, kSection, QStringLiteral("KeyNames"),
                         names.join(QLatin1Char(';')));
}

QString PrinterSettings::lastUsed() const {
  return store_.value(kAppDorivel, kSection, QStringLiteral("LastUsed"));
}

bool PrinterSettings::setLastUsed(const QString &name) {
  return store_.setValue(kAppDorivel, kSection, QStringLiteral("LastUsed"), name);
}

PrinterEntry PrinterSettings::read(const QString &name) const {
  PrinterEntry e;
  e.name = name;
  e.ip = store_.value(kAppPrinters, name, QStringLiteral("IP"));
  e.port = store_.value(kAppPrinters, name, QStringLiteral("Port"));
  e.aet = store_.value(kAppPrinters, name, QStringLiteral("AET"));
  e.filmSize = indexValue(store_, name, QStringLiteral("FilmSize"));
  e.bit = indexValue(store_, name, QStringLiteral("Bit"));
  e.magnification = indexValue(store_, name, QStringLiteral("Magnification"));
  return e;
}

bool PrinterSettings::write(const PrinterEntry &e) {
  // All six keys go to the store in one setValues call, with the indices written as decimal
  // numbers.
  return store_.setValues(kAppPrinters, e.name,
                          {{QStringLiteral("IP"), e.ip},
                           {QStringLiteral("Port"), e.port},
                           {QStringLiteral("AET"), e.aet},
                           {QStringLiteral("FilmSize"), QString::number(e.filmSize)},
                           {QStringLiteral("Bit"), QString::number(e.bit)},
                           {QStringLiteral("Magnification"), QString::number(e.magnification)}});
}

bool PrinterSettings::remove(const QString &name) {
  // An empty key removes the whole group of the section.
  return store_.remove(kAppPrinters, name, QString());
}

PrinterRow PrinterSettings::row(const QString &name) const {
  const PrinterEntry e = read(name);
  return {e.name,
          e.ip,
          e.port,
          e.aet,
          printers::listText(printers::filmSizeTexts(), e.filmSize),
          printers::listText(printers::bitTexts(), e.bit),
          printers::listText(printers::magnificationTexts(), e.magnification)};
}

void PrinterList::load() {
  // Rows follow the order of KeyNames, one per name, with duplicate names included.
  rows_.clear();
  for (const QString &name : settings_.keyNames())
    rows_.append(settings_.row(name));
}

QStringList PrinterList::names() const {
  QStringList n;
  for (const PrinterRow &r : rows_)
    n << r.name;
  return n;
}

// Throws instead of returning false, so the failure reaches the caller's runLoggedAndGoOn wrapper
// and is logged there.
bool PrinterList::writeKeyNames() {
  if (settings_.setKeyNames(names()))
    return true;
  throw Failure(kErrFileSystem, QStringLiteral("The printer list (KeyNames) cannot be written"));
}

void PrinterList::UpdatePrinterList(int index, PrinterEntry &record, bool rewriteKeyNames) {
  // Any Failure thrown inside, including one from writeKeyNames, is logged under kWhereList and
  // does not reach the caller.
  runLoggedAndGoOn(printers::kWhereList, [&] {
    if (index < 0 || index >= rows_.size())
      throw Failure(kErrGeneral, QStringLiteral("No printer row %1").arg(index));
    // An empty record name, as after a cancelled editor or an already used record, leaves the row
    // as it is. KeyNames may still be rewritten.
    if (!record.name.isEmpty()) {
      const QString oldName = rows_[index].name;
      rows_[index] = {record.name,
                      record.ip,
                      record.port,
                      record.aet,
                      printers::listText(printers::filmSizeTexts(), record.filmSize),
                      printers::listText(printers::bitTexts(), record.bit),
                      printers::listText(printers::magnificationTexts(), record.magnification)};
      // Emptying the name marks the shared record as used, so a later cancel is not taken for a
      // fresh entry.
      record.name.clear();
      // A renamed printer leaves no entry behind under its old name (unless another
      // row still shows that name).
      if (!oldName.isEmpty() && oldName != rows_[index].name && !names().contains(oldName)) {
        if (!settings_.remove(oldName))
          log::LogError(
              kErrFileSystem,
              QStringLiteral("The old entry of printer %1 cannot be removed").arg(oldName),
              printers::kWhereList);
        // LastUsed follows the rename, so it does not name a section that was just removed.
        if (settings_.lastUsed() == oldName)
          settings_.setLastUsed(rows_[index].name);
      }
    }
    if (rewriteKeyNames)
      writeKeyNames();
  });
}

int PrinterList::appendRow() {
  rows_.append(PrinterRow{});
  return int(rows_.size()) - 1;
}

void PrinterList::dropEmptyRow(int index) {
  // Only an empty row is removed, so a row already filled by UpdatePrinterList is never dropped
  // here.
  if (index >= 0 && index < rows_.size() && rows_[index].name.isEmpty())
    rows_.removeAt(index);
}

void PrinterList::remove(int index) {
  runLoggedAndGoOn(printers::kWhereList, [&] {
    if (index < 0 || index >= rows_.size())
      return;
    const QString name = rows_[index].name;
    rows_.removeAt(index);
    // If another row still carries the name, its section stays and counts as removed. Otherwise
    // the store must remove the section.
    const bool removed = names().contains(name) || settings_.remove(name);
    // KeyNames is rewritten before the failure is thrown, so the stored list matches the rows even
    // when the section stays behind.
    writeKeyNames();
    if (!removed)
      throw Failure(kErrFileSystem,
                    QStringLiteral("The entry of printer %1 cannot be removed").arg(name));
  });
}

} // namespace quendril
