#pragma once
// The two-mark measurement on a picture: a red sweep line runs down the picture row
// by row; the first and the second press fix a green mark at its row; the vertical
// line between them is the measured distance, in the unit of the picture's pixel
// spacing. The rows of the marks and the length are appended to the picture's
// private attributes (0019,0062), (0019,0063) and (0019,0061).
#include "imaging/Label.h"
#include "viewer/ViewerImage.h"

#include <QString>
#include <memory>

namespace quendril {

namespace measure_tags {
inline constexpr dicom::Tag kLengths{0x0019, 0x0061};
inline constexpr dicom::Tag kMarkRows{0x0019, 0x0062};
inline constexpr dicom::Tag kMarkColumns{0x0019, 0x0063};
} // namespace measure_tags

struct Measurement {
  double length = 0;
  QString unit; ///< "mm" with a pixel spacing, else "px"
  imaging::SpacingKind spacing = imaging::SpacingKind::Pixels; ///< the spacing it is in
};

class MeasureRun {
public:
  /// Starts the sweep line at row 0 of `image`, attached to it.
  void begin(std::shared_ptr<viewer::ViewerImage> image);
  bool sweeping() const { return image_ && !finished_; }
  bool hasFirstMark() const { return firstRow_ >= 0; }
  int sweepRow() const { return sweepRow_; }
  /// One row down; from the last row back to row 0.
  void step();
  /// Fixes the first mark at the sweep line's row.
  void setFirstMark();
  /// Fixes the second mark, adds the (hidden) measuring line from the first mark to
  /// it and hides the sweep line; the length is appended to (0019,0061).
  Measurement setSecondMark();
  /// Forgets the picture (its labels go with it).
  void reset();

  static constexpr const char *kSweepTag = "measure.sweep";
  static constexpr const char *kMarkTag = "measure.mark";
  static constexpr const char *kLineTag = "measure.line";

private:
  imaging::Label &sweep();
  void mark(int row);
  static void appendText(dicom::DicomObject &object, dicom::Tag tag, const QString &text);

  std::shared_ptr<viewer::ViewerImage> image_;
  int sweepRow_ = 0;
  int firstRow_ = -1;
  bool finished_ = false;
};

} // namespace quendril
