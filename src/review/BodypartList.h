#pragma once
// The body parts offered for an exposure: the names in LUT/Bodyparts.ini whose
// preset folder exists, in the order of the file.
#include <QString>
#include <QStringList>

namespace quendril {

/// Reads "Bodyparts.ini" in `lutFolder`. A missing file gives an empty list; lines
/// may end in CR LF or LF; empty lines and names without a folder are skipped.
/// Throws Failure when the file exists but cannot be read.
QStringList readBodypartList(const QString &lutFolder);

/// The list position to select: `storedIndex` when it lies inside the list, else the
/// first entry; -1 for an empty list.
int bodypartSelection(int storedIndex, int count);

} // namespace quendril
