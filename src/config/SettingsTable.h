#pragma once
// The keys of application Dorivel in the order LoadSettings reads them.
#include "config/Settings.h"

#include <functional>
#include <vector>

namespace quendril::settings_table {

enum class KeyType { Int16, Int32, Text, BoolText, Bool01, Single, TimeOut };

struct KeyDef {
  QString section;
  QString key;
  KeyType type;
  QString defaultText;
  bool load = true; ///< read by LoadSettings
  bool save = true; ///< written by SaveSettings
  /// The variable: int* (Int16, Int32, TimeOut), QString*, bool* or float*.
  std::function<void *(Settings &)> variable;
};

const std::vector<KeyDef> &dorivelKeys();

/// Converts a stored text into the key's variable; false leaves it untouched.
bool assign(const KeyDef &def, const QString &text, Settings &s);
/// The stored text of the key's variable.
QString format(const KeyDef &def, Settings &s);

} // namespace quendril::settings_table
