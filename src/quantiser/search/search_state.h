// The fast search's working memory.  Only the search and the tests that look
// inside it include this; everyone else holds it through FastSearch.

#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "quantiser/kernels/cell_input.h"
#include "quantiser/kernels/kernel_table.h"
#include "quantiser/reference/cell_line_fitter.h"
#include "quantiser/scoring/multicolour_scorer.h"

namespace tessaline {

// One register combination's fit in progress in search_registers.
struct CandidateFit {
  std::int64_t total = 0;
  Carry carry{};  // error carried into the next cell
};

// search_registers' working memory, prepared once for the whole picture.
struct SearchState {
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
  const KernelTable* kernels = &kernel_table();
  // The first guesses, guesses[0 .. guess_count): the previous cell line's
  // best few combinations, by increasing index.  They usually score close to
  // the best, so they are fitted first, and their best total bounds the rest.
  static constexpr std::size_t MOST_GUESSES = 8;
  std::array<std::uint16_t, MOST_GUESSES> guesses{};
  std::size_t guess_count = 1;
};

}  // namespace tessaline
