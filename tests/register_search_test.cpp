// The register search of one cell line: the least total over all 2048
// combinations, the first in the order background, border, auxiliary on a
// tie, the recorded colours, and the error rows moved on.
//
// Each exhaustive search fits 2048 combinations, so these tests make only a
// few of them.

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "conversion_fixture.h"
#include "quantiser/reference/exhaustive_search.h"
#include "tessaline/screen.h"
#include "test_support.h"

namespace tessaline::testing {
namespace {

void expect_registers(const CellLineRecord& record, const Registers& expected) {
  EXPECT_EQ(record.background, expected.background);
  EXPECT_EQ(record.border, expected.border);
  EXPECT_EQ(record.auxiliary, expected.auxiliary);
}

// Every combination scores 0 on a black cell line with no error carried in.
TEST(SearchRegisters, AllBlackCellLineGivesZeroes) {
  ConversionFixture fixture;
  CarriedRows rows;
  error_rows_clear(rows.errors);
  Conversion conversion = fixture.conversion();
  search_registers_exhaustive(conversion, rows, 5);
  const CellLineRecord& record = fixture.screen.records[5];
  expect_registers(record, {0, 0, 0});
  EXPECT_EQ(record.colour_ram, (std::array<std::uint8_t, 21>{}));
  EXPECT_EQ(record.bitmap_row0, (std::array<std::uint8_t, 21>{}));
  EXPECT_EQ(record.bitmap_row1, (std::array<std::uint8_t, 21>{}));
  EXPECT_EQ(rows.errors.sums, zero_rows().sums);
}

// Every cell holds double-wide pixels of exactly the colours 1, 2, 3 and 4, so
// the 24 combinations that give a multicolour cell exactly these four colours
// tie at 0 and nothing else reaches 0.  Each order of priority picks another
// of them; background first, then border, then auxiliary picks 1, 2, 3 (with
// character colour 4).
TEST(SearchRegisters, TieGoesToLowestBackgroundThenBorderThenAuxiliary) {
  ConversionFixture fixture;
  constexpr int CELL_LINE = 33;
  constexpr std::array<int, 4> ROW0 = {1, 2, 3, 4};
  constexpr std::array<int, 4> ROW1 = {4, 3, 2, 1};
  for (int x = 0; x < 168; ++x) {
    fixture.set_colour(2 * CELL_LINE, x, ROW0[static_cast<std::size_t>(x % 8 / 2)]);
    fixture.set_colour(2 * CELL_LINE + 1, x, ROW1[static_cast<std::size_t>(x % 8 / 2)]);
  }
  CarriedRows rows;
  error_rows_clear(rows.errors);
  Conversion conversion = fixture.conversion();
  search_registers_exhaustive(conversion, rows, CELL_LINE);

  const CellLineRecord& record = fixture.screen.records[CELL_LINE];
  expect_registers(record, {1, 2, 3});
  for (int cell = 0; cell < CELLS_PER_LINE; ++cell) {
    EXPECT_EQ(record.colour_ram[static_cast<std::size_t>(cell)], 12) << "cell " << cell;
    // Background 00, border 01, auxiliary 11, character colour 10.
    EXPECT_EQ(record.bitmap_row0[static_cast<std::size_t>(cell)], 0x1E) << "cell " << cell;
    EXPECT_EQ(record.bitmap_row1[static_cast<std::size_t>(cell)], 0xB4) << "cell " << cell;
  }
  const Result<Image> shown = draw_screen(fixture.screen, fixture.palette, false);
  ASSERT_TRUE(shown);
  for (int x = 0; x < 168; ++x) {
    EXPECT_EQ(rgb_at(*shown, static_cast<std::uint32_t>(x), 2 * CELL_LINE),
              fixture.palette[ROW0[static_cast<std::size_t>(x % 8 / 2)]]);
  }
}

// A cell line of noise with error carried in: the winner is the first of least
// total among its neighbours in the search order, it is committed as a plain
// commit fit would, and row 0 afterwards is that fit's row 2.
TEST(SearchRegisters, CommitsTheWinnerAndMovesTheRowsOn) {
  constexpr int CELL_LINE = 61;
  constexpr int ROW = 2 * CELL_LINE;
  ConversionFixture searched;
  searched.fill_noise(ROW, 2, 71);
  CarriedRows rows;
  error_rows_clear(rows.errors);
  const ErrorRows carried = noisy_rows(72);
  std::copy_n(error_row(carried, 0), FULL_ROW_SLOTS * CHANNELS, error_row(rows.errors, 0));
  const ErrorRows start = rows.errors;

  Conversion conversion = searched.conversion();
  search_registers_exhaustive(conversion, rows, CELL_LINE);
  const CellLineRecord& record = searched.screen.records[CELL_LINE];
  const Registers winner{record.background, record.border, record.auxiliary};
  EXPECT_LE(winner.border, 7);
  EXPECT_LE(winner.background, 15);
  EXPECT_LE(winner.auxiliary, 15);

  // The same commit fit, by hand.
  ConversionFixture replayed;
  replayed.fill_noise(ROW, 2, 71);
  ErrorRows replay_rows = start;
  ErrorRows own_rows = zero_rows();
  Conversion replay_conversion = replayed.conversion();
  fit_cell_line(replay_conversion, ROW, replay_rows, own_rows, RenderMode::commit, winner);
  const CellLineRecord& replay_record = replayed.screen.records[CELL_LINE];
  EXPECT_EQ(record.colour_ram, replay_record.colour_ram);
  EXPECT_EQ(record.bitmap_row0, replay_record.bitmap_row0);
  EXPECT_EQ(record.bitmap_row1, replay_record.bitmap_row1);

  for (int i = 0; i < FULL_ROW_SLOTS * CHANNELS; ++i) {
    ASSERT_EQ(error_row(rows.errors, 0)[i], error_row(replay_rows, 2)[i]) << "value " << i;
    ASSERT_EQ(error_row(rows.errors, 1)[i], 0);
    ASSERT_EQ(error_row(rows.errors, 2)[i], 0);
  }

  // Combinations just before the winner in the search order score more; those
  // just after, and a few far away, no less.
  const int winner_index = combination_index(winner);
  auto score = [&](int index) {
    ErrorRows trial_rows = start;
    return fit_cell_line(replay_conversion, ROW, trial_rows, own_rows, RenderMode::trial,
                         registers_of(index));
  };
  const std::int64_t best = score(winner_index);
  for (int index : {winner_index - 2, winner_index - 1, 0, 777}) {
    if (index < 0 || index == winner_index) continue;
    if (index < winner_index) {
      EXPECT_GT(score(index), best) << "combination " << index;
    } else {
      EXPECT_GE(score(index), best) << "combination " << index;
    }
  }
  for (int index : {winner_index + 1, winner_index + 2, 2047})
    if (index <= 2047 && index != winner_index) {
      EXPECT_GE(score(index), best) << "combination " << index;
    }
}

}  // namespace
}  // namespace tessaline::testing
