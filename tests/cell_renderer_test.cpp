// Rendering one cell: what a trial and a commit write, the bit order of both
// pixel rows, hires or multicolour by colour-RAM value, and the tie rules.

#include "quantiser/reference/cell_renderer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "conversion_fixture.h"

namespace tessaline::testing {
namespace {

struct ModeCase {
  const char* name;
  int colour_ram;
};

void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.name; }

class TrialAndCommit : public ::testing::TestWithParam<ModeCase> {};

// A trial and a commit give the same bytes and error; only the commit writes
// the diffused error back, and neither writes the screen data.
TEST_P(TrialAndCommit, TrialLeavesTheRowsAndNeitherWritesTheScreen) {
  constexpr int COLUMN = 80;
  constexpr int ROW = 40;
  const int colour_ram = GetParam().colour_ram;
  const Registers registers = {6, 3, 15};

  ConversionFixture fixture;
  fixture.fill_noise(ROW, 2, 11);
  const ErrorRows start = noisy_rows(12);
  ErrorRows commit_rows = start;
  ErrorRows trial_rows = start;
  Conversion conversion = fixture.conversion();
  const RenderedCell committed =
      render_cell(conversion, COLUMN, ROW, commit_rows, RenderMode::commit, registers, colour_ram);
  const RenderedCell tried =
      render_cell(conversion, COLUMN, ROW, trial_rows, RenderMode::trial, registers, colour_ram);

  EXPECT_NE(commit_rows.sums, start.sums) << "the commit wrote nothing back";
  EXPECT_EQ(trial_rows.sums, start.sums);
  EXPECT_EQ(tried.error, committed.error);
  EXPECT_GT(tried.error, 0);
  EXPECT_EQ(tried.bytes, committed.bytes);
  EXPECT_NE(tried.bytes, (std::array<std::uint8_t, 2>{0, 0})) << "a cell of noise took one colour";
  const ScreenData untouched{};
  for (std::size_t n = 0; n < CELL_LINES; ++n)
    EXPECT_EQ(
        std::memcmp(&fixture.screen.records[n], &untouched.records[n], sizeof untouched.records[n]),
        0)
        << "cell line " << n;
}

INSTANTIATE_TEST_SUITE_P(Modes, TrialAndCommit,
                         ::testing::Values(ModeCase{"Hires", 5}, ModeCase{"Multicolour", 13}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two single pixel errors, worked out by hand: row 0's last pixel (column 15)
// pushes its error past the cell's right edge, row 1's last pixel (column 8,
// swept right to left) past its left edge.  The whole 10-slot window goes back,
// side columns included, added to what they held.
TEST(RenderCell, CommitWritesTheWindowBack) {
  ConversionFixture fixture;
  fixture.set_grey(0, 15, 1);  // error 1 with black
  fixture.set_grey(1, 8, 16);  // error 16 with black
  ErrorRows rows = zero_rows();
  for (int r = 0; r < 3; ++r)
    for (int s = 0; s < FULL_ROW_SLOTS; ++s)
      if (s < 9 || s > 16)
        for (int c = 0; c < 3; ++c) slot(rows, r, s, c) = 999;
  const ErrorRows start = rows;

  Conversion conversion = fixture.conversion();
  const RenderedCell cell = render_cell(conversion, 8, 0, rows, RenderMode::commit, {0, 0, 0}, 1);
  EXPECT_EQ(cell.error, 1000 * 1 + 1000 * 16 * 16);
  EXPECT_EQ(cell.bytes, (std::array<std::uint8_t, 2>{0, 0}));

  ErrorRows expected = start;
  for (int c = 0; c < 3; ++c) {
    slot(expected, 0, 17, c) += 7;   // row 0, ahead of column 15
    slot(expected, 1, 17, c) += 1;   // below-ahead
    slot(expected, 1, 16, c) += 5;   // below
    slot(expected, 1, 15, c) += 3;   // below-behind
    slot(expected, 1, 8, c) += 112;  // row 1, ahead of column 8 (to the left)
    slot(expected, 2, 8, c) += 16;
    slot(expected, 2, 9, c) += 80;
    slot(expected, 2, 10, c) += 48;
  }
  EXPECT_EQ(rows.sums, expected.sums);
}

struct BitOrderCase {
  const char* name;
  int column;
  int row;
  int background, colour_ram, border, auxiliary;
  std::vector<int> selectors0;  // per pixel (hires) or per double-wide pixel, left to right
  std::vector<int> selectors1;
  std::uint8_t byte0;
  std::uint8_t byte1;
};

void PrintTo(const BitOrderCase& c, std::ostream* out) { *out << c.name; }

class BitOrder : public ::testing::TestWithParam<BitOrderCase> {};

// Pictures made of exact palette colours, so that no error moves and every
// pixel takes the colour it shows.  Bit 7 is the leftmost pixel in both rows.
TEST_P(BitOrder, LeftmostPixelIsBitSevenInBothRows) {
  const BitOrderCase& c = GetParam();
  ConversionFixture fixture;
  const CellColours colours = cell_colours({c.background, c.border, c.auxiliary}, c.colour_ram);
  const int width = is_multicolour(c.colour_ram) ? 2 : 1;
  for (int p = 0; p < 2; ++p) {
    const std::vector<int>& selectors = p == 0 ? c.selectors0 : c.selectors1;
    for (int j = 0; j < 8; ++j)
      fixture.set_colour(c.row + p, c.column + j, colours[selectors[j / width]]);
  }
  ErrorRows rows = zero_rows();
  Conversion conversion = fixture.conversion();
  const RenderedCell cell = render_cell(conversion, c.column, c.row, rows, RenderMode::commit,
                                        {c.background, c.border, c.auxiliary}, c.colour_ram);
  EXPECT_EQ(cell.error, 0);
  EXPECT_EQ(cell.bytes[0], c.byte0);
  EXPECT_EQ(cell.bytes[1], c.byte1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BitOrder,
    ::testing::Values(
        BitOrderCase{"HiresFirstCell",
                     0,
                     0,
                     0,
                     2,
                     0,
                     0,
                     {1, 0, 1, 1, 0, 0, 0, 1},
                     {0, 1, 0, 0, 1, 1, 1, 0},
                     0xB1,
                     0x4E},
        BitOrderCase{"HiresLastCell",
                     160,
                     158,
                     9,
                     6,
                     3,
                     1,
                     {0, 0, 0, 0, 0, 0, 0, 1},
                     {1, 0, 0, 0, 0, 0, 0, 0},
                     0x01,
                     0x80},
        // Bit pairs: background 00, character 10, border 01, auxiliary 11.
        BitOrderCase{
            "MulticolourFirstCell", 0, 0, 0, 12, 6, 7, {1, 2, 3, 0}, {3, 0, 2, 1}, 0x9C, 0xC6},
        BitOrderCase{"MulticolourMiddleCell",
                     88,
                     70,
                     14,
                     10,
                     5,
                     11,
                     {2, 0, 0, 0},
                     {0, 0, 0, 2},
                     0x40,
                     0x01}),
    [](const auto& info) { return std::string(info.param.name); });

struct ColourRamCase {
  const char* name;
  int colour_ram;
  int picture_colour;
  std::uint8_t byte;
};

void PrintTo(const ColourRamCase& c, std::ostream* out) { *out << c.name; }

class ColourRam : public ::testing::TestWithParam<ColourRamCase> {};

// Background 3, border 1, auxiliary 2; a cell all of one colour.
TEST_P(ColourRam, ModeAndCharacterColour) {
  const ColourRamCase& c = GetParam();
  ConversionFixture fixture;
  for (int y = 0; y < 2; ++y)
    for (int x = 40; x < 48; ++x) fixture.set_colour(y, x, c.picture_colour);
  ErrorRows rows = zero_rows();
  Conversion conversion = fixture.conversion();
  const RenderedCell cell =
      render_cell(conversion, 40, 0, rows, RenderMode::commit, {3, 1, 2}, c.colour_ram);
  EXPECT_EQ(cell.error, 0);
  EXPECT_EQ(cell.bytes, (std::array<std::uint8_t, 2>{c.byte, c.byte}));
}

INSTANTIATE_TEST_SUITE_P(Cases, ColourRam,
                         ::testing::Values(ColourRamCase{"Ram7HiresColour7", 7, 7, 0xFF},
                                           ColourRamCase{"Ram0HiresColour0", 0, 0, 0xFF},
                                           ColourRamCase{"Ram8MulticolourColour0", 8, 0, 0xAA},
                                           ColourRamCase{"Ram15MulticolourColour7", 15, 7, 0xAA},
                                           ColourRamCase{"Ram8ShowsBorder", 8, 1, 0x55},
                                           ColourRamCase{"Ram9ShowsAuxiliary", 9, 2, 0xFF},
                                           ColourRamCase{"Ram7ShowsBackground", 7, 3, 0x00}),
                         [](const auto& info) { return std::string(info.param.name); });

struct TieCase {
  const char* name;
  int background, colour_ram, border, auxiliary;
};

void PrintTo(const TieCase& c, std::ostream* out) { *out << c.name; }

class Ties : public ::testing::TestWithParam<TieCase> {};

// When several of the cell's colours are one palette index, the lowest
// selector takes every pixel: the bytes are 0.
TEST_P(Ties, EqualColoursTakeTheLowestSelector) {
  const TieCase& c = GetParam();
  ConversionFixture fixture;
  fixture.fill_noise(20, 2, 5);
  ErrorRows rows = noisy_rows(6);
  Conversion conversion = fixture.conversion();
  const RenderedCell cell = render_cell(conversion, 64, 20, rows, RenderMode::commit,
                                        {c.background, c.border, c.auxiliary}, c.colour_ram);
  EXPECT_EQ(cell.bytes, (std::array<std::uint8_t, 2>{0, 0}));
}

INSTANTIATE_TEST_SUITE_P(Cases, Ties,
                         ::testing::Values(TieCase{"HiresBackgroundIsCharacterColour", 5, 5, 0, 1},
                                           TieCase{"AllFourEqual", 5, 13, 5, 5},
                                           TieCase{"AllFourBlack", 0, 8, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Border and auxiliary the same index: the border (01) is always taken, never
// the auxiliary (11).
TEST(RenderCell, BorderEqualToAuxiliaryNeverShowsAuxiliary) {
  {
    ConversionFixture fixture;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 8; ++x) fixture.set_colour(y, x, 6);
    ErrorRows rows = zero_rows();
    Conversion conversion = fixture.conversion();
    const RenderedCell cell =
        render_cell(conversion, 0, 0, rows, RenderMode::commit, {0, 6, 6}, 10);
    EXPECT_EQ(cell.error, 0);
    EXPECT_EQ(cell.bytes, (std::array<std::uint8_t, 2>{0x55, 0x55}));
  }
  ConversionFixture fixture;
  fixture.fill_noise(0, 160, 9);
  ErrorRows rows = noisy_rows(10);
  Conversion conversion = fixture.conversion();
  int border_pairs = 0;
  for (int row = 0; row < 160; row += 2)
    for (int column = 0; column < 168; column += 8) {
      const RenderedCell cell =
          render_cell(conversion, column, row, rows, RenderMode::trial, {0, 6, 6}, 10);
      for (const std::uint8_t byte : cell.bytes)
        for (int m = 0; m < 4; ++m) {
          const int code = (byte >> (6 - 2 * m)) & 3;
          ASSERT_NE(code, 3) << "auxiliary chosen at row " << row << " column " << column;
          border_pairs += code == 1;
        }
    }
  EXPECT_GT(border_pairs, 0) << "the picture never called for the border colour";
}

TEST(RenderCell, ExactBackgroundCellScoresZeroAndDiffusesNothing) {
  ConversionFixture fixture;
  for (int y = 60; y < 62; ++y)
    for (int x = 96; x < 104; ++x) fixture.set_colour(y, x, 9);
  ErrorRows rows = noisy_rows(21);
  for (int r = 0; r < 3; ++r)
    for (int s = 96; s < 106; ++s)
      for (int c = 0; c < 3; ++c) slot(rows, r, s, c) = 0;  // the cell's window
  const ErrorRows start = rows;
  Conversion conversion = fixture.conversion();
  const RenderedCell cell = render_cell(conversion, 96, 60, rows, RenderMode::commit, {9, 2, 4}, 3);
  EXPECT_EQ(cell.error, 0);
  EXPECT_EQ(cell.bytes, (std::array<std::uint8_t, 2>{0, 0}));
  EXPECT_EQ(rows.sums, start.sums);
}

struct GreyPixel {
  int p;  // the cell's pixel row, 0 or 1
  int j;  // the cell's pixel column
  std::int32_t value;
};

struct SweepCase {
  const char* name;
  Edition edition;
  int colour_ram;
  std::vector<GreyPixel> pixels;
  std::uint8_t byte0;
  std::uint8_t byte1;
};

void PrintTo(const SweepCase& c, std::ostream* out) { *out << c.name; }

class Sweep : public ::testing::TestWithParam<SweepCase> {};

// Greys worked out by hand with background black and character colour white.
// Hires, edition A: 16000 alone stays black, but with the 7/16 of a 20000's
// error (8750) it turns white, so the pixel met after the 20000 shows the
// direction of the row.  Multicolour, edition B (white 65535): a pair 45000,
// 20000 scores 3.600e12 with black and 3.394e12 with white only because each
// candidate's second pixel includes 7/16 of that candidate's own first-pixel
// error; without it black would win (2.425e12 against 2.495e12).
TEST_P(Sweep, RowDirectionAndPairJudgement) {
  const SweepCase& c = GetParam();
  ConversionFixture fixture(c.edition);
  for (const GreyPixel& pixel : c.pixels) fixture.set_grey(20 + pixel.p, 48 + pixel.j, pixel.value);
  ErrorRows rows = zero_rows();
  Conversion conversion = fixture.conversion();
  const RenderedCell cell =
      render_cell(conversion, 48, 20, rows, RenderMode::trial, {0, 0, 0}, c.colour_ram);
  EXPECT_EQ(cell.bytes[0], c.byte0);
  EXPECT_EQ(cell.bytes[1], c.byte1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Sweep,
    ::testing::Values(
        SweepCase{"FirstRowLeftToRight", Edition::A, 1, {{0, 3, 20000}, {0, 4, 16000}}, 0x08, 0x00},
        SweepCase{
            "SecondRowRightToLeft", Edition::A, 1, {{1, 4, 20000}, {1, 3, 16000}}, 0x00, 0x10},
        SweepCase{"NeitherAlone", Edition::A, 1, {{1, 3, 16000}, {1, 4, 16000}}, 0x00, 0x00},
        // The pair's first pixel is the one met first: the left one in row 0,
        // the right one in row 1.
        SweepCase{"PairInFirstRow", Edition::B, 9, {{0, 0, 45000}, {0, 1, 20000}}, 0x80, 0x00},
        SweepCase{"PairInSecondRow", Edition::B, 9, {{1, 7, 45000}, {1, 6, 20000}}, 0x00, 0x02},
        SweepCase{
            "PairInSecondRowMirrored", Edition::B, 9, {{1, 6, 45000}, {1, 7, 20000}}, 0x00, 0x00}),
    [](const auto& info) { return std::string(info.param.name); });

struct MarginCase {
  const char* name;
  int column;
  int margin_slot;
  int colour_ram;
};

void PrintTo(const MarginCase& c, std::ostream* out) { *out << c.name; }

class Margins : public ::testing::TestWithParam<MarginCase> {};

// Error pushed past the picture's edge lands in the margin slot, and whatever a
// margin holds is never read back.
TEST_P(Margins, EdgeErrorGoesToTheMarginAndIsNeverRead) {
  const MarginCase& c = GetParam();
  ConversionFixture plain;
  ConversionFixture loaded;
  plain.fill_noise(0, 2, 31);
  loaded.fill_noise(0, 2, 31);
  ErrorRows plain_rows = zero_rows();
  ErrorRows loaded_rows = zero_rows();
  for (int r = 0; r < 3; ++r)
    for (int ch = 0; ch < 3; ++ch) slot(loaded_rows, r, c.margin_slot, ch) = 16 * 60000;

  Conversion plain_conversion = plain.conversion();
  Conversion loaded_conversion = loaded.conversion();
  const RenderedCell plain_cell = render_cell(plain_conversion, c.column, 0, plain_rows,
                                              RenderMode::commit, {0, 2, 7}, c.colour_ram);
  const RenderedCell loaded_cell = render_cell(loaded_conversion, c.column, 0, loaded_rows,
                                               RenderMode::commit, {0, 2, 7}, c.colour_ram);
  EXPECT_EQ(plain_cell.error, loaded_cell.error);
  EXPECT_EQ(plain_cell.bytes, loaded_cell.bytes);

  bool margin_received = false;
  for (int r = 0; r < 3; ++r)
    for (int s = 0; s < FULL_ROW_SLOTS; ++s)
      for (int ch = 0; ch < 3; ++ch) {
        const std::int32_t added = s == c.margin_slot ? 16 * 60000 : 0;
        ASSERT_EQ(slot(loaded_rows, r, s, ch), slot(plain_rows, r, s, ch) + added);
        margin_received =
            margin_received || (s == c.margin_slot && slot(plain_rows, r, s, ch) != 0);
      }
  EXPECT_TRUE(margin_received);
}

INSTANTIATE_TEST_SUITE_P(Cases, Margins,
                         ::testing::Values(MarginCase{"LeftHires", 0, 0, 1},
                                           MarginCase{"LeftMulticolour", 0, 0, 9},
                                           MarginCase{"RightHires", 160, 169, 1},
                                           MarginCase{"RightMulticolour", 160, 169, 9}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessaline::testing
