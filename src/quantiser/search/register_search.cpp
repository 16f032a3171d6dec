#include "quantiser/search/register_search.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <limits>
#include <numeric>

#include "quantiser/search/search_state.h"

namespace tessaline {
namespace {

// The group of the next cell that takes combinations carrying `carry`, made
// if there is none yet.
std::uint16_t group_of_carry(SliceState& search, const Carry& carry) {
  constexpr std::uint32_t MASK = SliceState::GROUP_TABLE_SIZE - 1;
  std::uint32_t slot = (static_cast<std::uint32_t>(carry[0]) * 0x9E3779B1u ^
                        static_cast<std::uint32_t>(carry[1]) * 0x85EBCA77u ^
                        static_cast<std::uint32_t>(carry[2]) * 0xC2B2AE3Du) >>
                           20 &
                       MASK;
  while (true) {
    const std::int32_t group = search.group_table[slot] - 1;
    if (group < 0) {
      const std::size_t made = search.used_groups++;
      search.group_table[slot] = static_cast<std::int32_t>(made + 1);
      search.group_slot[made] = static_cast<std::uint16_t>(slot);
      search.group_carry[made] = carry;
      return static_cast<std::uint16_t>(made);
    }
    if (search.group_carry[static_cast<std::size_t>(group)] == carry)
      return static_cast<std::uint16_t>(group);
    slot = (slot + 1) & MASK;
  }
}

// Empties the group table for a new grouping.  Only the slots the last
// grouping took are cleared, not the whole table.
void forget_groups(SliceState& search) {
  for (std::size_t g = 0; g < search.used_groups; ++g) search.group_table[search.group_slot[g]] = 0;
  search.used_groups = 0;
}

using CellInputs = std::array<CellInput, CELLS_PER_LINE>;

constexpr std::uint16_t NO_GROUP = 0xFFFF;  // a dropped combination's next group

// What a combination must beat to stay in the search: one whose total passes
// `total` (or equals it, with an index after `guess`) cannot win.
struct Bound {
  std::int64_t total;
  int guess;
};

bool cannot_win(const Bound& bound, std::int64_t total, std::uint16_t index) {
  return total > bound.total || (total == bound.total && index > bound.guess);
}

// The cell that a pass of the search scores, the same for all its groups.
struct ScoredCell {
  const LinearPalette& palette;
  const CellInput& input;
  int cell;
};

// A carry group: live combinations that all reach the cell with the same
// carried-in error.
struct Group {
  const std::uint16_t* members;
  std::size_t count;
};

// Scores the cell for the group's members, moves each on to the next cell,
// and puts each in its group there.  One that cannot win drops out instead.
void advance_group(SliceState& search, const ScoredCell& scored, const Group& group,
                   const Bound& bound) {
  const LinearPalette& palette = scored.palette;
  const CellInput& input = scored.input;
  const std::uint16_t* members = group.members;
  const std::size_t count = group.count;
  const Carry carry_in = search.candidates[members[0]].carry;

  // Hires renders depend on the background and the character colour alone.
  // On equal errors the lower character colour wins.
  std::array<std::int64_t, 16> hires_best{};
  std::array<Carry, 16> hires_carry{};
  std::array<std::uint8_t, 16> hires_character{};
  ColourMask backgrounds = 0;
  for (std::size_t i = 0; i < count; ++i)
    backgrounds =
        static_cast<ColourMask>(backgrounds | (1u << registers_of(members[i]).background));
  for (ColourMask left = backgrounds; left; left = static_cast<ColourMask>(left & (left - 1))) {
    const auto background = static_cast<std::size_t>(std::countr_zero(left));
    const HiresScores scores =
        search.kernels->score_hires(input, carry_in, palette[background], palette);
    std::size_t best = 0;
    for (std::size_t character = 1; character < 8; ++character)
      if (scores.error[character] < scores.error[best]) best = character;
    hires_best[background] = scores.error[best];
    hires_carry[background] = scores.carry[best];
    hires_character[background] = static_cast<std::uint8_t>(best);
  }

  // Multicolour renders.  A render stops mattering at its background's best
  // hires error, or once its combination would pass the bound.
  for (std::size_t i = 0; i < count; ++i) {
    const CandidateFit& fit = search.candidates[members[i]];
    const auto b = static_cast<std::size_t>(registers_of(members[i]).background);
    search.limits[i] = std::min(hires_best[b], bound.total - fit.total + 1);
  }
  score_multicolour(input, carry_in, palette, members, search.limits.data(), count,
                    search.multicolour);

  // The members that take one background's hires render carry the same error,
  // so its next group is looked up once.
  std::array<std::uint16_t, 16> hires_group;
  hires_group.fill(NO_GROUP);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint16_t index = members[i];
    CandidateFit& fit = search.candidates[index];
    const auto b = static_cast<std::size_t>(registers_of(index).background);
    // Hires values come first, so multicolour must be strictly better.
    const MulticolourBest& multicolour = search.multicolour.best[index];
    std::uint8_t& value = search.colour_ram[index][static_cast<std::size_t>(scored.cell)];
    const bool hires = !(multicolour.error < hires_best[b]);
    if (hires) {
      fit.total += hires_best[b];
      fit.carry = hires_carry[b];
      value = hires_character[b];
    } else {
      fit.total += multicolour.error;
      fit.carry = multicolour.carry;
      value = static_cast<std::uint8_t>(8 + multicolour.character);
    }
    std::uint16_t& next = search.next_group[index];
    if (cannot_win(bound, fit.total, index)) {
      next = NO_GROUP;
    } else if (hires) {
      if (hires_group[b] == NO_GROUP) hires_group[b] = group_of_carry(search, fit.carry);
      next = hires_group[b];
    } else {
      next = group_of_carry(search, fit.carry);
    }
  }
}

// Keeps in search.live the combinations still live, and sorts them into
// search.grouped by their next group, in index order within each group; group
// g is grouped[group_start[g] .. group_start[g + 1]).
void regroup(SliceState& search) {
  std::vector<std::size_t>& counts = search.group_start;
  counts.assign(search.used_groups + 1, 0);
  std::size_t kept = 0;
  for (const std::uint16_t index : search.live) {
    const std::uint16_t group = search.next_group[index];
    if (group == NO_GROUP) continue;
    search.live[kept++] = index;
    ++counts[group + 1u];
  }
  search.live.resize(kept);
  for (std::size_t g = 1; g < counts.size(); ++g) counts[g] += counts[g - 1];
  search.grouped.resize(kept);
  search.group_fill.assign(counts.begin(), counts.end() - 1);
  for (const std::uint16_t index : search.live)
    search.grouped[search.group_fill[search.next_group[index]]++] = index;
}

struct MainPass;

// Where a pool thread's fit of the main pass stands, so that it can share
// its live combinations with threads that have run out of work.
struct Sharing {
  MainPass& pass;
  std::size_t unit;  // the unit the combinations belong to
};

void open_sharing(SliceState& search, int first_cell);
void close_sharing(MainPass& pass, SliceState& search);
void share_on_request(const Sharing& sharing, SliceState& search, int cell);

// Fits the combinations in search.live, all together one cell at a time; a
// combination that cannot win drops out.  From the first cell every
// combination starts carrying nothing; from a later one, search.grouped
// holds them grouped by the error they carry into it.  With `sharing`, counts
// each piece's combinations scored and shares them out when asked.
void fit_live_combinations(const LinearPalette& palette, const CellInputs& inputs,
                           SliceState& search, const Bound& bound, const Sharing* sharing = nullptr,
                           int first_cell = 0) {
  if (first_cell == 0) {
    for (const std::uint16_t index : search.live) {
      search.candidates[index].total = 0;
      search.candidates[index].carry = {};
    }
    search.grouped.assign(search.live.begin(), search.live.end());
    search.group_start.assign({0, search.live.size()});
  }
  if (sharing) open_sharing(search, first_cell);
  for (int cell = first_cell; cell < CELLS_PER_LINE; ++cell) {
    const CellInput& input = inputs[static_cast<std::size_t>(cell)];
    if (sharing)
      for (const std::uint16_t index : search.live)
        ++search.piece_cells[static_cast<std::size_t>(index / PIECE_COMBINATIONS)];
    // The next cell's groups are made while this one's are scored.
    forget_groups(search);
    for (std::size_t group = 0; group + 1 < search.group_start.size(); ++group) {
      const std::size_t start = search.group_start[group];
      const std::size_t count = search.group_start[group + 1] - start;
      // A group whose members were all shared out is left empty.
      if (count == 0) continue;
      advance_group(search, {palette, input, cell}, {search.grouped.data() + start, count}, bound);
    }
    regroup(search);
    if (sharing && cell + 1 < CELLS_PER_LINE) share_on_request(*sharing, search, cell);
  }
  if (sharing) close_sharing(sharing->pass, search);
}

// Adds search.live's survivors to the slice's best few.
void keep_best(SliceState& search) {
  for (const std::uint16_t index : search.live) {
    const Survivor survivor{search.candidates[index].total, index};
    std::size_t place = search.best_count;
    if (place == MOST_GUESSES && !better(survivor, search.best[place - 1])) continue;
    if (place < MOST_GUESSES)
      ++search.best_count;
    else
      --place;
    for (; place > 0 && better(survivor, search.best[place - 1]); --place)
      search.best[place] = search.best[place - 1];
    search.best[place] = survivor;
  }
}

// One cell line's search, as the pool's threads share it out: the guesses,
// then the main pass.
struct MainPass {
  SearchState& state;
  const LinearPalette& palette;
  std::atomic<unsigned> next_guess = 0;
  std::atomic<std::uint32_t> guesses_fitted = 0;
  std::array<Survivor, MOST_GUESSES> guess_totals{};
  std::atomic<unsigned> next_unit = 0;
};

// The guesses first, each alone, by whichever threads are there first, while
// the others are still waking: the best of them bounds all the others from
// the start.  Every thread waits for all of them and takes the same bound.
Bound fit_guesses(MainPass& pass, SliceState& search) {
  const SearchState& state = pass.state;
  const auto count = static_cast<unsigned>(state.guess_count);
  for (unsigned g = pass.next_guess++; g < count; g = pass.next_guess++) {
    const std::uint16_t index = state.guesses[g];
    search.live.assign(1, index);
    fit_live_combinations(pass.palette, state.inputs, search,
                          {ERROR_BOUND_CELL_LINE, COMBINATIONS});
    pass.guess_totals[g] = {search.live.empty() ? std::numeric_limits<std::int64_t>::max()
                                                : search.candidates[index].total,
                            index};
    if (pass.guesses_fitted.fetch_add(1, std::memory_order_acq_rel) + 1 == count)
      wake_all(pass.guesses_fitted);
  }
  for (std::uint32_t fitted = pass.guesses_fitted.load(std::memory_order_acquire); fitted < count;
       fitted = pass.guesses_fitted.load(std::memory_order_acquire))
    wait_while(pass.guesses_fitted, fitted);
  const Survivor best =
      *std::min_element(pass.guess_totals.begin(),
                        pass.guess_totals.begin() + static_cast<std::ptrdiff_t>(count), better);
  return {best.total, best.index};
}

// Below this many combination-cells left, a fit is not worth sharing: the
// asking thread would wait about as long as the work would take it.
constexpr std::uint32_t MIN_SHARE = 512;

// The combination-cells left to a fit after `cell`, for those asking.
std::uint32_t cells_left(const SliceState& search, int cell) {
  return static_cast<std::uint32_t>(search.live.size()) *
         static_cast<std::uint32_t>(CELLS_PER_LINE - 1 - cell);
}

// Ends the wait of the thread of `slice`: its ask is answered.
void answer(SliceState& slice) {
  slice.answered.fetch_add(1, std::memory_order_release);
  wake_all(slice.answered);
}

// The threads asking are answered at a cell's boundary, where each live
// combination's total, carry and colour RAM so far are all it needs to go
// on: the live combinations are cut into one part for this thread and one
// for each asking, between carry groups where that cuts evenly enough, and
// each part goes to its thread.
void share_out(const Sharing& sharing, SliceState& search, int cell, std::uint32_t asking) {
  SearchState& state = sharing.pass.state;
  const std::size_t live = search.grouped.size();
  const auto askers = static_cast<std::size_t>(std::popcount(asking));
  const std::size_t parts = cells_left(search, cell) < MIN_SHARE ? 1 : std::min(askers + 1, live);
  // Each part ends at the group boundary nearest an even share, or at the
  // share itself where that boundary would leave this part or a later one
  // empty.
  const std::vector<std::size_t>& bounds = search.group_start;
  const auto cut = [&](std::size_t part, std::size_t after) {
    if (part == parts) return live;
    const std::size_t least = after + 1;
    const std::size_t most = live - (parts - part);
    const std::size_t even = live * part / parts;
    const auto above = std::lower_bound(bounds.begin(), bounds.end(), even);
    std::size_t nearest = above == bounds.end() ? live : *above;
    if (above != bounds.begin() && even - *(above - 1) < nearest - even) nearest = *(above - 1);
    return nearest >= least && nearest <= most ? nearest : std::clamp(even, least, most);
  };
  std::size_t given = 0;
  std::size_t end = parts > 1 ? cut(1, 0) : live;
  for (std::uint32_t left = asking; left; left &= left - 1) {
    SliceState& other = *state.slices[static_cast<std::size_t>(std::countr_zero(left))];
    other.live.clear();
    if (++given < parts) {
      const std::size_t start = end;
      end = cut(given + 1, start);
      for (std::size_t at = start; at < end; ++at) {
        const std::uint16_t index = search.grouped[at];
        other.candidates[index] = search.candidates[index];
        other.colour_ram[index] = search.colour_ram[index];
        other.live.push_back(index);
        search.next_group[index] = NO_GROUP;
      }
      std::sort(other.live.begin(), other.live.end());
      other.given_cell = cell;
      other.given_unit = sharing.unit;
    }
    answer(other);
  }
  if (parts > 1) {
    regroup(search);
    search.remaining.store(cells_left(search, cell), std::memory_order_release);
  }
}

// `remaining` is stored with release once the slice is open, so that a
// thread that reads it high also finds the slice open, and never spins
// asking one that has not opened yet.
void share_on_request(const Sharing& sharing, SliceState& search, int cell) {
  search.remaining.store(cells_left(search, cell), std::memory_order_release);
  if (search.request.load(std::memory_order_relaxed) == 0) return;
  share_out(sharing, search, cell, search.request.exchange(0, std::memory_order_acquire));
}

void open_sharing(SliceState& search, int first_cell) {
  search.request.store(0, std::memory_order_release);
  search.remaining.store(cells_left(search, first_cell - 1), std::memory_order_release);
}

// No thread may ask any more; those that asked since the last boundary are
// told there is nothing.
void close_sharing(MainPass& pass, SliceState& search) {
  search.remaining.store(0, std::memory_order_relaxed);
  std::uint32_t asking = search.request.exchange(SliceState::CLOSED, std::memory_order_acq_rel);
  for (asking &= ~SliceState::CLOSED; asking; asking &= asking - 1) {
    SliceState& other = *pass.state.slices[static_cast<std::size_t>(std::countr_zero(asking))];
    other.live.clear();
    answer(other);
  }
}

using Clock = std::chrono::steady_clock;

// Fits the slice's live combinations of `unit` from `first_cell` on, sharing
// them when asked, keeps the best, and adds the time since `start` to the
// unit's.
void fit_part(MainPass& pass, SliceState& search, const Bound& bound, std::size_t unit,
              int first_cell, Clock::time_point start) {
  const Sharing sharing{pass, unit};
  fit_live_combinations(pass.palette, pass.state.inputs, search, bound, &sharing, first_cell);
  keep_best(search);
  search.unit_seconds[unit] += std::chrono::duration<double>(Clock::now() - start).count();
}

// Once no unit is left, a pool thread asks the busiest of the others for part
// of its live combinations, fits them, and asks again, until none has enough
// left to share.
void fit_shared_work(MainPass& pass, unsigned worker, SliceState& search, const Bound& bound) {
  SearchState& state = pass.state;
  const std::size_t threads = state.slices.size();
  while (true) {
    std::size_t busiest = threads;
    std::uint32_t most = MIN_SHARE - 1;
    for (std::size_t s = 0; s < threads; ++s) {
      const std::uint32_t left = state.slices[s]->remaining.load(std::memory_order_acquire);
      if (s != worker && left > most) {
        most = left;
        busiest = s;
      }
    }
    if (busiest == threads) return;
    SliceState& busy = *state.slices[busiest];
    const std::uint32_t asked = search.answered.load(std::memory_order_relaxed);
    // A bit set in a closed slice's word is wiped when it opens again.
    const bool sent =
        !(busy.request.fetch_or(1u << worker, std::memory_order_acq_rel) & SliceState::CLOSED);
    // A closed one has nothing left (it said so before closing).
    if (!sent) continue;
    wait_while(search.answered, asked);
    if (search.live.empty()) continue;
    search.taken += static_cast<std::uint32_t>(search.live.size());

    const Clock::time_point start = Clock::now();
    forget_groups(search);
    for (const std::uint16_t index : search.live)
      search.next_group[index] = group_of_carry(search, search.candidates[index].carry);
    regroup(search);
    fit_part(pass, search, bound, search.given_unit, search.given_cell + 1, start);
  }
}

// A pool thread's part of the main pass: units, one at a time, until none is
// left; then part of what the others are still fitting.
void fit_units(void* context, unsigned worker) {
  MainPass& pass = *static_cast<MainPass*>(context);
  SearchState& state = pass.state;
  SliceState& search = *state.slices[worker];
  const Bound bound = fit_guesses(pass, search);
  search.best_count = 0;
  search.unit_seconds = {};
  search.piece_cells = {};
  search.taken = 0;
  for (std::size_t next = pass.next_unit++; next < state.unit_count; next = pass.next_unit++) {
    const Clock::time_point start = Clock::now();
    // The unit's combinations in increasing order, as the groups keep them.
    search.live.clear();
    for (PieceMask left = state.units[next]; left; left &= left - 1)
      for (int index = std::countr_zero(left) * PIECE_COMBINATIONS,
               end = index + PIECE_COMBINATIONS;
           index < end; ++index)
        search.live.push_back(static_cast<std::uint16_t>(index));
    fit_part(pass, search, bound, next, 0, start);
  }
  if (one_unit_per_thread(state.slices.size())) fit_shared_work(pass, worker, search, bound);
}

// Each background's cost on the cell line just searched: its units' time,
// whichever threads shared them, shared among the units' pieces by the
// combinations each scored.
void note_costs(SearchState& state) {
  std::array<double, PIECES> unit_seconds{};
  std::array<std::uint32_t, PIECES> piece_cells{};
  for (const std::unique_ptr<SliceState>& slice : state.slices)
    for (std::size_t p = 0; p < PIECES; ++p) {
      unit_seconds[p] += slice->unit_seconds[p];
      piece_cells[p] += slice->piece_cells[p];
    }
  std::array<double, PIECES> piece_cost{};
  for (std::size_t u = 0; u < state.unit_count; ++u) {
    double cells = 0;
    for (PieceMask left = state.units[u]; left; left &= left - 1)
      cells += piece_cells[static_cast<std::size_t>(std::countr_zero(left))];
    for (PieceMask left = state.units[u]; left; left &= left - 1) {
      const auto piece = static_cast<std::size_t>(std::countr_zero(left));
      piece_cost[piece] = cells > 0 ? unit_seconds[u] * piece_cells[piece] / cells : 0;
    }
  }
  for (std::size_t b = 0; b < COLOURS; ++b)
    state.background_cost[b] = piece_cost[2 * b] + piece_cost[2 * b + 1];
}

constexpr PieceMask whole(std::size_t background) { return PieceMask{3} << (2 * background); }

// The most backgrounds cut in halves: with more (nine or ten threads), the
// sharing the halves lose costs more than their balance gains.
constexpr std::size_t MOST_CUT = 5;

// Makes the next cell line's units from the cell line before's costs.  Up to
// eight threads, one unit per thread: the dearest background first, each into
// the unit with the least cost so far.  Beyond, one unit per background; the
// few that are left over once every thread has one (COLOURS - threads), the
// cheapest, are cut in halves, so that the threads that finish their first
// background soonest share them out more evenly.  The units are handed out
// dearest first.
void make_units(SearchState& state) {
  const std::size_t threads = state.slices.size();
  std::array<std::uint8_t, COLOURS> order{};
  std::iota(order.begin(), order.end(), std::uint8_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::uint8_t a, std::uint8_t b) {
    return state.background_cost[a] > state.background_cost[b];
  });
  if (!one_unit_per_thread(threads)) {
    const std::size_t cut = COLOURS - threads <= MOST_CUT ? COLOURS - threads : 0;
    std::size_t count = 0;
    for (std::size_t i = 0; i < COLOURS - cut; ++i) state.units[count++] = whole(order[i]);
    for (std::size_t i = COLOURS - cut; i < COLOURS; ++i) {
      state.units[count++] = PieceMask{1} << (2 * order[i]);
      state.units[count++] = PieceMask{2} << (2 * order[i]);
    }
    state.unit_count = count;
    return;
  }
  std::array<double, COLOURS> cost{};
  std::array<PieceMask, COLOURS> units{};
  for (const std::uint8_t background : order) {
    const auto cheapest = static_cast<std::size_t>(
        std::min_element(cost.begin(), cost.begin() + static_cast<std::ptrdiff_t>(threads)) -
        cost.begin());
    cost[cheapest] += state.background_cost[background];
    units[cheapest] |= whole(background);
  }
  std::array<std::uint8_t, COLOURS> by_cost{};
  std::iota(by_cost.begin(), by_cost.end(), std::uint8_t{0});
  std::stable_sort(by_cost.begin(), by_cost.begin() + static_cast<std::ptrdiff_t>(threads),
                   [&](std::uint8_t a, std::uint8_t b) { return cost[a] > cost[b]; });
  for (std::size_t u = 0; u < threads; ++u) state.units[u] = units[by_cost[u]];
  state.unit_count = threads;
}

