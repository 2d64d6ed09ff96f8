#pragma once
// DICOM images made by the tests: a grey CR image of a given size whose pixels a
// function draws, with the identifying attributes a stored exposure carries.
#include "dicom/DicomObject.h"

#include <functional>

namespace quendril::test {

inline dicom::DicomObject greyImage(int width, int height, int bitsStored,
                                    const std::function<uint16_t(int x, int y)> &value,
                                    const QString &studyUid = QStringLiteral("1.2.3")) {
  imaging::PixelImage p;
  p.width = width;
  p.height = height;
  p.bitsStored = bitsStored;
  p.grey.resize(size_t(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      p.grey[size_t(y) * width + x] = value(x, y);
  dicom::DicomObject o;
  o.setText(dicom::Tag{0x0008, 0x0016}, QStringLiteral("1.2.840.10008.5.1.4.1.1.1"));
  o.setText(dicom::Tag{0x0008, 0x0018}, dicom::newUid());
  o.setText(dicom::Tag{0x0020, 0x000D}, studyUid);
  o.setText(dicom::Tag{0x0020, 0x000E}, studyUid + QStringLiteral(".1"));
  o.setPixels(p);
  return o;
}

} // namespace quendril::test
