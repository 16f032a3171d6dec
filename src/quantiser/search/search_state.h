// The fast search's working memory.  Only the search and the tests that look
// inside it include this; everyone else holds it through FastSearch.

#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "quantiser/kernels/cell_input.h"
#include "quantiser/kernels/kernel_table.h"
#include "quantiser/reference/cell_line_fitter.h"
#include "quantiser/scoring/multicolour_scorer.h"
#include "quantiser/search/worker_pool.h"

namespace tessaline {

// One register combination's fit in progress in search_registers.
struct CandidateFit {
  std::int64_t total = 0;
  Carry carry{};  // error carried into the next cell
};

// A combination that survived a cell line's main pass, with its total.
struct Survivor {
  std::int64_t total;
  std::uint16_t index;
};

// The least total is best, the lowest index on a tie.
constexpr bool better(const Survivor& a, const Survivor& b) {
  return a.total < b.total || (a.total == b.total && a.index < b.index);
}

// The guesses a cell line leaves for the next, at most.
inline constexpr std::size_t MOST_GUESSES = 8;

// The search hands out combinations in pieces of half a background: piece p
// holds combinations p * 64 .. p * 64 + 63, background p / 2 with borders
// 0-3 (p even) or 4-7 (p odd).  A unit is a set of pieces.
inline constexpr std::size_t PIECES = 2 * COLOURS;
inline constexpr int PIECE_COMBINATIONS = COMBINATIONS / static_cast<int>(PIECES);
using PieceMask = std::uint32_t;

// One thread's part of the search: the combinations it fits together, cell
// by cell, and their groups.  Every array by combination index is written
// only for the combinations the slice fits, so a slice that fits several
// backgrounds one after another keeps the results of each.
struct SliceState {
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
  // The best survivors of the backgrounds this slice fitted in the current
  // cell line, best first: best[0 .. best_count).
  std::array<Survivor, MOST_GUESSES> best{};
  std::size_t best_count = 0;

  // A thread that has run out of work asks one still busy for part of its
  // live combinations; the busy one answers at its next cell's boundary.
  // `request` holds a bit for each thread asking, or CLOSED while this slice
  // fits nothing that could be shared.
  static constexpr std::uint32_t CLOSED = 1u << 31;
  static_assert(COLOURS < 31, "a bit for each thread below CLOSED");
  std::atomic<std::uint32_t> request = CLOSED;
  // Live combinations times the cells they have left: what a thread looking
  // for work reads to choose whom to ask.
  std::atomic<std::uint32_t> remaining = 0;
  // Raised by the thread that answers this slice's ask.  The answer is
  // `live` (empty: nothing to share), their totals, carries and colour RAM so
  // far written into this slice's arrays, the last cell they were scored on
  // and the unit they belong to.
  std::atomic<std::uint32_t> answered = 0;
  int given_cell = 0;
  std::size_t given_unit = 0;
  std::uint32_t taken = 0;  // the combinations taken over from others in the current cell line
  // This thread's time in each unit of the current cell line, and the
  // combinations it scored in each piece: how the cell line's costs are
  // learnt, whichever threads shared a unit.
  std::array<double, PIECES> unit_seconds{};
  std::array<std::uint32_t, PIECES> piece_cells{};
};

// Whether a pool of `threads` has one unit a thread (and evens out the end
// by taking over) or more units than threads.
constexpr bool one_unit_per_thread(std::size_t threads) { return threads * 2 <= COLOURS; }

// search_registers' working memory, prepared once for the whole picture.
struct SearchState {
  explicit SearchState(unsigned threads);

  // The first guesses, guesses[0 .. guess_count): the previous cell line's
  // best few combinations, by increasing index.  They usually score close to
  // the best, so they are fitted first, and their best total bounds the rest.
  static constexpr std::size_t MOST_GUESSES = tessaline::MOST_GUESSES;
  std::array<std::uint16_t, MOST_GUESSES> guesses{};
  std::size_t guess_count = 1;
  // The cell line's 21 cell inputs, made once for every slice.
  std::array<CellInput, CELLS_PER_LINE> inputs{};
  // The pool's threads share out each cell line's main pass in units of
  // whole backgrounds (with many threads, some cut in halves), handed out one
  // at a time, the dearest first.  The units are made for each cell line from
  // what each background cost on the cell line before (neighbouring cell
  // lines cost alike), as even as can be: combinations fitted together share
  // carry groups and tree nodes, so the fewer units the better.  Up to eight
  // threads there is one unit a thread, and the cell line's costs, which the
  // cell line before only foretells, are evened out at the end by taking over:
  // a thread that is done takes over part of another's live combinations.
  // Beyond, there are more units than threads, and the cheap ones handed out
  // last even it out.  One thread fits all backgrounds together.
  WorkerPool pool;
  std::vector<std::unique_ptr<SliceState>> slices;  // one per thread of the pool
  std::size_t unit_count = 0;
  std::array<PieceMask, PIECES> units{};          // each unit's pieces, dearest unit first
  std::array<double, COLOURS> background_cost{};  // the cell line before's, in seconds
};

}  // namespace tessaline
