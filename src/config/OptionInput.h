#pragma once
// The input rules of the options dialog: ports, AE titles, whole numbers and the
// image store folder. Each says whether a text may be stored; none changes the text.
#include <QString>

#include <optional>

namespace quendril::option_input {

/// Only the digits 0 to 9 (the typing filter of the port and resolution fields).
bool digitsOnly(const QString &text);

/// A TCP port as typed: empty (nothing configured) or a number from `lowest` to 65535.
/// The receiving port allows 0 (not listening); a node's port starts at 1.
bool validPort(const QString &text, int lowest);

/// A port as it is stored: decimal text without leading zeros; empty stays empty.
QString portText(const QString &text);

/// A DICOM application entity title: at most 16 characters once the insignificant
/// leading and trailing blanks are gone, printable ASCII without the backslash.
/// Empty means "not configured" and is allowed.
bool validAeTitle(const QString &text);

/// A whole number from `lowest` to `highest`, or nothing.
std::optional<int> wholeNumber(const QString &text, int lowest, int highest);

/// A length in millimetres as a person types it (a pixel size, a detector pitch): a
/// positive number, a single decimal comma read as a point; none otherwise, empty
/// included.
std::optional<double> millimetres(const QString &text);

/// The image store folder as it is stored: always with a trailing "/".
QString storageFolder(const QString &typed);

/// A full path ("/..."), which the image store folder must be.
bool absoluteFolder(const QString &typed);

/// Creates the folder when missing and proves that a file can be written into it.
bool folderUsable(const QString &folder);

} // namespace quendril::option_input
