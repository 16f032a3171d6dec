#include "quantiser/register_search.h"

#include <algorithm>
#include <bit>

namespace tessaline {

void commit_cell_line(Conversion& conversion, SearchRows& rows, int cell_line,
                      const Registers& winner, const CellLineValues* values) {
  const int row = 2 * cell_line;
  if (values)
    commit_fitted_cell_line(conversion, row, rows.errors, winner.background, winner.border,
                            winner.auxiliary, *values);
  else
    fit_cell_line(conversion, row, rows.errors, rows.own_rows, RenderMode::commit,
                  winner.background, winner.border, winner.auxiliary);
  CellLineRecord& record = conversion.screen.records[static_cast<std::size_t>(cell_line)];
  record.background = static_cast<std::uint8_t>(winner.background);
  record.border = static_cast<std::uint8_t>(winner.border);
  record.auxiliary = static_cast<std::uint8_t>(winner.auxiliary);

  constexpr Rgb BLACK = {0, 0, 0};
  for (int y = row; y < row + 2; ++y)
    for (int x = 0; x < 8; ++x) {
      paint_rgb(preview_pixel(conversion, y, 168 + x), BLACK);
      paint_rgb(preview_pixel(conversion, y, 176 + x), conversion.palette[winner.background]);
      paint_rgb(preview_pixel(conversion, y, 184 + x), conversion.palette[winner.border]);
      paint_rgb(preview_pixel(conversion, y, 192 + x), conversion.palette[winner.auxiliary]);
    }
  error_rows_shift(rows.errors);
}

void search_registers_exhaustive(Conversion& conversion, SearchRows& rows, int cell_line) {
  std::int64_t best = ERROR_BOUND_CELL_LINE;
  Registers winner{-1, -1, -1};
  for (int background = 0; background < 16; ++background)
    for (int border = 0; border < 8; ++border)
      for (int auxiliary = 0; auxiliary < 16; ++auxiliary) {
        const std::int64_t total =
            fit_cell_line(conversion, 2 * cell_line, rows.errors, rows.own_rows, RenderMode::trial,
                          background, border, auxiliary);
        if (total < best) {
          best = total;
          winner = {background, border, auxiliary};
        }
      }
  commit_cell_line(conversion, rows, cell_line, winner);
}

namespace {

constexpr Registers registers_of(int index) { return {index / 128, index / 16 % 8, index % 16}; }

// Scores one cell for the live combinations members[0..count), which all reach
// it with the same carried-in error, and moves each on to the next cell.
// `bound` is the total above which a combination is dropped anyway.
void advance_group(SearchRows& rows, const LinearPalette& palette, const CellInput& input, int cell,
                   const std::uint16_t* members, std::size_t count, std::int64_t bound) {
  const std::array<std::int32_t, 3> carry_in = rows.candidates[members[0]].carry;

  // Hires renders depend on the background and the character colour alone.
  // On equal errors the lower character colour wins.
  std::array<std::int64_t, 16> hires_best{};
  std::array<std::array<std::int32_t, 3>, 16> hires_carry{};
  std::array<std::uint8_t, 16> hires_character{};
  ColourMask backgrounds = 0;
  for (std::size_t i = 0; i < count; ++i)
    backgrounds =
        static_cast<ColourMask>(backgrounds | (1u << registers_of(members[i]).background));
  for (ColourMask left = backgrounds; left; left = static_cast<ColourMask>(left & (left - 1))) {
    const auto background = static_cast<std::size_t>(std::countr_zero(left));
    const HiresScores scores = score_hires(input, carry_in, palette[background], palette);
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
    const CandidateFit& fit = rows.candidates[members[i]];
    const auto b = static_cast<std::size_t>(registers_of(members[i]).background);
    rows.limits[i] = std::min(hires_best[b], bound - fit.total + 1);
  }
  score_multicolour(input, carry_in, palette, members, rows.limits.data(), count, rows.multicolour);

  for (std::size_t i = 0; i < count; ++i) {
    CandidateFit& fit = rows.candidates[members[i]];
    const auto b = static_cast<std::size_t>(registers_of(members[i]).background);
    // Hires values come first, so multicolour must be strictly better.
    const MulticolourBest& multicolour = rows.multicolour.best[members[i]];
    std::uint8_t& value = rows.values[members[i]][static_cast<std::size_t>(cell)];
    if (multicolour.error < hires_best[b]) {
      fit.total += multicolour.error;
      fit.carry = multicolour.carry;
      value = static_cast<std::uint8_t>(8 + multicolour.character);
    } else {
      fit.total += hires_best[b];
      fit.carry = hires_carry[b];
      value = hires_character[b];
    }
  }
}

// Sorts rows.live into rows.grouped by carried-in error, keeping index order
// within each group; group g is grouped[group_start[g] .. group_start[g + 1]).
void group_by_carry(SearchRows& rows) {
  constexpr std::uint32_t MASK = SearchRows::GROUP_TABLE_SIZE - 1;
  // Only the slots the last grouping took are cleared, not the whole table.
  for (std::size_t g = 0; g < rows.used_groups; ++g) rows.group_table[rows.group_slot[g]] = 0;
  rows.group_of.resize(rows.live.size());
  std::vector<std::size_t>& counts = rows.group_start;
  counts.assign(1, 0);
  std::size_t groups = 0;
  for (std::size_t i = 0; i < rows.live.size(); ++i) {
    const std::array<std::int32_t, 3>& carry = rows.candidates[rows.live[i]].carry;
    std::uint32_t slot = (static_cast<std::uint32_t>(carry[0]) * 0x9E3779B1u ^
                          static_cast<std::uint32_t>(carry[1]) * 0x85EBCA77u ^
                          static_cast<std::uint32_t>(carry[2]) * 0xC2B2AE3Du) >>
                             20 &
                         MASK;
    while (true) {
      const std::int32_t group = rows.group_table[slot] - 1;
      if (group < 0) {
        rows.group_table[slot] = static_cast<std::int32_t>(groups + 1);
        rows.group_slot[groups] = static_cast<std::uint16_t>(slot);
        rows.group_carry[groups] = carry;
        rows.group_of[i] = static_cast<std::uint16_t>(groups++);
        counts.push_back(0);
        break;
      }
      if (rows.group_carry[static_cast<std::size_t>(group)] == carry) {
        rows.group_of[i] = static_cast<std::uint16_t>(group);
        break;
      }
      slot = (slot + 1) & MASK;
    }
    ++counts[rows.group_of[i] + 1u];
  }
  rows.used_groups = groups;
  for (std::size_t g = 1; g < counts.size(); ++g) counts[g] += counts[g - 1];
  rows.grouped.resize(rows.live.size());
  rows.group_fill.assign(counts.begin(), counts.end() - 1);
  for (std::size_t i = 0; i < rows.live.size(); ++i)
    rows.grouped[rows.group_fill[rows.group_of[i]]++] = rows.live[i];
}

// Fits the combinations in rows.live, all together one cell at a time; a
// combination whose total passes `bound` (or equals it, after `guess_index`)
// drops out, since it cannot win.
void fit_live_combinations(const Conversion& conversion, SearchRows& rows, int row,
                           std::int64_t bound, int guess_index) {
  for (const std::uint16_t index : rows.live) {
    rows.candidates[index].total = 0;
    rows.candidates[index].carry = {};
  }
  for (int cell = 0; cell < CELLS_PER_LINE; ++cell) {
    const CellInput input = cell_input(conversion, rows.errors, row, cell);
    // Group the live combinations by carried-in error, in index order within a group.
    group_by_carry(rows);
    for (std::size_t group = 0; group + 1 < rows.group_start.size(); ++group) {
      const std::size_t start = rows.group_start[group];
      advance_group(rows, conversion.linear_palette, input, cell, rows.grouped.data() + start,
                    rows.group_start[group + 1] - start, bound);
    }
    std::erase_if(rows.live, [&](std::uint16_t index) {
      const std::int64_t total = rows.candidates[index].total;
      return total > bound || (total == bound && index > guess_index);
    });
  }
}

}  // namespace

void search_registers(Conversion& conversion, SearchRows& rows, int cell_line) {
  const int row = 2 * cell_line;
  // The least total is best, the lowest index on a tie.
  auto better = [&](std::uint16_t a, std::uint16_t b) {
    const std::int64_t ta = rows.candidates[a].total;
    const std::int64_t tb = rows.candidates[b].total;
    return ta < tb || (ta == tb && a < b);
  };
  // The guesses first, alone: the best of them bounds all the others from the
  // start.
  rows.live.assign(rows.guesses.begin(),
                   rows.guesses.begin() + static_cast<std::ptrdiff_t>(rows.guess_count));
  fit_live_combinations(conversion, rows, row, ERROR_BOUND_CELL_LINE, COMBINATIONS);
  const int guess_index = *std::min_element(rows.live.begin(), rows.live.end(), better);
  const std::int64_t bound = rows.candidates[static_cast<std::size_t>(guess_index)].total;

  rows.live.resize(COMBINATIONS);
  for (int index = 0; index < COMBINATIONS; ++index)
    rows.live[static_cast<std::size_t>(index)] = static_cast<std::uint16_t>(index);
  fit_live_combinations(conversion, rows, row, bound, guess_index);

  // The best wins, and the best few are the next cell line's guesses.
  rows.guess_count = std::min(SearchRows::MOST_GUESSES, rows.live.size());
  const auto guesses_end = rows.guesses.begin() + static_cast<std::ptrdiff_t>(rows.guess_count);
  std::partial_sort_copy(rows.live.begin(), rows.live.end(), rows.guesses.begin(), guesses_end,
                         better);
  const Registers winner = registers_of(rows.guesses[0]);
  const CellLineValues& values = rows.values[rows.guesses[0]];
  std::sort(rows.guesses.begin(), guesses_end);
  commit_cell_line(conversion, rows, cell_line, winner, &values);
}

}  // namespace tessaline
