#pragma once
// The adjustable settings of an image source (scanner or detector driver), as a form
// can show them: each option with its type, unit and allowed values. The scanner
// options dialog is built from this description alone, so it works for any device.
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace quendril {

struct ScannerOption {
  enum class Type { Bool, Int, Fixed, String, Button, Group };
  enum class Constraint { None, Range, WordList, StringList };

  int index = 0; ///< position in the device's option list
  QString name;  ///< the device's key ("resolution", "mode"); empty for groups
  QString title; ///< caption as the device gives it
  QString description;
  Type type = Type::Int;
  QString unit;  ///< "dpi", "mm", "%", ... or empty
  int count = 1; ///< number of values (1 for a single value; more for tables)
  bool active = true;
  bool settable = true; ///< the program may change it (not a hardware switch)
  bool advanced = false;
  Constraint constraint = Constraint::None;
  double min = 0, max = 0, quant = 0; ///< Range
  QList<double> words;                ///< WordList
  QStringList strings;                ///< StringList

  /// A single value a form can edit.
  bool editable() const {
    return active && settable && count == 1 && type != Type::Group && type != Type::Button;
  }
};

class ScannerOptions {
public:
  struct SetResult {
    bool ok = false;
    bool reloadOptions = false; ///< other options changed (shown, hidden, limits)
    bool inexact = false;       ///< the device stored a nearby value instead
    QString error;
  };

  virtual ~ScannerOptions() = default;
  /// Vendor and model, for the dialog's caption.
  virtual QString deviceTitle() const = 0;
  /// Every option in the device's order (groups included).
  virtual QList<ScannerOption> describe() = 0;
  /// Bool as bool, Int as int, Fixed as double, String as QString; invalid when unreadable.
  virtual QVariant value(int index) = 0;
  /// Sets a value (same types as `value`); a Button is pressed with any value.
  virtual SetResult setValue(int index, const QVariant &value) = 0;
};

} // namespace quendril
