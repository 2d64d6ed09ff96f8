#pragma once
// "File > Export > DICOM...": the image on display saved as a DICOM file wherever the
// operator chooses, with its current attributes and its stored pixels, in the
// transfer syntax it came in.
#include "dicom/DicomObject.h"

#include <QString>
#include <functional>
#include <optional>

namespace quendril {
namespace viewer {
class ViewerImage;
}

/// The save dialog: gets the proposed full path, returns the chosen name (possibly
/// empty) or none when the operator cancelled.
using SaveFileDialog = std::function<std::optional<QString>(const QString &proposedPath)>;

/// Filter of the save dialog.
QString dicomExportFilter();

/// The proposed file name: the image's SOP Instance UID + ".dcm"; an instance UID that
/// is not safe in a file name gives a fresh UID instead.
QString proposedDicomName(const dicom::DicomObject &object);

/// The name to write: an empty answer becomes `proposedPath`; a name not ending in
/// ".dcm" (any letter case) gets ".dcm" appended; a relative name is taken inside
/// `folder`.
QString dicomExportPath(const QString &answer, const QString &proposedPath, const QString &folder);

/// The transfer syntax the object was read in. Syntaxes this workstation cannot encode
/// (lossy JPEG, JPEG 2000, ...) and objects without file meta information give
/// Explicit VR Little Endian: the decoded pixels are then stored without further loss.
dicom::TransferSyntax ownTransferSyntax(const dicom::DicomObject &object);

/// mnuFileExportDicom_Click. Does nothing without an image. The dialog starts in
/// `folder` with the proposed name; cancelling ends the command. Returns the path
/// written, or empty (cancelled, or the write failed: the failure is logged as
/// "MainForm mnuFileExportDicom_Click" and no partial file is left).
QString exportDicom(const viewer::ViewerImage *image, const QString &folder,
                    const SaveFileDialog &chooseFile);

} // namespace quendril
