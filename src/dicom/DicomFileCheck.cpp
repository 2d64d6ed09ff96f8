/*
 * Sorts a file into image, non-image or unreadable before import. DicomAccess::load reads it with
 * large values left on disk, the SOP class comes from the data set or else the meta information,
 * and DicomAccess::checkImagePixels then sets kind, reason and decodability. Read failures are
 * caught and told apart by the 132-byte Part 10 header.
 */
#include "dicom/DicomFileCheck.h"

#include "dicom/DicomAccess.h"
#include "dicom/ElementScan.h"
#include "imaging/DataError.h"

#include <QFile>

#include <new>

namespace quendril::dicom {

namespace {

/// A Part 10 file: 128 bytes of preamble and "DICM".
bool hasPreamble(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return false;
  // A file shorter than 132 bytes reads short and fails the size test.
  const QByteArray head = file.read(132);
  return head.size() == 132 && head.endsWith("DICM");
}

} // namespace

FileCheck checkDicomFile(const QString &path) {
  return checkDicomFile(path, nullptr);
}

FileCheck checkDicomFile(const QString &path, std::optional<DicomObject> *image) {
  FileCheck check;
  try {
    DicomObject object = DicomAccess::load(path, false);
    check.sopClassUid = object.sopClassUid().trimmed();
    // Impl::find looks up group 0002 in the file meta information.
    if (check.sopClassUid.isEmpty())
      check.sopClassUid = object.text({0x0002, 0x0002}).trimmed();
    check.sopClassName = check.sopClassUid.isEmpty() ? QStringLiteral("no SOP class")
                                                     : DicomAccess::uidName(check.sopClassUid);
    DicomAccess::checkImagePixels(object, check);
    // Only an image is moved out; any other object is destroyed here.
    if (image && check.isImage())
      image->emplace(std::move(object));
  } catch (const ElementStructureError &e) {
    // A bare data set (no preamble) whose first elements read is a damaged DICOM file.
    check.kind = hasPreamble(path) || e.elementsRead > 1 ? FileKind::Damaged : FileKind::NotDicom;
    check.reason = QString::fromStdString(e.what());
    check.pixelsDecodable = false;
    return check;
  } catch (const imaging::DataError &e) {
    // Without a preamble, a load failure means the file is not DICOM at all.
    check.kind = hasPreamble(path) ? FileKind::Damaged : FileKind::NotDicom;
    check.reason = QString::fromStdString(e.what());
    check.pixelsDecodable = false;
    return check;
  } catch (const std::bad_alloc &) {
    check.kind = FileKind::Damaged;
    check.pixelsDecodable = false;
    check.reason = QStringLiteral("Cannot read %1: not enough memory").arg(path);
    return check;
  }
  // Load messages already begin "Cannot read <path>"; other reasons get the path in front, and an
  // image keeps its empty reason.
  if (!check.isImage() && !check.reason.startsWith(QLatin1String("Cannot read")))
    check.reason = QStringLiteral("%1: %2").arg(path, check.reason);
  return check;
}

} // namespace quendril::dicom
