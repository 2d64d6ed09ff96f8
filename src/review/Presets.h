#pragma once
// Body-part presets: below the LUT folder each body part has a folder of its own
// holding "defaultwl.ini" (window offsets, edge enhancement, rotation, flip and the
// automatic filter level given to every exposure of that body part) and optionally
// "bodyroi.ini" (the body part's default rectangular region).
//
// "defaultwl.ini" is plain text, one value per line, lines ending in CR LF:
//   1  width offset | level offset      (the texts of the two window fields)
//   2  edge enhancement | edge length   (enhancement in tenths)
//   3  rotate state of the chosen rotation (0, 3, 2, 1 for none, 90, 180, 270 degrees)
//   4  flip state (0 to 3)
//   5  position in the rotation list (0 to 3)
//   6  position in the flip list (0 to 3)
//   7  position in the automatic filter list (0 to 3)
// Lines 3 and 4 repeat rotation and flip as display states; reading takes them
// from lines 5 and 6.
#include <QRect>
#include <QString>

namespace quendril {

/// The preset of one body part as handed to image building and the apply commands.
struct BodypartPreset {
  QString bodypart;           ///< empty when the preset file is missing
  qint32 widthOffset = 0;     ///< added to the window width
  qint32 levelOffset = 0;     ///< added to the window level
  qint32 rotation = 0;        ///< rotate state 0..3 (quarter turns)
  qint32 flip = 0;            ///< bit 0 left-right, bit 1 top-bottom
  qint32 edgeEnhancement = 0; ///< strength in tenths
  qint32 edgeLength = 0;
  qint32 autoFilter = 0; ///< automatic enhancement level 0..3
  QString widthText;     ///< line 1 as written, before conversion
  QString levelText;
};

/// What the presets dialog writes for a body part.
struct PresetValues {
  QString widthText;       ///< the "Add. Window Width" field
  QString levelText;       ///< the "Add. Window Level" field
  int edgeEnhancement = 0; ///< tenths
  int edgeLength = 1;
  int rotationPosition = 0;   ///< none, 90, 180, 270 degrees
  int flipPosition = 0;       ///< none, horizontal, vertical, both
  int autoFilterPosition = 0; ///< off, soft, medium, strong
};

/// What "Apply" stamps on the shown image: its body part and the display geometry
/// and sharpening of the preset (the window offsets are for new exposures only).
struct PresetApplication {
  QString bodypart;        ///< (0019,0019)
  double edgeStrength = 0; ///< (0019,0020), edge enhancement / 10
  int edgeLength = 0;      ///< (0019,0021)
  int rotate = 0;          ///< (0019,0022)
  int flip = 0;            ///< (0019,0023)
};

/// A body-part name that names exactly one folder directly below the LUT folder:
/// not empty, not "." or "..", no folder separator, no line break.
bool isBodypartName(const QString &name);

QString bodypartFolder(const QString &lutFolder, const QString &bodypart);
QString presetFilePath(const QString &lutFolder, const QString &bodypart);
QString bodyRegionFilePath(const QString &lutFolder, const QString &bodypart);

/// The rotate state written on line 3 for a rotation list position: 0, 3, 2, 1.
int rotationStateFor(int listPosition);

/// Reads the preset of `bodypart`. A missing file (or a name that is no body part)
/// gives an empty record. A width or level text that is not a number counts as 0;
/// any other unreadable value ends the reading: the failure is logged as
/// "MainForm GetWindowOffset" and the record read so far is returned.
BodypartPreset GetWindowOffset(const QString &lutFolder, const QString &bodypart);

/// The same reading with the failure logged under `where`.
BodypartPreset readPreset(const QString &lutFolder, const QString &bodypart, const QString &where);

/// Writes "defaultwl.ini" anew (atomically), creating the body part's folder when
/// missing. Throws Failure when the name is no body-part name, a list position is
/// outside 0..3 or the file cannot be written; the old file is then left as it was.
void writePreset(const QString &lutFolder, const QString &bodypart, const PresetValues &values);

/// Appends `bodypart` to "Bodyparts.ini" when it is not listed yet, so that a body
/// part created in the dialog is offered again at the next start. Throws Failure
/// when the list cannot be written.
void addBodypartName(const QString &lutFolder, const QString &bodypart);

/// Removes the body part's folder with all its files. A name that is no body-part
/// name is refused (false), so nothing outside the LUT folder is ever touched. True
/// when the folder is gone afterwards.
bool deleteBodypart(const QString &lutFolder, const QString &bodypart);

/// Stores the default region (left, top, width, height) in "bodyroi.ini" of an
/// existing body-part folder; false when it cannot be written.
bool writeBodyRegion(const QString &lutFolder, const QString &bodypart, const QRect &region);
/// Removes "bodyroi.ini"; true when the body part has no stored region afterwards.
bool deleteBodyRegion(const QString &lutFolder, const QString &bodypart);

PresetApplication applicationOf(const BodypartPreset &preset);

} // namespace quendril
