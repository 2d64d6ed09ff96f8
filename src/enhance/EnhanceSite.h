#pragma once
// What an enhancement run asks of the main window: the shown image with the current
// patient written in, the chosen body part, the study's registered images, the edge
// program and whether a result is registered already. The window's wiring answers it;
// tests answer it with a small fake. Called on the interface thread.
#include "enhance/EnhancementRun.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace quendril::enhance {

class EnhanceSite {
public:
  virtual ~EnhanceSite() = default;

  /// The shown image with the current patient and its display state written in
  /// (UpdateDicomImages); none when the viewer holds no image.
  virtual std::optional<EnhanceSource> shownImage() = 0;
  /// The body part chosen for the next exposure (touch list or combo box, as the panel
  /// in use): used only for an image that names no body part of its own.
  virtual QString chosenBodyPart() = 0;
  /// The instance UIDs registered in a study, whose numbers a result must not repeat.
  virtual QStringList studyImages(const QString &studyUid) = 0;
  /// The edge program of the program folder; empty when it is not there.
  virtual QString locateEdge() = 0;
  /// True when the image with this instance UID is already registered (the intake may
  /// have taken the result from the scan folder before the program's end was seen).
  virtual bool registered(const QString &instanceUid) = 0;
};

/// Gives the instance numbers of enhancement results, one study at a time.
class InstanceNumbers {
public:
  virtual ~InstanceNumbers() = default;
  /// The next free instance number of study `studyUid` for a result, taken.
  virtual int takeInstanceNumber(const QString &studyUid) = 0;
};

} // namespace quendril::enhance
