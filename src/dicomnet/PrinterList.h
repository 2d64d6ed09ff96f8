#pragma once
// The configured film printers: their entries in the settings store (application
// "Dorivel\Printers", one section per printer name), the list of names (`KeyNames`) and
// the printer chosen last (`LastUsed`) in section "Printers" of "Dorivel", and the rows
// of the options dialog's printer list.
#include <QList>
#include <QString>
#include <QStringList>

namespace quendril {

class SettingsStore;

/// One printer as the editor fills it: the three lists are kept as indices.
struct PrinterEntry {
  QString name, ip, port, aet;
  int filmSize = 0;
  int bit = 0;
  int magnification = 0;
};

/// One row of the printer list: the texts shown.
struct PrinterRow {
  QString name, ip, port, aet, filmSize, bit, magnification;
};

namespace printers {

/// "8IN x 10IN", "10IN x 14IN", "14IN x 17IN", "Paper A3/A4"
const QStringList &filmSizeTexts();
/// "8", "10", "12"
const QStringList &bitTexts();
/// "NONE", "CUBIC", "LINEAR"
const QStringList &magnificationTexts();

/// The text of a list entry; an index outside the list (a hand-edited store) gives the
/// first entry, as a missing key does.
QString listText(const QStringList &list, int index);

/// The Film Size ID sent for a film size text: the blanks removed and in capitals,
/// except "Paper A3/A4", which keeps its blank ("PAPER A3/A4").
QString filmSizeId(const QString &text);
/// The Magnification Type sent for the text shown. "LINEAR" is sent as the DICOM term
/// "BILINEAR": printers refuse a film box with a term they do not know.
QString magnificationType(const QString &text);

/// Where errors of the printer list are logged.
inline const QString kWhereList = QStringLiteral("OptionForm UpdatePrinterList");

} // namespace printers

/// The printers' keys in the settings store.
class PrinterSettings {
public:
  explicit PrinterSettings(SettingsStore &store) : store_(store) {}

  /// `KeyNames` split at ";" (empty when none; a text without ";" is one name; empty
  /// parts are no names).
  QStringList keyNames() const;
  bool setKeyNames(const QStringList &names);
  QString lastUsed() const;
  bool setLastUsed(const QString &name);

  /// The entry stored under `name`; missing or unreadable keys give their defaults.
  PrinterEntry read(const QString &name) const;
  /// Writes the six keys under the entry's name; false when the store cannot be written.
  bool write(const PrinterEntry &entry);
  /// Removes the printer's whole section.
  bool remove(const QString &name);

  /// The row texts of the printer stored under `name`.
  PrinterRow row(const QString &name) const;

private:
  SettingsStore &store_;
};

/// The rows of the printer list (`lvPrinter`) and what each command does to the store.
class PrinterList {
public:
  explicit PrinterList(PrinterSettings &settings) : settings_(settings) {}

  /// Loading: one row per name of `KeyNames`, filled from its entry.
  void load();
  const QList<PrinterRow> &rows() const { return rows_; }
  QStringList names() const;

  /// UpdatePrinterList: when the record's name is not empty, row `index` shows the
  /// record and the record's name is emptied; with `rewriteKeyNames`, `KeyNames` is
  /// written from the names of all rows in list order. Errors are logged.
  void UpdatePrinterList(int index, PrinterEntry &record, bool rewriteKeyNames);
  /// Appends an empty row for a printer being added; returns its index.
  int appendRow();
  /// Removes an empty row again (an add that was cancelled).
  void dropEmptyRow(int index);
  /// Delete: the printer's section leaves the store, the row the list, and `KeyNames`
  /// is rewritten.
  void remove(int index);

private:
  bool writeKeyNames();

  PrinterSettings &settings_;
  QList<PrinterRow> rows_;
};

} // namespace quendril
