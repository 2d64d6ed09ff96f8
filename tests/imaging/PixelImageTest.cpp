/*
 * Checks valueRange on grey, signed grey and colour images: signed grey samples are held biased,
 * so 32768 reads as 0; the colour range spans every channel; and an empty image gives a highest
 * value of 0.
 */
#include "imaging/PixelImage.h"

#include <gtest/gtest.h>

using namespace quendril::imaging;

TEST(PixelImage, ValueRangeOfGreySignedAndColour) {
  PixelImage grey;
  grey.width = 3;
  grey.height = 1;
  grey.bitsStored = 12;
  grey.grey = {7, 4095, 12};
  EXPECT_EQ(valueRange(grey).lowest, 7);
  EXPECT_EQ(valueRange(grey).highest, 4095);
  grey.isSigned = true;
  grey.grey = {32768 - 100, 32768 + 50, 32768};
  EXPECT_EQ(valueRange(grey).lowest, -100);
  EXPECT_EQ(valueRange(grey).highest, 50);
  PixelImage rgb;
  rgb.width = 1;
  rgb.height = 1;
  rgb.samples = 3;
  rgb.rgb = {10, 200, 30};
  EXPECT_EQ(valueRange(rgb).lowest, 10);
  EXPECT_EQ(valueRange(rgb).highest, 200);
  EXPECT_EQ(valueRange(PixelImage{}).highest, 0);
}
