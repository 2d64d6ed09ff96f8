/*
 * Names the (group, element) pairs of the DICOM attributes the workstation uses, grouped by what
 * they serve: general image and patient data, derivation of processed images, worklist orders and
 * coded entries.
 */
#pragma once
// The DICOM attributes the workstation reads and writes in several places, named once.
#include "dicom/DicomObject.h"

namespace quendril::dicom::tags {

inline constexpr Tag kAccession{0x0008, 0x0050};
inline constexpr Tag kAcquisitionTime{0x0008, 0x0032};
inline constexpr Tag kBirthDate{0x0010, 0x0030};
inline constexpr Tag kBodyPart{0x0018, 0x0015};
// Group 0x0019 is odd, so this and the other tags of that group are private elements, which the
// standard dictionary does not define.
inline constexpr Tag kBodypartName{0x0019, 0x0019};
inline constexpr Tag kContentTime{0x0008, 0x0033};
inline constexpr Tag kEdgeLength{0x0019, 0x0021};
inline constexpr Tag kEdgeStrength{0x0019, 0x0020};
inline constexpr Tag kExposureIndex{0x0018, 0x1405};
inline constexpr Tag kFlip{0x0019, 0x0023};
inline constexpr Tag kImagerPixelSpacing{0x0018, 0x1164};
inline constexpr Tag kModality{0x0008, 0x0060};
inline constexpr Tag kPatientId{0x0010, 0x0020};
// A Person Name value; personNameOf splits it into its parts by the first non-empty component
// group.
inline constexpr Tag kPatientName{0x0010, 0x0010};
inline constexpr Tag kPixelSpacing{0x0028, 0x0030};
inline constexpr Tag kProcessing{0x0019, 0x0024};
inline constexpr Tag kRotate{0x0019, 0x0022};
inline constexpr Tag kSeriesUid{0x0020, 0x000E};
inline constexpr Tag kSex{0x0010, 0x0040};
inline constexpr Tag kSopInstanceUid{0x0008, 0x0018};
inline constexpr Tag kStudyDate{0x0008, 0x0020};
inline constexpr Tag kStudyDescription{0x0008, 0x1030};
inline constexpr Tag kStudyTime{0x0008, 0x0030};
inline constexpr Tag kStudyUid{0x0020, 0x000D};
inline constexpr Tag kWindowCenter{0x0028, 0x1050};
inline constexpr Tag kWindowWidth{0x0028, 0x1051};

// A processed image: what it is derived from and how.
inline constexpr Tag kImageType{0x0008, 0x0008};
inline constexpr Tag kContentDate{0x0008, 0x0023};
inline constexpr Tag kInstanceNumber{0x0020, 0x0013};
inline constexpr Tag kReferencedSopClass{0x0008, 0x1150};
inline constexpr Tag kReferencedSopInstance{0x0008, 0x1155};
inline constexpr Tag kDerivationDescription{0x0008, 0x2111};
// A sequence; each of its items identifies a source image by the referenced SOP class and instance
// tags above.
inline constexpr Tag kSourceImageSequence{0x0008, 0x2112};
inline constexpr Tag kImageProcessingApplied{0x0028, 0x9446};

// The worklist order: what the provider scheduled and each exposure taken for it carries.
inline constexpr Tag kCharacterSet{0x0008, 0x0005};
inline constexpr Tag kReferringPhysician{0x0008, 0x0090};
inline constexpr Tag kIssuerOfPatientId{0x0010, 0x0021};
inline constexpr Tag kRequestedProcedureDescription{0x0032, 0x1060};
// This tag, kProtocolCodes and kRequestAttributes are sequences whose items are reached by item
// index, not read as text.
inline constexpr Tag kRequestedProcedureCodes{0x0032, 0x1064};
inline constexpr Tag kAdmissionId{0x0038, 0x0010};
// A sequence of scheduled steps; the step tags below are read inside its items.
inline constexpr Tag kScheduledSteps{0x0040, 0x0100};
inline constexpr Tag kStepStartTime{0x0040, 0x0003};
inline constexpr Tag kStepDescription{0x0040, 0x0007};
inline constexpr Tag kProtocolCodes{0x0040, 0x0008};
inline constexpr Tag kStepId{0x0040, 0x0009};
inline constexpr Tag kRequestAttributes{0x0040, 0x0275};
inline constexpr Tag kRequestedProcedureId{0x0040, 0x1001};
// A coded entry.
inline constexpr Tag kCodeValue{0x0008, 0x0100};
// With kCodeValue and kCodeMeaning, these make up one coded entry, as found inside the items of
// the code sequences.
inline constexpr Tag kCodingScheme{0x0008, 0x0102};
inline constexpr Tag kCodeMeaning{0x0008, 0x0104};

} // namespace quendril::dicom::tags
