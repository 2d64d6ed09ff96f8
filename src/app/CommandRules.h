#pragma once
// Small rules of the main window's commands, kept apart from the widgets.
#include <QString>

namespace quendril {

struct Settings;

/// The worklist can be opened when a worklist node is fully configured or the local
/// appointment list is in use; otherwise the operator is told (message 6).
bool worklistAvailable(const Settings &s);

/// Arguments of the help program: the window caption up to "Version", the help
/// menu's caption and "|" with the language name, as one argument.
QString helpArgument(const QString &windowCaption, const QString &helpMenuText,
                     const QString &languageName);

} // namespace quendril
