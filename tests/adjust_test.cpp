// Adjustments before the conversion: the defaults keep every byte, each
// adjustment gives the value its formula gives for chosen pixels, and values
// out of range or pictures that are not RGB are refused.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "tessaline/tessaline.h"

namespace tessaline {
namespace {

// Every 8-bit value in every channel position: 256 pixels.
Image every_value() {
  Image picture{256, 1, PIXEL_RGB, {}};
  for (int v = 0; v < 256; ++v) {
    picture.pixels.push_back(static_cast<std::uint8_t>(v));
    picture.pixels.push_back(static_cast<std::uint8_t>(255 - v));
    picture.pixels.push_back(static_cast<std::uint8_t>(v * 7 % 256));
  }
  return picture;
}

TEST(Adjust, TheDefaultsKeepEveryByte) {
  const Image picture = every_value();
  const Result<Image> adjusted = adjust_picture(picture, {});
  ASSERT_TRUE(adjusted);
  EXPECT_EQ(adjusted->pixels, picture.pixels);
  EXPECT_TRUE(adjustments_are_neutral({}));
  EXPECT_FALSE(adjustments_are_neutral({0, 0, 0, 101}));
}

struct PixelCase {
  const char* name;
  Adjustments adjustments;
  std::array<std::uint8_t, 3> before;
  std::array<std::uint8_t, 3> after;  // round(255 sqrt(f((v / 255)^2))), worked out by hand
};

const PixelCase PIXEL_CASES[] = {
    // (128/255)^2 x 2 = 0.5039: 181.
    {"a stop brighter", {50, 0, 0, 100}, {128, 0, 255}, {181, 0, 255}},
    // (200/255)^2 / 4 = 0.1538: 100.
    {"two stops darker", {-100, 0, 0, 100}, {200, 255, 0}, {100, 128, 0}},
    // x^(1/2): 255 sqrt(64/255) = 127.75.
    {"gamma 2", {0, 0, 0, 200}, {64, 0, 255}, {128, 0, 255}},
    // x^2: 255 (100/255)^2 = 39.2.
    {"gamma 0.5", {0, 0, 0, 50}, {100, 0, 255}, {39, 0, 255}},
    // 0.25 (x / 0.25)^2: 64 gives 0.01588 (32); 128 stays near the pivot (129); white is kept.
    {"contrast 50", {0, 50, 0, 100}, {64, 128, 255}, {32, 129, 255}},
    // Grey: luma 0.299 of pure red is 139 in every channel.
    {"no saturation", {0, 0, -100, 100}, {255, 0, 0}, {139, 139, 139}},
    // Twice the distance from luma 0.299: red 1.701 is kept at 1, green and blue below 0 at 0.
    {"double saturation", {0, 0, 100, 100}, {255, 0, 0}, {255, 0, 0}},
    // Grey has no colour to change.
    {"saturation of grey", {0, 0, 70, 100}, {90, 90, 90}, {90, 90, 90}},
};

TEST(Adjust, EachAdjustmentFollowsItsFormula) {
  for (const PixelCase& c : PIXEL_CASES) {
    SCOPED_TRACE(c.name);
    const Image picture{1, 1, PIXEL_RGB, {c.before.begin(), c.before.end()}};
    const Result<Image> adjusted = adjust_picture(picture, c.adjustments);
    ASSERT_TRUE(adjusted);
    EXPECT_EQ(adjusted->pixels, std::vector<std::uint8_t>(c.after.begin(), c.after.end()));
  }
}

TEST(Adjust, BrighterAndHigherGammaNeverDarkenAValue) {
  const Image picture = every_value();
  for (const Adjustments& a : {Adjustments{30, 0, 0, 100}, Adjustments{0, 0, 0, 140}}) {
    const Result<Image> adjusted = adjust_picture(picture, a);
    ASSERT_TRUE(adjusted);
    int raised = 0;
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
      EXPECT_GE(adjusted->pixels[i], picture.pixels[i]) << i;
      raised += adjusted->pixels[i] > picture.pixels[i];
    }
    EXPECT_GT(raised, 500);
  }
}

TEST(Adjust, RefusesValuesOutOfRangeAndPicturesThatAreNotRgb) {
  const Image picture = every_value();
  for (const Adjustments& a :
       {Adjustments{101, 0, 0, 100}, Adjustments{0, -101, 0, 100}, Adjustments{0, 0, 101, 100},
        Adjustments{0, 0, 0, 24}, Adjustments{0, 0, 0, 401}})
    EXPECT_EQ(adjust_picture(picture, a).error, Error::adjustment_out_of_range);
  const Image grey{2, 1, PIXEL_GREY, {1, 2}};
  EXPECT_EQ(adjust_picture(grey, {10, 0, 0, 100}).error, Error::not_convertible);
  const Image short_rgb{2, 1, PIXEL_RGB, {1, 2, 3}};
  EXPECT_EQ(adjust_picture(short_rgb, {}).error, Error::not_convertible);
}

}  // namespace
}  // namespace tessaline