// The slices' best few, merged by the same rule as one slice's, into
// best[0 .. best_count); gives the slice that fitted the best.
std::size_t merge_best(const SearchState& state, std::array<Survivor, MOST_GUESSES>& best,
                       std::size_t& best_count) {
  std::array<Survivor, MOST_GUESSES * COLOURS> all{};
  std::array<std::uint8_t, COMBINATIONS> owner{};
  std::size_t count = 0;
  for (std::size_t s = 0; s < state.slices.size(); ++s) {
    const SliceState& slice = *state.slices[s];
    for (std::size_t i = 0; i < slice.best_count; ++i) {
      all[count++] = slice.best[i];
      owner[slice.best[i].index] = static_cast<std::uint8_t>(s);
    }
  }
  best_count = std::min(MOST_GUESSES, count);
  std::partial_sort_copy(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(count),
                         best.begin(), best.begin() + static_cast<std::ptrdiff_t>(best_count),
                         better);
  return owner[best[0].index];
}

}  // namespace

// More threads than backgrounds would find nothing to do.
SearchState::SearchState(unsigned threads)
    : pool(std::min<unsigned>(threads ? threads : processor_count(), COLOURS)) {
  for (unsigned worker = 0; worker < pool_threads(pool); ++worker)
    slices.push_back(std::make_unique<SliceState>());
  background_cost.fill(1);
  make_units(*this);
}

