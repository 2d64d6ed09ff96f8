#pragma once
// Side markers ("R", "L") kept with their image: a marker the operator places is
// written into the stored file as a DICOM overlay plane of its own (group 6000 +
// 2 x index), so that the archive and every other viewer show it where it was put,
// and the workstation shows the image's overlay planes again when it is reopened.
//
// Overlay planes lie over the stored pixels. Whatever turns or cuts the pixels
// (orientation made permanent, a cut-out, the scale image) turns or cuts the planes
// with them.
#include "dicom/DicomObject.h"
#include "imaging/Label.h"
#include "imaging/OverlayPlane.h"

#include <QList>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <optional>

namespace quendril {

/// Overlay Description of a side marker's plane.
QString sideMarkerDescription();

/// The marker the operator placed on an image: its letter with its top-left corner
/// at image pixel `at`, as large on the image as it looked on the screen at `zoom`
/// (screen pixels per image pixel). Tagged as not yet stored.
imaging::Label placedMarker(const imaging::Label &pointerMarker, QPointF at, double zoom);
/// True for markers placed since the image was loaded (not yet in its planes).
bool isPlacedMarker(const imaging::Label &label);
bool hasPlacedMarkers(const QList<imaging::Label> &labels);

/// The overlay plane of a placed marker: the pixels of its letter, clipped to an
/// image of `imageSize`; none when the marker lies wholly outside.
std::optional<imaging::OverlayPlane> markerPlane(const imaging::Label &marker, int index,
                                                 QSize imageSize);
/// Writes each placed marker among `labels` into the next free overlay plane of
/// `object` (image of `imageSize`). Returns how many were written; a marker for which
/// all sixteen planes are taken is logged and left out, the planes in use stay.
int writeMarkerPlanes(dicom::DicomObject &object, const QList<imaging::Label> &labels,
                      QSize imageSize);

/// Labels that show an image's overlay planes over it (white, with a dark edge).
/// Throws DataError for an unreadable plane.
QList<imaging::Label> overlayPlaneLabels(const dicom::DicomObject &object);

/// The planes follow pixels turned by `rotate` quarter turns (counter-clockwise)
/// after mirroring by `flip` (bit 0 left-right, bit 1 top-bottom), for an image of
/// `imageSize` before the turn.
void turnOverlayPlanes(dicom::DicomObject &object, QSize imageSize, int rotate, int flip);
/// The planes follow a cut-out of `area` (image pixels): moved to its origin, and
/// dropped where they lie wholly outside it.
void cutOverlayPlanes(dicom::DicomObject &object, const QRect &area);

} // namespace quendril
