#pragma once
// The settings lock "rerevizi.dat": which option tabs everyone may change, and the
// modality-LUT switch of the enhancement. A private-profile file, section "Rerevizi",
// values as integer texts.
#include "config/Settings.h"

namespace quendril {

/// Reads the five keys; a missing key gives its default, a value that is not an
/// integer keeps the value of `lock`.
void readSettingsLock(const QString &file, SettingsLock &lock);

/// Writes the five keys in one write of the file, so that a crash leaves either the
/// old lock or the new one. Other keys of the file stay as they are.
bool writeSettingsLock(const QString &file, const SettingsLock &lock);

} // namespace quendril