FastSearch::FastSearch(unsigned threads) : state(std::make_unique<SearchState>(threads)) {}
FastSearch::~FastSearch() = default;

void search_registers(Conversion& conversion, CarriedRows& rows, FastSearch& fast, int cell_line) {
  SearchState& state = *fast.state;
  SliceState& first = *state.slices[0];
  const int row = CELL_HEIGHT * cell_line;
  for (int cell = 0; cell < CELLS_PER_LINE; ++cell)
    state.inputs[static_cast<std::size_t>(cell)] = cell_input(conversion, rows.errors, row, cell);

  // Each combination's survival depends on its own total and the bound
  // alone, so the slices' survivors are exactly one thread's, and so are
  // their best few.
  std::size_t winner_slice = 0;
  std::array<Survivor, MOST_GUESSES> best{};
  std::size_t best_count = 0;
  if (state.slices.size() == 1) {
    // The guesses first, alone: the best of them bounds all the others from
    // the start.
    first.live.assign(state.guesses.begin(),
                      state.guesses.begin() + static_cast<std::ptrdiff_t>(state.guess_count));
    fit_live_combinations(conversion.linear_palette, state.inputs, first,
                          {ERROR_BOUND_CELL_LINE, COMBINATIONS});
    first.best_count = 0;
    keep_best(first);
    const Bound bound{first.best[0].total, first.best[0].index};
    first.live.resize(COMBINATIONS);
    std::iota(first.live.begin(), first.live.end(), std::uint16_t{0});
    fit_live_combinations(conversion.linear_palette, state.inputs, first, bound);
    first.best_count = 0;
    keep_best(first);
    best = first.best;
    best_count = first.best_count;
  } else {
    MainPass pass{state, conversion.linear_palette};
    pool_run(state.pool, fit_units, &pass);
    winner_slice = merge_best(state, best, best_count);
    note_costs(state);
    make_units(state);
  }

  // The best wins, and the best few are the next cell line's guesses.
  const Registers winner = registers_of(best[0].index);
  const ColourRamLine& colour_ram = state.slices[winner_slice]->colour_ram[best[0].index];
  state.guess_count = best_count;
  for (std::size_t i = 0; i < best_count; ++i) state.guesses[i] = best[i].index;
  std::sort(state.guesses.begin(), state.guesses.begin() + static_cast<std::ptrdiff_t>(best_count));
  commit_cell_line(conversion, rows, cell_line, winner, &colour_ram);
}

}  // namespace tessaline
