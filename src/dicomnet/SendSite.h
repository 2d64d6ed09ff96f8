#pragma once
// What sending needs from the main window: the study strip's ticked tiles, the image
// on display, the current patient written into an image, the send marks, the archived
// frame, the status bar and the database. The window's wiring fills it; tests answer
// it without a window. Everything here is called on the interface thread.
#include "dicom/DicomObject.h"

#include <QList>
#include <QString>
#include <optional>

class QWidget;

namespace quendril {

/// A tile of the study strip whose send box is visible and ticked.
struct SendTile {
  int index = 0; ///< the tile index (1 and up), kept as the image's user tag
  QString file;  ///< the tile's DICOM file
};

class SendSite {
public:
  virtual ~SendSite() = default;

  /// The tiles of the strip (the template not counted); 0 when the strip is empty.
  virtual int tileCount() = 0;
  /// The ticked tiles in strip order.
  virtual QList<SendTile> tickedTiles() = 0;
  /// True when the viewer holds at least one image.
  virtual bool viewerHasImage() = 0;
  /// The image on display, complete with its pixels; none when the viewer is empty.
  virtual std::optional<dicom::DicomObject> shownImage() = 0;
  /// The SOP instance UID of the first image of the viewer; empty when none.
  virtual QString shownInstanceUid() = 0;
  /// UpdateDicomImages: the current patient and study (and, for the image on display,
  /// its display state) written into the image.
  virtual void updateDicomImages(dicom::DicomObject &image) = 0;
  /// MakeOrientationPermanent: the recorded rotation and flip burnt into the pixels.
  virtual dicom::DicomObject makeOrientationPermanent(dicom::DicomObject image) = 0;

  /// Clears the send box of tile `index`.
  virtual void untick(int index) = 0;
  /// The image on display reached the archive: green frame and archived mark.
  virtual void showArchived() = 0;
  /// Sets the Archived flag of the image's row (a bound value) and closes the
  /// database connection again. Throws Failure when the database fails.
  virtual void markArchived(const QString &instanceUid) = 0;
  /// The first panel of the status bar.
  virtual void setStatusText(const QString &text) = 0;
  /// Hourglass on (true) or the default pointer (false).
  virtual void setBusy(bool busy) = 0;
  /// The owner of the progress window; none in tests without a window.
  virtual QWidget *owner() = 0;

  // The emergency patient of the touch send button.
  /// True when the current patient is the emergency placeholder ("000-000-000").
  virtual bool emergencyPatient() = 0;
  /// The worklist dialog, modal, opened for the emergency patient.
  virtual void openWorklistForEmergency() = 0;
  /// The patient-data editor, modal.
  virtual void openPatientEditor() = 0;
  /// The viewer's labels written again with the patient as it is now.
  virtual void refreshLabels() = 0;
};

} // namespace quendril
