// Choosing each cell line's register colours: background 0..15, border 0..7
// and auxiliary 0..15.  Of the 2048 combinations the one whose fitted cell line
// has the least total error wins; on equal totals the first in the order
// background, border, auxiliary (each ascending) stays.  The winner is then
// committed and recorded, and the error rows move on to the next cell line.

#pragma once

#include <cstdint>

#include "quantiser/cell_line_fitter.h"
#include "quantiser/hires_scorer.h"
#include "quantiser/multicolour_tree.h"

namespace tessaline {

// One register combination's fit in progress in search_registers.
struct CandidateFit {
  std::int64_t total = 0;
  Carry carry{};  // error carried into the next cell
};

// The error rows every search carries through the picture, prepared once so
// that no cell line allocates: `errors` carries the error from one cell line
// to the next (row 0 the cell line's first row, row 2 the next cell line's
// first row); `own_rows` is the fitter's private copy.
struct CarriedRows {
  ErrorRows errors = error_rows_create(3, FULL_ROW_SLOTS);
  ErrorRows own_rows = error_rows_create(3, FULL_ROW_SLOTS);
};

// search_registers' working memory, prepared once for the whole picture.
struct FastSearch {
  std::array<CandidateFit, COMBINATIONS> candidates{};
  std::vector<std::uint16_t> live = std::vector<std::uint16_t>(COMBINATIONS);
  // The live combinations grouped by the error they carry into the next cell.
  static constexpr std::size_t GROUP_TABLE_SIZE = 4096;
  std::array<std::int32_t, GROUP_TABLE_SIZE> group_table{};  // group + 1 by hash slot, 0 free
  std::array<std::uint16_t, COMBINATIONS> group_slot{};      // each group's slot
  std::size_t used_groups = 0;
  std::array<Carry, COMBINATIONS> group_carry{};
  std::array<std::uint16_t, COMBINATIONS> next_group{};  // each combination's, for the next cell
  std::vector<std::uint16_t> grouped = std::vector<std::uint16_t>(COMBINATIONS);
  std::vector<std::size_t> group_start = std::vector<std::size_t>(COMBINATIONS + 1);
  std::vector<std::size_t> group_fill = std::vector<std::size_t>(COMBINATIONS + 1);
  std::vector<std::int64_t> limits =
      std::vector<std::int64_t>(COMBINATIONS);  // a group's, per member
  // Each combination's colour-RAM values so far, so that the winner is
  // committed without fitting it again.
  std::vector<ColourRamLine> colour_ram = std::vector<ColourRamLine>(COMBINATIONS);
  MulticolourScratch multicolour;
  // The first guesses, guesses[0 .. guess_count): the previous cell line's
  // best few combinations, by increasing index.  They usually score close to
  // the best, so they are fitted first, and their best total bounds the rest.
  static constexpr std::size_t MOST_GUESSES = 8;
  std::array<std::uint16_t, MOST_GUESSES> guesses{};
  std::size_t guess_count = 1;
};

// Commits the winning registers for cell line `cell_line`: fits it for real
// (or renders it with its colour-RAM values, when the search knows them),
// stores the registers and moves the error rows on.
void commit_cell_line(Conversion& conversion, CarriedRows& rows, int cell_line,
                      const Registers& winner, const ColourRamLine* colour_ram = nullptr);

// Searches and commits cell line `cell_line` with the same result as
// search_registers_exhaustive, much faster: all combinations advance together
// one cell at a time, those that reach a cell with the same carried-in error
// share its renders (see cell_input.h), and a combination stops as soon as
// its running total can no longer beat the best total of search.guesses on
// this cell line.  Then search.guesses become this cell line's best
// combinations.
void search_registers(Conversion& conversion, CarriedRows& rows, FastSearch& search, int cell_line);

// Searches and commits cell line `cell_line`, trying all 2048 combinations with
// the plain fitter, each from the same carried-in error.  This is the
// definition of the result.
void search_registers_exhaustive(Conversion& conversion, CarriedRows& rows, int cell_line);

}  // namespace tessaline
