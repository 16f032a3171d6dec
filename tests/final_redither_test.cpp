// The final pass: one serpentine sweep over the whole picture with the colours
// fixed, from zero error, rewriting only bitmap bytes and picture pixels.

#include "quantiser/reference/final_redither.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "conversion_fixture.h"
#include "tessaline/screen.h"
#include "test_support.h"

namespace tessaline::testing {
namespace {

// Every cell line hires, background black, character colour white.
void black_and_white(ScreenData& screen) {
  for (CellLineRecord& record : screen.records) {
    record.background = 0;
    record.border = 0;
    record.auxiliary = 0;
    record.colour_ram.fill(1);
  }
}

struct GreyPixel {
  int y, x;
  std::int32_t value;
};

struct SweepCase {
  const char* name;
  std::vector<GreyPixel> pixels;
  int y;  // the row whose bytes are checked
  std::array<std::uint8_t, 21> bytes;
};

// Greys worked out by hand against edition A's black and white: 16000 alone
// stays black, but with the 7/16 of 20000's error (8750) added it turns white.
// So the pixel that a row's sweep meets after the 20000 turns white, which
// shows the direction, and error crosses cell and cell-line boundaries.
TEST(FinalRedither, SweepDirectionAndErrorAcrossBoundaries) {
  const SweepCase cases[] = {
      {"EvenRowLeftToRight", {{0, 100, 20000}, {0, 101, 16000}}, 0, {0, 0, 0, 0, 0, 0,    0,
                                                                     0, 0, 0, 0, 0, 0x04, 0,
                                                                     0, 0, 0, 0, 0, 0,    0}},
      {"OddRowRightToLeft", {{1, 100, 20000}, {1, 99, 16000}}, 1, {0, 0, 0, 0, 0, 0,    0,
                                                                   0, 0, 0, 0, 0, 0x10, 0,
                                                                   0, 0, 0, 0, 0, 0,    0}},
      {"OddRowAcrossCells", {{3, 104, 20000}, {3, 103, 16000}}, 3, {0, 0, 0, 0, 0, 0,    0,
                                                                    0, 0, 0, 0, 0, 0x01, 0,
                                                                    0, 0, 0, 0, 0, 0,    0}},
      {"EvenRowAcrossCells", {{4, 15, 20000}, {4, 16, 16000}}, 4, {0, 0, 0x80, 0, 0, 0, 0,
                                                                   0, 0, 0,    0, 0, 0, 0,
                                                                   0, 0, 0,    0, 0, 0, 0}},
      // 20000 in odd row 1 sends 5/16 (6250) straight down and 1/16 down-left;
      // row 2, swept left to right, turns column 50 white.
      {"IntoTheNextCellLine", {{1, 50, 20000}, {2, 50, 20000}}, 2, {0, 0, 0, 0, 0, 0, 0x20,
                                                                    0, 0, 0, 0, 0, 0, 0,
                                                                    0, 0, 0, 0, 0, 0, 0}},
      {"NothingTurnsWhiteAlone", {{5, 50, 16000}, {5, 51, 16000}}, 5, {}},
  };
  for (const SweepCase& c : cases) {
    ConversionFixture fixture;
    black_and_white(fixture.screen);
    for (const GreyPixel& p : c.pixels) fixture.set_grey(p.y, p.x, p.value);
    Conversion conversion = fixture.conversion();
    final_redither(conversion);
    const CellLineRecord& record = fixture.screen.records[static_cast<std::size_t>(c.y / 2)];
    EXPECT_EQ(c.y % 2 == 0 ? record.bitmap_row0 : record.bitmap_row1, c.bytes) << c.name;
  }
}

// Exact palette colours move no error, so each row's bytes show the bit order
// directly: the same in odd rows, swept right to left, as in even ones.
TEST(FinalRedither, SameBitOrderInBothDirections) {
  ConversionFixture fixture;
  constexpr int B = 0, R = 6, X = 7;
  for (CellLineRecord& record : fixture.screen.records) {
    record.background = B;
    record.border = R;
    record.auxiliary = X;
    for (int cell = 0; cell < CELLS_PER_LINE; ++cell)
      record.colour_ram[static_cast<std::size_t>(cell)] =
          cell % 2 == 0 ? 2 : 12;  // hires red, multicolour purple
  }
  // Hires cells: pixel pattern 10110001 in even rows, 01001110 in odd rows.
  // Multicolour cells: pairs character, border, auxiliary, background in even
  // rows (10 01 11 00) and auxiliary, background, border, character in odd rows.
  constexpr std::array<int, 8> HIRES_EVEN = {2, 0, 2, 2, 0, 0, 0, 2};
  constexpr std::array<int, 8> HIRES_ODD = {0, 2, 0, 0, 2, 2, 2, 0};
  constexpr std::array<int, 4> MULTI_EVEN = {4, R, X, B};
  constexpr std::array<int, 4> MULTI_ODD = {X, B, R, 4};
  for (int y = 0; y < 160; ++y)
    for (int x = 0; x < 168; ++x) {
      const bool odd = y % 2 == 1;
      const int j = x % 8;
      const int colour = (x / 8) % 2 == 0
                             ? (odd ? HIRES_ODD : HIRES_EVEN)[static_cast<std::size_t>(j)]
                             : (odd ? MULTI_ODD : MULTI_EVEN)[static_cast<std::size_t>(j / 2)];
      fixture.set_colour(y, x, colour);
    }
  Conversion conversion = fixture.conversion();
  final_redither(conversion);
  for (int n = 0; n < 80; ++n)
    for (int cell = 0; cell < CELLS_PER_LINE; ++cell) {
      const CellLineRecord& record = fixture.screen.records[static_cast<std::size_t>(n)];
      const bool hires = cell % 2 == 0;
      ASSERT_EQ(record.bitmap_row0[static_cast<std::size_t>(cell)], hires ? 0xB1 : 0x9C)
          << "line " << n << " cell " << cell;
      ASSERT_EQ(record.bitmap_row1[static_cast<std::size_t>(cell)], hires ? 0x4E : 0xC6)
          << "line " << n << " cell " << cell;
    }
  const Result<Image> shown = draw_screen(fixture.screen, fixture.palette, false);
  ASSERT_TRUE(shown);
  for (int y = 0; y < 160; ++y)
    for (int x = 0; x < 168; ++x) {
      const std::int32_t* linear_pixel =
          fixture.linear.channels.data() + y * LINEAR_ROW_VALUES + 3 * x;
      int index = -1;
      for (int i = 0; i < 16; ++i)
        if (fixture.linear_palette[i] ==
            LinearColour{linear_pixel[0], linear_pixel[1], linear_pixel[2]})
          index = i;
      ASSERT_GE(index, 0);
      ASSERT_EQ(rgb_at(*shown, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)),
                fixture.palette[index])
          << y << "," << x;
    }
}

// The pass writes bitmap bytes only, and depends on nothing the search left:
// not on earlier bitmap bytes, nor on an earlier pass.
TEST(FinalRedither, WritesOnlyBitmapFromZeroError) {
  ConversionFixture fixture;
  fixture.fill_noise(0, 160, 81);
  std::mt19937 random(82);
  for (CellLineRecord& record : fixture.screen.records) {
    for (std::uint8_t& byte : record.bitmap_row0) byte = static_cast<std::uint8_t>(random());
    for (std::uint8_t& byte : record.bitmap_row1) byte = static_cast<std::uint8_t>(random());
    for (std::uint8_t& value : record.colour_ram) value = static_cast<std::uint8_t>(random() % 16);
    record.background = static_cast<std::uint8_t>(random() % 16);
    record.border = static_cast<std::uint8_t>(random() % 8);
    record.auxiliary = static_cast<std::uint8_t>(random() % 16);
  }
  const ScreenData before = fixture.screen;
  Conversion conversion = fixture.conversion();
  final_redither(conversion);
  const ScreenData first = fixture.screen;

  for (int n = 0; n < 80; ++n) {
    const CellLineRecord& a = before.records[static_cast<std::size_t>(n)];
    const CellLineRecord& b = first.records[static_cast<std::size_t>(n)];
    EXPECT_EQ(a.colour_ram, b.colour_ram);
    EXPECT_EQ(a.background, b.background);
    EXPECT_EQ(a.border, b.border);
    EXPECT_EQ(a.auxiliary, b.auxiliary);
  }

  // Scramble what the pass rewrites and run it again: the same result.
  for (CellLineRecord& record : fixture.screen.records) {
    record.bitmap_row0.fill(0x3C);
    record.bitmap_row1.fill(0xC3);
  }
  final_redither(conversion);
  for (int n = 0; n < 80; ++n) {
    EXPECT_EQ(fixture.screen.records[static_cast<std::size_t>(n)].bitmap_row0,
              first.records[static_cast<std::size_t>(n)].bitmap_row0);
    EXPECT_EQ(fixture.screen.records[static_cast<std::size_t>(n)].bitmap_row1,
              first.records[static_cast<std::size_t>(n)].bitmap_row1);
  }
}

}  // namespace
}  // namespace tessaline::testing
