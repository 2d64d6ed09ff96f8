/*
 * Saves the image on display as a DICOM file. A proposed name is built from the SOP Instance UID,
 * the dialog answer is turned into a full path ending in ".dcm", and a deep copy of the object,
 * with the viewer's pixels put back when it has none, is written in the transfer syntax its
 * Transfer Syntax UID names.
 */
#include "export/DicomExport.h"

#include "log/Failure.h"
#include "viewer/ViewerImage.h"

#include <QDir>
#include <QFileInfo>

namespace quendril {
namespace {

// Label under which a failed write is logged.
const QString kWhere = QStringLiteral("MainForm mnuFileExportDicom_Click");
constexpr dicom::Tag kTransferSyntaxUid{0x0002, 0x0010};

} // namespace

QString dicomExportFilter() {
  return QStringLiteral("Dicom Image (*.dcm *.DCM)");
}

QString proposedDicomName(const dicom::DicomObject &object) {
  const QString uid = object.sopInstanceUid().trimmed();
  // The UID is trimmed first; one that fails isSafeUid is replaced by a fresh one rather than
  // changed.
  return (dicom::isSafeUid(uid) ? uid : dicom::newUid()) + QStringLiteral(".dcm");
}

QString dicomExportPath(const QString &answer, const QString &proposedPath, const QString &folder) {
  QString name = answer.isEmpty() ? proposedPath : answer;
  if (!name.endsWith(QLatin1String(".dcm"), Qt::CaseInsensitive))
    name += QStringLiteral(".dcm");
  // With folder "/data", the answer "scan" becomes "/data/scan.dcm", and "a/../b.DCM" keeps its
  // extension and becomes "/data/b.DCM".
  if (QFileInfo(name).isRelative())
    name = QDir(folder).filePath(name);
  return QDir::cleanPath(name);
}

dicom::TransferSyntax ownTransferSyntax(const dicom::DicomObject &object) {
  using TS = dicom::TransferSyntax;
  static const struct {
    const char *uid;
    TS syntax;
  } known[] = {
      {"1.2.840.10008.1.2", TS::ImplicitLittle},    {"1.2.840.10008.1.2.1", TS::ExplicitLittle},
      {"1.2.840.10008.1.2.2", TS::ExplicitBig},     {"1.2.840.10008.1.2.1.99", TS::Deflated},
      {"1.2.840.10008.1.2.4.70", TS::JpegLossless}, {"1.2.840.10008.1.2.4.80", TS::JpegLsLossless},
      {"1.2.840.10008.1.2.5", TS::RleLossless},
  };
  const QString uid = object.text(kTransferSyntaxUid).trimmed();
  // Exact match after trimming; any other UID, and an empty one, falls through to Explicit VR
  // Little Endian.
  for (const auto &k : known)
    if (uid == QLatin1String(k.uid))
      return k.syntax;
  return TS::ExplicitLittle;
}

QString exportDicom(const viewer::ViewerImage *image, const QString &folder,
                    const SaveFileDialog &chooseFile) {
  if (!image || !chooseFile)
    return QString();
  const QString proposed = QDir(folder).filePath(proposedDicomName(image->object()));
  const std::optional<QString> answer = chooseFile(proposed);
  if (!answer)
    return QString();
  const QString path = dicomExportPath(*answer, proposed, folder);
  // runLogged returns false when the body failed, and the command then returns an empty path.
  const bool written = runLogged(kWhere, [&] {
    // The viewer keeps the pixels apart from the object; the file gets them back,
    // exactly as stored, whatever window or orientation is on display.
    dicom::DicomObject copy = image->object().clone(true);
    if (!copy.hasPixelData())
      copy.setPixels(image->pixels());
    copy.write(path, ownTransferSyntax(image->object()));
  });
  return written ? path : QString();
}

} // namespace quendril
