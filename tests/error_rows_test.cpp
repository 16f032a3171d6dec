// The error-diffusion kernel: rounding and clamping of a pixel's target, where
// one pixel's and one double-wide pixel's error goes in either direction, and
// moving the rows on between cell lines.

#include "quantiser/reference/error_rows.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "conversion_fixture.h"
#include "quantiser/reference/cell_renderer.h"

namespace tessaline::testing {
namespace {

// Each row of the table equals (a + 8) >> 4, so carried error counts in sixteenths. A tie rises
// towards the larger number whatever its sign: -24 gives -16 >> 4 = -1, and 24 gives 32 >> 4 = 2.
// Division that truncates towards zero would differ at -9, where -1 / 16 is 0 but -1 >> 4 is -1.
TEST(PixelTarget, RoundsHalvesUpByArithmeticShift) {
  constexpr std::pair<std::int32_t, std::int32_t> TABLE[] = {
      {0, 0},    {7, 0},  {8, 1},  {-8, 0}, {-9, -1}, {-24, -1},
      {-25, -2}, {23, 1}, {24, 2}, {-1, 0}, {16, 1},  {-16, -1},
  };
  // A base of 1000 keeps every sum far from 0 and 65535, so only the rounding shows.
  for (const auto& [a, change] : TABLE)
    EXPECT_EQ(pixel_target(1000, a), 1000 + change) << "a = " << a;
}

TEST(PixelTarget, SumIsClampedToTheLinearScale) {
  EXPECT_EQ(pixel_target(0, -800), 0);
  // -9 rounds to -1, the smallest step that falls below the scale.
  EXPECT_EQ(pixel_target(0, -9), 0);
  // The next three straddle the lower bound: 5 - 6 is cut to 0, 5 - 5 lands on 0 by itself, and 5
  // - 4 must stay 1.
  EXPECT_EQ(pixel_target(5, -16 * 6), 0);
  EXPECT_EQ(pixel_target(5, -16 * 5), 0);
  EXPECT_EQ(pixel_target(5, -16 * 4), 1);
  EXPECT_EQ(pixel_target(65535, 800), 65535);
  EXPECT_EQ(pixel_target(65530, 16 * 6), 65535);
  EXPECT_EQ(pixel_target(65530, 16 * 4), 65534);
  // Twice the full scale in sixteenths is 2097120, which still fits in 32 bits.
  EXPECT_EQ(pixel_target(0, 16 * 65535 * 2), 65535);
  EXPECT_EQ(pixel_target(65535, -16 * 65535 * 2), 0);
}

// The error a pixel passes on is measured from the clamped target: what the
// clamp cut off is gone for good.
TEST(PixelTarget, ErrorPassedOnIsFromTheClampedTarget) {
  struct Case {
    Edition edition;
    std::int32_t value;
    std::int32_t carried;
    int colour;  // the only colour the cell may show
  };
  const Case cases[] = {
      {Edition::A, 0, -800, 0},     // pushed below black, black shown
      {Edition::B, 65535, 800, 1},  // pushed above white (65535 in edition B)
      {Edition::A, 0, -16 * 65535, 0},
  };
  for (const Case& c : cases) {
    ConversionFixture fixture(c.edition);
    // Eight pixels of three channels. The error rows below have ten slots, one more at each end,
    // so that error leaving the cell has somewhere to go.
    std::array<std::int32_t, 8 * 3> values{};
    for (int i = 0; i < 24; ++i) values[static_cast<std::size_t>(i)] = c.value;
    std::array<std::int32_t, 10 * 3> current{};
    std::array<std::int32_t, 10 * 3> next{};
    for (int channel = 0; channel < 3; ++channel)
      current[3 + channel] = c.carried;  // slot 1: pixel 0
    const std::array<std::int32_t, 10 * 3> current_before = current;
    const CellRow row = render_cell_row(values.data(), current.data(), next.data(), 1,
                                        cell_colours({c.colour, c.colour, c.colour}, c.colour),
                                        false, fixture.linear_palette);
    // -800 would move the target to -50, but it is clamped to 0 and black matches exactly.
    // Measured from -50 instead, the error would put 7 * -50 = -350 into the next slot.
    EXPECT_EQ(row.error, 0);
    // The carried value is still in slot 1: rendering reads a slot without clearing it.
    EXPECT_EQ(current, current_before);
    EXPECT_EQ(next, (std::array<std::int32_t, 10 * 3>{}));
  }
}

// Slots 1 to 5 stand for pixels, 0 and 6 for the margins that a pixel at either end spills into.
constexpr int SLOTS = 7;
using Row = std::array<std::int32_t, SLOTS * 3>;

// Every value differs from its neighbours and none of the rows starts at zero, so a share that
// overwrites instead of adding, or lands in the wrong slot or channel, is noticed.
Row filled_row(std::int32_t base) {
  Row row{};
  for (int i = 0; i < SLOTS * 3; ++i) row[static_cast<std::size_t>(i)] = base + i;
  return row;
}

// Expected row: the start plus, per slot, weight1 * e1 + weight2 * e2.
Row expected_row(const Row& start, const std::array<int, SLOTS>& weight1,
                 const std::array<int, SLOTS>& weight2, const std::array<std::int32_t, 3>& e1,
                 const std::array<std::int32_t, 3>& e2) {
  // Shares are added as whole sixteenths, undivided, so nothing is rounded until pixel_target
  // shifts the sum.
  Row row = start;
  for (int s = 0; s < SLOTS; ++s)
    for (int c = 0; c < 3; ++c)
      row[static_cast<std::size_t>(3 * s + c)] +=
          weight1[static_cast<std::size_t>(s)] * e1[static_cast<std::size_t>(c)] +
          weight2[static_cast<std::size_t>(s)] * e2[static_cast<std::size_t>(c)];
  return row;
}

struct PixelCase {
  const char* name;
  int s;
  int d;
  std::array<int, SLOTS> current;
  std::array<int, SLOTS> next;
};

// The weights 7 + 3 + 5 + 1 make 16, so the whole error is handed on, margins included. In
// LeftToRight, channel 0 of current slot 4 starts at 112 and becomes 112 + 7 * 3 = 133.
TEST(DiffusePixel, FourSlotsMirroredByDirection) {
  const PixelCase cases[] = {
      // 7 ahead; below-behind 3, below 5, below-ahead 1.
      {"LeftToRight", 3, +1, {0, 0, 0, 0, 7, 0, 0}, {0, 0, 3, 5, 1, 0, 0}},
      {"RightToLeft", 3, -1, {0, 0, 7, 0, 0, 0, 0}, {0, 0, 1, 5, 3, 0, 0}},
      {"IntoLeftMargin", 1, -1, {7, 0, 0, 0, 0, 0, 0}, {1, 5, 3, 0, 0, 0, 0}},
      {"IntoRightMargin", 5, +1, {0, 0, 0, 0, 0, 0, 7}, {0, 0, 0, 0, 3, 5, 1}},
  };
  const std::array<std::int32_t, 3> e = {3, -20, 1000};
  for (const PixelCase& c : cases) {
    Row current = filled_row(100);
    Row next = filled_row(-50);
    diffuse_pixel(current.data(), next.data(), c.s, c.d, e.data());
    EXPECT_EQ(current, expected_row(filled_row(100), c.current, {}, e, {})) << c.name;
    EXPECT_EQ(next, expected_row(filled_row(-50), c.next, {}, e, {})) << c.name;
  }
}

struct PairCase {
  const char* name;
  int s1;
  int d;
  std::array<int, SLOTS> current1, current2, next1, next2;
};

// Only 9/16 of e1 appears here, all of it in the next row. In LeftToRight, channel 0 of next slot
// 2 goes from -44 to -44 + 5 * 5 + 3 * -2 = -25.
TEST(DiffusePair, FiveSlotsAndNothingInTheSecondPixelsOwnSlot) {
  const PairCase cases[] = {
      // s1 = 2, s2 = 3: 7e2 at 4; next: 3e1 at 1, 5e1 + 3e2 at 2, e1 + 5e2 at 3, e2 at 4.
      {"LeftToRight",
       2,
       +1,
       {0, 0, 0, 0, 0, 0, 0},
       {0, 0, 0, 0, 7, 0, 0},
       {0, 3, 5, 1, 0, 0, 0},
       {0, 0, 3, 5, 1, 0, 0}},
      // s1 = 4, s2 = 3: the mirror image.
      {"RightToLeft",
       4,
       -1,
       {0, 0, 0, 0, 0, 0, 0},
       {0, 0, 7, 0, 0, 0, 0},
       {0, 0, 0, 1, 5, 3, 0},
       {0, 0, 1, 5, 3, 0, 0}},
  };
  const std::array<std::int32_t, 3> e1 = {5, -7, 300};
  const std::array<std::int32_t, 3> e2 = {-2, 11, -1000};
  for (const PairCase& c : cases) {
    Row current = filled_row(100);
    Row next = filled_row(-50);
    diffuse_pair(current.data(), next.data(), c.s1, c.d, e1.data(), e2.data());
    EXPECT_EQ(current, expected_row(filled_row(100), c.current1, c.current2, e1, e2)) << c.name;
    EXPECT_EQ(next, expected_row(filled_row(-50), c.next1, c.next2, e1, e2)) << c.name;

    // The same as diffusing the two pixels one after the other, less the first
    // pixel's same-row share, which went into the second pixel's target.
    Row current_single = filled_row(100);
    Row next_single = filled_row(-50);
    diffuse_pixel(current_single.data(), next_single.data(), c.s1, c.d, e1.data());
    diffuse_pixel(current_single.data(), next_single.data(), c.s1 + c.d, c.d, e2.data());
    // Slot s1 + d is 3 in both cases. Its channel 0 gained 7 * 5 = 35 from the first call, and the
    // second call adds nothing to its own slot, so taking 35 away restores the start value.
    for (int channel = 0; channel < 3; ++channel)
      current_single[static_cast<std::size_t>(3 * (c.s1 + c.d) + channel)] -=
          7 * e1[static_cast<std::size_t>(channel)];
    EXPECT_EQ(current, current_single) << c.name;
    EXPECT_EQ(next, next_single) << c.name;
  }
}

// Row 2 holds what the finished cell line passed down, and becomes the first row of the next one.
// Rows 1 and 2 must then be zero, or old error would be counted again.
TEST(ErrorRows, ShiftMovesRowTwoUpAndClearsTheRest) {
  ErrorRows rows = noisy_rows(7);
  const ErrorRows before = rows;
  error_rows_shift(rows);
  for (int s = 0; s < FULL_ROW_SLOTS; ++s)
    for (int c = 0; c < CHANNELS; ++c) {
      EXPECT_EQ(error_row(rows, 0)[s * 3 + c], error_row(before, 2)[s * 3 + c]) << "slot " << s;
      EXPECT_EQ(error_row(rows, 1)[s * 3 + c], 0) << "slot " << s;
      EXPECT_EQ(error_row(rows, 2)[s * 3 + c], 0) << "slot " << s;
    }
}

TEST(ErrorRows, CopyTakesTheSlotRangeOfEveryRow) {
  const ErrorRows source = noisy_rows(3);
  ErrorRows window = error_rows_create(3, 10);
  error_rows_clear(window);
  // The arguments are destination, its first slot, source, its first slot and the slot count. Ten
  // slots fill the window, and slot 40 begins at value 120.
  error_rows_copy(window, 0, source, 40, 10);
  for (int r = 0; r < 3; ++r)
    for (int i = 0; i < 30; ++i)
      EXPECT_EQ(error_row(window, r)[i], error_row(source, r)[40 * 3 + i]);

  // Another seed makes the untouched slots differ from the source, so a copy that runs past slots
  // 40 to 49 is caught.
  ErrorRows back = noisy_rows(4);
  const ErrorRows back_before = back;
  error_rows_copy(back, 40, window, 0, 10);
  for (int r = 0; r < 3; ++r)
    for (int i = 0; i < FULL_ROW_SLOTS * 3; ++i) {
      const bool inside = i >= 40 * 3 && i < 50 * 3;
      EXPECT_EQ(error_row(back, r)[i],
                inside ? error_row(source, r)[i] : error_row(back_before, r)[i]);
    }
}

TEST(ErrorRows, ClearZeroesMargins) {
  ErrorRows rows = noisy_rows(5);
  error_rows_clear(rows);
  for (const std::int32_t value : rows.sums) ASSERT_EQ(value, 0);
  // The size check shows that the loop above covered all three rows with their margins, and did
  // not pass merely because sums was empty.
  EXPECT_EQ(rows.sums.size(), 3u * FULL_ROW_SLOTS * 3u);
}

}  // namespace
}  // namespace tessaline::testing
