// Fitting one cell line for given register colours: the colour-RAM value of
// least error per cell (the lowest on a tie), trials that leave the caller's
// rows alone, and the error carried from each cell into the next.

#include "quantiser/reference/cell_line_fitter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "conversion_fixture.h"

namespace tessaline::testing {
namespace {

constexpr int BACKGROUND = 0, BORDER = 1, AUXILIARY = 10;

// Cells of exact palette colours, so that every cell scores 0 with its best
// values and passes no error on.  For each cell: what the picture holds and the
// colour-RAM value that must win.
struct CellCase {
  const char* what;
  std::array<int, 8> row0;  // palette colour per pixel
  std::array<int, 8> row1;
  int expected;
};

const std::vector<CellCase>& cell_cases() {
  static const std::vector<CellCase> cases = {
      // Every value scores 0: the lowest stays.
      {"all background", {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, 0},
      // Hires 5 and multicolour 13 both exact: hires wins the tie.
      {"all colour 5", {5, 5, 5, 5, 5, 5, 5, 5}, {5, 5, 5, 5, 5, 5, 5, 5}, 5},
      {"colour 3 and background", {3, 0, 3, 0, 0, 0, 3, 3}, {0, 3, 3, 3, 0, 0, 0, 0}, 3},
      // Only multicolour shows the auxiliary colour; all of 8..15 tie.
      {"all auxiliary", {10, 10, 10, 10, 10, 10, 10, 10}, {10, 10, 10, 10, 10, 10, 10, 10}, 8},
      // Auxiliary, border and colour 6 in pairs: only multicolour 14.
      {"auxiliary and colour 6", {10, 10, 6, 6, 10, 10, 0, 0}, {6, 6, 6, 6, 1, 1, 10, 10}, 14},
      // The border colour (1) as hires character colour 1 beats multicolour.
      {"border colour", {1, 1, 0, 0, 1, 1, 0, 0}, {1, 0, 1, 0, 1, 0, 1, 0}, 1},
  };
  return cases;
}

TEST(FitCellLine, EachCellTakesTheLowestValueOfLeastError) {
  ConversionFixture fixture;
  constexpr int ROW = 36;
  const auto& cases = cell_cases();
  for (int cell = 0; cell < CELLS_PER_LINE; ++cell) {
    const CellCase& c = cases[static_cast<std::size_t>(cell) % cases.size()];
    for (int j = 0; j < 8; ++j) {
      fixture.set_colour(ROW, 8 * cell + j, c.row0[static_cast<std::size_t>(j)]);
      fixture.set_colour(ROW + 1, 8 * cell + j, c.row1[static_cast<std::size_t>(j)]);
    }
  }
  ErrorRows rows = zero_rows();
  ErrorRows own_rows = zero_rows();
  Conversion conversion = fixture.conversion();
  EXPECT_EQ(fit_cell_line(conversion, ROW, rows, own_rows, RenderMode::commit,
                          {BACKGROUND, BORDER, AUXILIARY}),
            0);
  for (int cell = 0; cell < CELLS_PER_LINE; ++cell) {
    const CellCase& c = cases[static_cast<std::size_t>(cell) % cases.size()];
    EXPECT_EQ(fixture.screen.records[ROW / 2].colour_ram[static_cast<std::size_t>(cell)],
              c.expected)
        << "cell " << cell << ": " << c.what;
  }
  EXPECT_EQ(rows.sums, zero_rows().sums);
}

// Two fixtures hold the same cell line `row / 2`.
void expect_same_cell_line(const ConversionFixture& a, const ConversionFixture& b, int row) {
  const CellLineRecord& ra = a.screen.records[static_cast<std::size_t>(row / 2)];
  const CellLineRecord& rb = b.screen.records[static_cast<std::size_t>(row / 2)];
  EXPECT_EQ(ra.colour_ram, rb.colour_ram);
  EXPECT_EQ(ra.bitmap_row0, rb.bitmap_row0);
  EXPECT_EQ(ra.bitmap_row1, rb.bitmap_row1);
}

// A cell line of noise fitted and committed from noisy rows, beside a second
// fixture with the same picture, untouched, to do the same another way.
struct FittedNoise {
  ConversionFixture fitted;
  ConversionFixture other;
  ErrorRows start;
  ErrorRows fit_rows;
  std::int64_t total = 0;

  FittedNoise(int row, int background, int border, int auxiliary, std::uint32_t seed)
      : start(noisy_rows(seed + 1)), fit_rows(start) {
    fitted.fill_noise(row, 2, seed);
    other.fill_noise(row, 2, seed);
    ErrorRows own_rows = zero_rows();
    Conversion conversion = fitted.conversion();
    total = fit_cell_line(conversion, row, fit_rows, own_rows, RenderMode::commit,
                          {background, border, auxiliary});
  }
};

TEST(FitCellLine, TrialLeavesCallersRowsAndEqualsTheCommit) {
  constexpr int ROW = 100;
  ConversionFixture tried;
  ConversionFixture committed;
  tried.fill_noise(ROW, 2, 41);
  committed.fill_noise(ROW, 2, 41);
  const ErrorRows start = noisy_rows(42);
  ErrorRows trial_rows = start;
  ErrorRows commit_rows = start;
  ErrorRows own_rows = noisy_rows(43);  // whatever a previous call left there

  Conversion trial_conversion = tried.conversion();
  Conversion commit_conversion = committed.conversion();
  const std::int64_t trial_total =
      fit_cell_line(trial_conversion, ROW, trial_rows, own_rows, RenderMode::trial, {4, 6, 11});
  const std::int64_t commit_total =
      fit_cell_line(commit_conversion, ROW, commit_rows, own_rows, RenderMode::commit, {4, 6, 11});
  EXPECT_EQ(trial_rows.sums, start.sums);
  EXPECT_NE(commit_rows.sums, start.sums);
  EXPECT_EQ(trial_total, commit_total);
  EXPECT_GT(trial_total, 0);
  // A trial writes no screen data; the commit writes the cell line it fitted.
  expect_same_cell_line(tried, ConversionFixture(), ROW);
  const CellLineRecord& record = committed.screen.records[ROW / 2];
  EXPECT_TRUE(std::any_of(record.colour_ram.begin(), record.colour_ram.end(),
                          [](std::uint8_t v) { return v != 0; }));
}

// Replaying the cells one by one from the same start: each cell's 16 trials
// start from the rows as the previous cell's commit left them, the winner is
// the first of least error, and the total is the sum of the commits.
TEST(FitCellLine, EachCellStartsFromThePreviousCellsCommit) {
  constexpr int ROW = 10;
  constexpr int B = 12, R = 3, X = 9;
  FittedNoise fit(ROW, B, R, X, 51);

  ErrorRows rows = fit.start;
  ConversionFixture& replayed = fit.other;
  Conversion conversion = replayed.conversion();
  const CellLineRecord& record = fit.fitted.screen.records[ROW / 2];
  std::int64_t sum = 0;
  bool some_cell_not_zero = false;
  for (int cell = 0; cell < CELLS_PER_LINE; ++cell) {
    const int column = 8 * cell;
    std::array<std::int64_t, 16> scores{};
    for (int value = 0; value < 16; ++value) {
      scores[static_cast<std::size_t>(value)] =
          render_cell(conversion, column, ROW, rows, RenderMode::trial, {B, R, X}, value).error;
    }
    const int stored = record.colour_ram[static_cast<std::size_t>(cell)];
    for (int value = 0; value < 16; ++value) {
      const std::int64_t score = scores[static_cast<std::size_t>(value)];
      const std::int64_t best = scores[static_cast<std::size_t>(stored)];
      if (value < stored) {
        EXPECT_GT(score, best) << "cell " << cell << " value " << value;
      } else {
        EXPECT_GE(score, best) << "cell " << cell << " value " << value;
      }
    }
    some_cell_not_zero = some_cell_not_zero || stored != 0;
    const RenderedCell committed =
        render_cell(conversion, column, ROW, rows, RenderMode::commit, {B, R, X}, stored);
    sum += committed.error;
    store_cell(replayed.screen.records[ROW / 2], cell, committed, stored);
  }
  EXPECT_EQ(sum, fit.total);
  EXPECT_EQ(rows.sums, fit.fit_rows.sums);
  EXPECT_EQ(replayed.screen.records[ROW / 2].bitmap_row0, record.bitmap_row0);
  EXPECT_EQ(replayed.screen.records[ROW / 2].bitmap_row1, record.bitmap_row1);
  EXPECT_TRUE(some_cell_not_zero);
}

// Given the values the fitter chose, the one-render-per-cell commit leaves
// exactly what the fitter's commit leaves: rows, record and total.
TEST(CommitFittedCellLine, GivesTheFittersCommit) {
  constexpr int ROW = 58;
  constexpr int B = 7, R = 5, X = 14;
  FittedNoise fit(ROW, B, R, X, 61);
  const ColourRamLine values = fit.fitted.screen.records[ROW / 2].colour_ram;

  ErrorRows rows = fit.start;
  Conversion conversion = fit.other.conversion();
  EXPECT_EQ(commit_fitted_cell_line(conversion, ROW, rows, {B, R, X}, values), fit.total);
  EXPECT_EQ(rows.sums, fit.fit_rows.sums);
  expect_same_cell_line(fit.other, fit.fitted, ROW);
  // Both hires and multicolour values occur, so both kinds of commit are seen.
  EXPECT_TRUE(std::any_of(values.begin(), values.end(), [](int v) { return v < 8; }));
  EXPECT_TRUE(std::any_of(values.begin(), values.end(), [](int v) { return v >= 8; }));
}

}  // namespace
}  // namespace tessaline::testing
