#pragma once
// Confirming the options dialog: the values go into the in-memory settings and are
// written, each file in one flush; then the appointment program, the image receiver
// and the panel follow the new settings.
namespace quendril {

class MainWindow;
struct OptionValues;

/// Stores the accepted values. False when the settings could not be written: the
/// operator has been told (message 77), the files and the in-memory settings keep
/// their previous values.
bool saveOptions(MainWindow &window, const OptionValues &values);

} // namespace quendril
