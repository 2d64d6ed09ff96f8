#pragma once
// What the options dialog shows and edits, as plain values: one field per control.
// Filled from the in-memory settings when the dialog opens; on OK the values are
// checked, then copied into the settings (with the query-node rule and the image
// store folder rule) and written.
#include "config/Settings.h"
#include "lang/MessageId.h"

#include <QStringList>

#include <array>
#include <optional>

namespace quendril {

/// The fixed lists of the dialog's choice fields.
QStringList modalityChoices();  ///< cboModality; position 4 is "CR", the default
QStringList modChoices();       ///< cboMod
QStringList colorTypeChoices(); ///< cboColorType
QStringList weekChoices();      ///< cmbMonth, "1" to "6"

struct OptionValues {
  // Tab 0: general
  QString weeks; ///< cmbMonth's text; empty when nothing is chosen
  bool autoDelete = false, requestDelete = false, uniqueId = false, deletePatient = false,
       autoCheck = false, imgEdge = false;
  QString institution, mod;
  int modalityIndex = -1;
  QString modalityText;
  QString imageStorageDir;
  // Tab 1: detector and scanner
  bool scanUI = false;
  QString dpi, colorType;
  /// The detector's acquisition modes in the order the table lists them (filled by the
  /// dialog from the mode folders) and every mode's pixel pitch, listed or not.
  QStringList detectorModes;
  QMap<QString, DetectorPitch> detectorPitches;
  // Tab 2: DICOM nodes
  QString localAet;
  std::array<QString, 3> remoteAet, remoteIp, remotePort;
  QString rcvPort;
  bool autoListen = false;
  bool acceptAnyCalled = false;
  QString knownCallers, idleTimeout;
  QString mppsAet, mppsIp, mppsPort; ///< the procedure step node
  // Tab 3: worklist (local AET, remote AET, remote IP, remote port)
  std::array<QString, 4> worklist;
  bool worklistLog = false, localGdt = false;
  // Tab 4: query (local AET, remote IP, remote AET, remote port) and patient query
  bool dcmQuery = false, useServer = false;
  QString dbServer;
  std::array<QString, 4> query;
  QString quAet, quIp, quPort;
  // Tab 5: display and film label font
  int language = 1; ///< list position: 0 Deutsch, 1 English, 2 Svenska
  int startTab = 0;
  bool secDisp = false, updateSecDisp = false, verticalRuler = true, touchScreen = true,
       patCaptions = false;
  QString fontType, fontSize;
  bool fontBold = false, fontItalic = false;
  // Tab 7: administrator
  bool enableVarian = true, enableDicom = true, enableWorklist = true, enablePrinter = true,
       modalityLut = false;

  bool operator==(const OptionValues &) const = default;
};

/// The dialog's values for the current settings.
OptionValues optionValuesFrom(const Settings &s);

/// A value that may not be stored: the control that holds it, the message that says
/// why, the label keys naming the field in the message (its %1; none when the
/// message does not name the field), and the message's further arguments.
struct OptionProblem {
  QString control;
  MessageId message{};
  QStringList labelKeys;
  QStringList args;
};

/// The pitch field of the detector mode table's row `row`.
QString modePitchControl(int row);

/// The first value the operator changed since `opened` that may not be stored. Values
/// left as they were are not judged: they are what the store already holds, and a
/// locked panel's values cannot be changed anyway.
std::optional<OptionProblem> checkOptionValues(const OptionValues &now, const OptionValues &opened);

/// Copies the values into the settings: every control as in the table, the query
/// node (the archive's node when "Use DICOM Server Settings" is ticked), the image
/// store folder with its trailing "/", and one week for an empty weeks choice.
void applyOptionValues(const OptionValues &v, Settings &s);

/// Language list position of a `GUI`/`Language` value (0 German, 2 Swedish, else English).
int languagePosition(int languageSetting);

} // namespace quendril
