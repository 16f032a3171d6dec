// The colour model: linear light, the palettes on that scale, the colour
// error and the starting bounds of the searches.

#include <gtest/gtest.h>

#include <cstdint>

#include "colour/colour_space.h"
#include "tessaline/palette.h"

namespace tessaline {
namespace {

TEST(Linearise, KnownValues) {
  // Each value is v * v * 257 / 255 rounded to nearest. 128 is a close call: 4210688 / 255 is
  // about 16512.502, so it rounds up to 16513.
  constexpr std::pair<int, std::int32_t> TABLE[] = {
      {0, 0},     {1, 1},       {2, 4},       {3, 9},       {16, 258},
      {64, 4128}, {128, 16513}, {192, 37153}, {254, 65022}, {255, 65535},
  };
  for (const auto& [v, linear] : TABLE)
    EXPECT_EQ(linearise(static_cast<std::uint8_t>(v)), linear) << "v = " << v;
}

// The reference computation in double precision, step by step: v * 257 * v /
// 255 + 0.5, truncated toward zero.
TEST(Linearise, EqualsDoublePrecisionFormulaForEveryInput) {
  // Starts below zero so that the strict comparison also holds for v = 0, whose result is 0.
  std::int32_t previous = -1;
  for (int v = 0; v < 256; ++v) {
    const double x = static_cast<double>(v);
    // The products are whole numbers of at most 257 * 255 * 255 = 16711425, exact in a double, so
    // nothing is rounded before the division.
    double y = x * 257.0;
    y = y * x;
    y = y / 255.0;
    y = y + 0.5;
    const auto expected = static_cast<std::int32_t>(y);
    const std::int32_t got = linearise(static_cast<std::uint8_t>(v));
    EXPECT_EQ(got, expected) << "v = " << v;
    EXPECT_GT(got, previous) << "not increasing at v = " << v;
    previous = got;
  }
}

TEST(LinearPalette, BlackAndWhiteInBothEditions) {
  const LinearPalette a = linear_palette_of(palette_of(Edition::A));
  const LinearPalette b = linear_palette_of(palette_of(Edition::B));
  EXPECT_EQ(a[0], (LinearColour{0, 0, 0}));
  EXPECT_EQ(b[0], (LinearColour{0, 0, 0}));
  // Edition A's white is not full scale: these are the linear values of 217, 218 and 216.
  EXPECT_EQ(a[1], (LinearColour{47458, 47897, 47022}));
  EXPECT_EQ(b[1], (LinearColour{65535, 65535, 65535}));
}

// Ties the palettes only to linearise; the absolute numbers are pinned by the tests above.
TEST(LinearPalette, EachChannelIsLinearised) {
  for (const Edition edition : {Edition::A, Edition::B}) {
    const Palette& palette = palette_of(edition);
    const LinearPalette linear = linear_palette_of(palette);
    for (int i = 0; i < 16; ++i)
      for (int c = 0; c < 3; ++c) EXPECT_EQ(linear[i][c], linearise(palette[i][c]));
  }
}

struct ErrorCase {
  LinearColour t;
  LinearColour p;
  std::int64_t error;
};

TEST(ColourError, WeightedSquares) {
  // The weights 299, 587 and 114 add up to 1000, so this is the error when all three channels
  // differ by 65535. The 64-bit factor comes first because 65535 * 65535 overflows a 32-bit int.
  constexpr std::int64_t MAX = std::int64_t{1000} * 65535 * 65535;
  // The sixth case has differences -3, 4 and -5, giving 2691 + 9392 + 2850 = 14933. In the last
  // the signs are mixed, yet the total is still MAX.
  const ErrorCase cases[] = {
      {{5, 6, 7}, {5, 6, 7}, 0},
      {{1, 0, 0}, {0, 0, 0}, 299},
      {{0, 1, 0}, {0, 0, 0}, 587},
      {{0, 0, 1}, {0, 0, 0}, 114},
      {{0, 0, 0}, {3, 0, 0}, 299 * 9},
      {{10, 20, 30}, {13, 16, 35}, 299 * 9 + 587 * 16 + 114 * 25},
      {{65535, 65535, 65535}, {0, 0, 0}, 4294836225000},
      {{0, 65535, 0}, {65535, 0, 65535}, MAX},
  };
  for (const ErrorCase& c : cases) {
    EXPECT_EQ(colour_error(c.t.data(), c.p), c.error);
    // Swapping the arguments, or negating every difference, changes nothing.
    EXPECT_EQ(colour_error(c.p.data(), c.t), c.error);
  }
}

TEST(ErrorBounds, AboveTheLargestTotals) {
  constexpr std::int64_t PIXEL_MAX = std::int64_t{1000} * 65535 * 65535;
  // 1000 * 65536 * 65536, one step above the largest channel difference; the other bounds are 2,
  // 16 and 336 times this.
  EXPECT_EQ(ERROR_BOUND_PIXEL, 4294967296000);
  EXPECT_EQ(ERROR_BOUND_PAIR, 8589934592000);
  EXPECT_EQ(ERROR_BOUND_CELL, 68719476736000);
  EXPECT_EQ(ERROR_BOUND_CELL_LINE, 1443109011456000);
  // Strictly greater, so even the worst possible total is still below the bound.
  EXPECT_GT(ERROR_BOUND_PIXEL, PIXEL_MAX);
  EXPECT_GT(ERROR_BOUND_PAIR, 2 * PIXEL_MAX);
  EXPECT_GT(ERROR_BOUND_CELL, 16 * PIXEL_MAX);
  EXPECT_EQ(16 * PIXEL_MAX, 68717379600000);
  // 336 is the pixel count of a cell line, 168 across and 2 down.
  EXPECT_GT(ERROR_BOUND_CELL_LINE, 336 * PIXEL_MAX);
  EXPECT_EQ(336 * PIXEL_MAX, 1443064971600000);
  // Still exact as a double, so the totals compare as the design's doubles would.
  EXPECT_LT(ERROR_BOUND_CELL_LINE, std::int64_t{1} << 53);
}

}  // namespace
}  // namespace tessaline
