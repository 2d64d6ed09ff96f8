#include "dicomnet/WorklistRequest.h"

#include "config/Settings.h"
#include "dimse/FindUser.h"
#include "imaging/DataError.h"

namespace quendril {
namespace {

using dicom::DicomObject;
using dicom::Tag;

/// An item whose attributes are all return keys except where a value is given.
DicomObject itemOf(std::initializer_list<std::pair<Tag, QString>> attributes) {
  DicomObject item;
  for (const auto &[tag, value] : attributes)
    item.setText(tag, value);
  return item;
}

/// The return keys of a coded entry: Code Value, Coding Scheme Designator, Code Meaning.
DicomObject codeKeys() {
  const QString empty;
  return itemOf({{{0x0008, 0x0100}, empty}, {{0x0008, 0x0102}, empty}, {{0x0008, 0x0104}, empty}});
}

} // namespace

WorklistSource WorklistSource::fromSettings(const Settings &s) {
  return {s.WorklistLocalAET,   s.WorklistRemoteAET, s.WorklistRemoteIP,
          s.WorklistRemotePort, s.WorklistStation,   s.WorklistModality};
}

bool WorklistSource::configured() const {
  return !remoteIp.isEmpty() && !remoteAet.isEmpty() && !remotePort.isEmpty();
}

DicomObject worklistIdentifier(const WorklistSource &source, const QDate &today) {
  const QString empty;
  const QString day = today.toString(QStringLiteral("yyyyMMdd"));
  DicomObject id;
  id.setText({0x0008, 0x0005}, empty);                               // Specific Character Set
  id.setText({0x0008, 0x0050}, empty);                               // Accession Number
  id.setText({0x0008, 0x0090}, empty);                               // Referring Physician's Name
  id.setText({0x0008, 0x1030}, empty);                               // Study Description
  id.appendItem({0x0008, 0x1110}, itemOf({{{0x0008, 0x1150}, empty}, // Referenced SOP Class
                                          {{0x0008, 0x1155}, empty}})); // Referenced SOP Instance
  id.setText({0x0010, 0x0010}, empty);                                  // Patient's Name
  id.setText({0x0010, 0x0020}, empty);                                  // Patient ID
  id.setText({0x0010, 0x0021}, empty);                                  // Issuer of Patient ID
  id.setText({0x0010, 0x0030}, empty);                                  // Patient's Birth Date
  id.setText({0x0010, 0x0040}, empty);                                  // Patient's Sex
  id.setText({0x0010, 0x1020}, empty);                                  // Patient's Size
  id.setText({0x0010, 0x1030}, empty);                                  // Patient's Weight
  id.setText({0x0010, 0x1040}, empty);                                  // Patient's Address
  id.setText({0x0010, 0x2000}, empty);                                  // Medical Alerts
  id.setText({0x0010, 0x2110}, empty);                                  // Allergies
  // Pregnancy Status is asked for, never matched on: a provider that applies every key
  // would otherwise drop each order whose status is not "0" (men, children, unknown).
  id.setText({0x0010, 0x21C0}, empty);
  id.setText({0x0018, 0x0015}, empty);         // Body Part Examined
  id.setText({0x0020, 0x000D}, empty);         // Study Instance UID
  id.setText({0x0032, 0x1032}, empty);         // Requesting Physician
  id.setText({0x0032, 0x1033}, empty);         // Requesting Service
  id.setText({0x0032, 0x1060}, empty);         // Requested Procedure Description
  id.appendItem({0x0032, 0x1064}, codeKeys()); // Requested Procedure Code
  id.setText({0x0038, 0x0010}, empty);         // Admission ID
  id.setText({0x0038, 0x0050}, empty);         // Special Needs
  id.setText({0x0038, 0x0300}, empty);         // Current Patient Location
  id.setText({0x0038, 0x0400}, empty);         // Patient's Institution Residence
  id.setText({0x0038, 0x0500}, empty);         // Patient State

  DicomObject step;
  step.setText({0x0008, 0x0060}, source.modality);
  step.setText({0x0032, 0x1070}, empty); // Requested Contrast Agent
  step.setText({0x0040, 0x0001}, source.localAet);
  step.setText({0x0040, 0x0002}, day + QLatin1Char('-') + day);
  step.setText({0x0040, 0x0003}, QStringLiteral("000000-235959"));
  step.setText({0x0040, 0x0006}, empty);         // Scheduled Performing Physician's Name
  step.setText({0x0040, 0x0007}, empty);         // Scheduled Procedure Step Description
  step.appendItem({0x0040, 0x0008}, codeKeys()); // Scheduled Protocol Code
  step.setText({0x0040, 0x0009}, empty);         // Step ID
  step.setText({0x0040, 0x0010}, source.station);
  step.setText({0x0040, 0x0011}, empty); // Scheduled Procedure Step Location
  step.setText({0x0040, 0x0012}, empty); // Pre-Medication
  id.appendItem({0x0040, 0x0100}, step);

  id.setText({0x0040, 0x1001}, empty); // Requested Procedure ID
  id.setText({0x0040, 0x1003}, empty); // Requested Procedure Priority
  id.setText({0x0040, 0x1004}, empty); // Patient Transport Arrangements
  id.setText({0x0040, 0x3001}, empty); // Confidentiality Constraint
  return id;
}

std::vector<DicomObject> queryWorklist(const WorklistSource &source, const QDate &today) {
  bool ok = false;
  const int port = source.remotePort.trimmed().toInt(&ok);
  if (!ok)
    throw imaging::DataError(QStringLiteral("The worklist port \"%1\" is not a number")
                                 .arg(source.remotePort)
                                 .toStdString());
  dimse::FindUser user(dimse::QueryRoot::Worklist,
                       {source.remoteIp, port, source.remoteAet, source.localAet});
  return user.run(worklistIdentifier(source, today));
}

} // namespace quendril
