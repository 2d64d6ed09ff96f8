#pragma once
// The worklist order an exposure is taken for, written into its image: the attributes
// by which a RIS and an archive match the image to the requested procedure and the
// scheduled step, the order's study description and referring physician, and the
// patient's name with every component group the order gave.
#include "dicom/DicomObject.h"
#include "records/Records.h"

namespace quendril::build {

/// Writes `order` into `image` of `patient` (the panel's record at the exposure). Values
/// the operator gave in the panel (accession, study description) stay; the order fills
/// them where the panel has none. The order's whole name replaces "last^first" only
/// while it still names the panel's patient. Nothing happens for an empty order.
void writeOrder(dicom::DicomObject &image, const ScheduledOrder &order,
                const PatientRecord &patient);

/// True when `wholeName` (a DICOM person name, all groups) names the patient whose last
/// and first name the panel shows; the panel shows an apostrophe as an acute accent.
bool orderNamesPatient(const QString &wholeName, const PatientRecord &patient);

} // namespace quendril::build
