#include "quantiser/cell_scoring.h"

#include <bit>
#include <cstring>

#include "quantiser/error_rows.h"

namespace tessaline {
namespace {

constexpr int WINDOW_VALUES = 10 * 3;
constexpr std::size_t MOST_RENDERS = 16 * 8 * 8 * 16;

// The two error rows a scoring render reads, over the cell's window.  The
// third row (the next cell line's) is never read while scoring, so nothing is
// diffused into it.
struct ScoringRows {
  std::int32_t row[2][WINDOW_VALUES];
};

void start_rows(const CellInput& input, const std::array<std::int32_t, 3>& carry_in,
                ScoringRows& rows) {
  std::memcpy(rows.row[0], input.row0.data(), sizeof rows.row[0]);
  std::memcpy(rows.row[1], input.row1.data(), sizeof rows.row[1]);
  for (int c = 0; c < 3; ++c) {
    rows.row[0][3 + c] += 7 * carry_in[c];
    rows.row[1][3 + c] += carry_in[c];
  }
}

// What diffuse_pair adds to the rows that are read later, times `sign`: all
// of it in the first row, only the share ahead in the same row in the second.
void diffuse_scored_pair(ScoringRows& rows, int row, int s1, int d, const std::int32_t* e1,
                         const std::int32_t* e2, int sign) {
  std::int32_t* current = rows.row[row];
  for (int c = 0; c < 3; ++c) current[3 * (s1 + 2 * d) + c] += sign * 7 * e2[c];
  if (row == 1) return;
  std::int32_t* next = rows.row[1];
  const int s2 = s1 + d;
  for (int c = 0; c < 3; ++c) {
    next[3 * (s1 + 2 * d) + c] += sign * e2[c];
    next[3 * s2 + c] += sign * (5 * e2[c] + e1[c]);
    next[3 * s1 + c] += sign * (5 * e1[c] + 3 * e2[c]);
    next[3 * (s1 - d) + c] += sign * 3 * e1[c];
  }
}

struct Walk {
  const CellInput& input;
  const LinearPalette& palette;
  MulticolourScratch& scratch;
  ScoringRows rows;  // the state of the render being followed, changed and restored in place
};

// One pair choice (depth 0..7: row depth / 4, pair depth % 4 in sweep order)
// for all renders in boxes[0..count).
void walk_pairs(Walk& walk, int depth, std::int64_t error_so_far,
                const std::array<std::int32_t, 3>& carry, const RenderBox* boxes, std::size_t count) {
  if (depth == 8) {
    for (std::size_t i = 0; i < count; ++i)
      walk.scratch.leaves.push_back({error_so_far, carry, boxes[i]});
    return;
  }
  const int row = depth / 4;
  const int d = row == 0 ? 1 : -1;
  const int j1 = row == 0 ? 2 * (depth % 4) : 7 - 2 * (depth % 4);
  const int j2 = j1 + d;
  const int s1 = j1 + 1;
  const int s2 = j2 + 1;
  const std::int32_t* v1 = walk.input.values.data() + 24 * row + 3 * j1;
  const std::int32_t* v2 = walk.input.values.data() + 24 * row + 3 * j2;

  ColourMask backgrounds = 0;
  ColourMask others = 0;
  std::int64_t widest_limit = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const RenderBox& box = boxes[i];
    backgrounds = static_cast<ColourMask>(backgrounds | box.masks[0]);
    others = static_cast<ColourMask>(others | box.masks[1] | box.masks[2] | box.masks[3]);
    widest_limit = std::max(widest_limit, box.limit);
  }
  others = static_cast<ColourMask>(others & ~backgrounds);

  // Each colour's pair error, and the colours by increasing error.  Every box
  // holds one background, and no render takes a colour worse than its
  // background; so a colour that is not better than every box's background,
  // or that would cut every box, is never taken and needs no exact error.
  const std::int32_t* current = walk.rows.row[row];
  std::int32_t t1[3];
  for (int c = 0; c < 3; ++c) t1[c] = pixel_target(v1[c], current[3 * s1 + c]);
  std::array<std::int64_t, 16> pair_error;
  std::array<std::array<std::int32_t, 3>, 16> second_target;
  std::array<int, 16> order;
  int colours = 0;
  auto add = [&](int colour, std::int64_t error) {
    pair_error[static_cast<std::size_t>(colour)] = error;
    int at = colours++;
    for (; at > 0 && pair_error[static_cast<std::size_t>(order[at - 1])] > error; --at)
      order[at] = order[at - 1];
    order[at] = colour;
  };
  auto exact_error = [&](int colour, std::int64_t first_error) {
    const LinearColour& p = walk.palette[static_cast<std::size_t>(colour)];
    std::array<std::int32_t, 3>& t2 = second_target[static_cast<std::size_t>(colour)];
    for (int c = 0; c < 3; ++c)
      t2[c] = pixel_target(v2[c], current[3 * s2 + c] + 7 * (t1[c] - p[c]));
    return first_error + colour_error(t2.data(), p);
  };
  std::int64_t worst_background = 0;
  for (ColourMask left = backgrounds; left; left = static_cast<ColourMask>(left & (left - 1))) {
    const int colour = std::countr_zero(left);
    const std::int64_t error =
        exact_error(colour, colour_error(t1, walk.palette[static_cast<std::size_t>(colour)]));
    worst_background = std::max(worst_background, error);
    add(colour, error);
  }
  const std::int64_t useless = std::min(worst_background, widest_limit - error_so_far);
  for (ColourMask left = others; left; left = static_cast<ColourMask>(left & (left - 1))) {
    const int colour = std::countr_zero(left);
    const std::int64_t first_error = colour_error(t1, walk.palette[static_cast<std::size_t>(colour)]);
    if (first_error >= useless) continue;  // the boxes stop at their background before this one
    add(colour, exact_error(colour, first_error));
  }

  // Split every box by the colour its renders choose.  A render takes its
  // least-error colour, the lowest selector among equal ones; so, going
  // through the colours from the best, the renders still left are those whose
  // four colours are all no better than the current ones.
  // The colours by increasing error, equal ones merged into one group.
  std::array<std::int64_t, 16> group_error;
  std::array<ColourMask, 16> group_colours;
  int groups = 0;
  for (int i = 0; i < colours; ++i) {
    const std::int64_t error = pair_error[static_cast<std::size_t>(order[i])];
    if (groups == 0 || group_error[static_cast<std::size_t>(groups - 1)] != error) {
      group_error[static_cast<std::size_t>(groups)] = error;
      group_colours[static_cast<std::size_t>(groups++)] = 0;
    }
    group_colours[static_cast<std::size_t>(groups - 1)] |= static_cast<ColourMask>(1u << order[i]);
  }

  std::vector<StagedBox>& staged_boxes = walk.scratch.staged[static_cast<std::size_t>(depth)];
  StagedBox* staged = staged_boxes.data();
  std::size_t staged_count = 0;
  for (std::size_t b = 0; b < count; ++b) {
    std::array<ColourMask, 4> left = boxes[b].masks;
    const std::int64_t limit = boxes[b].limit;
    for (int g = 0; g < groups; ++g) {
      if (error_so_far + group_error[static_cast<std::size_t>(g)] >= limit) break;  // all cut
      const ColourMask tied = group_colours[static_cast<std::size_t>(g)];
      const ColourMask untied = static_cast<ColourMask>(~tied);
      // Renders whose lowest selector holding a tied colour is `selector`.
      ColourMask lower_ok = 0xFFFF;  // all lower selectors still have an untied colour
      for (int selector = 0; selector < 4 && lower_ok; ++selector) {
        const ColourMask chosen = left[static_cast<std::size_t>(selector)] & tied;
        if (chosen) {
          RenderBox child{left, limit};
          for (int s = 0; s < selector; ++s)
            child.masks[static_cast<std::size_t>(s)] &= untied;
          for (ColourMask pick = chosen; pick; pick = static_cast<ColourMask>(pick & (pick - 1))) {
            const int colour = std::countr_zero(pick);
            child.masks[static_cast<std::size_t>(selector)] = static_cast<ColourMask>(1u << colour);
            staged[staged_count++] = {colour, child};
          }
        }
        lower_ok = static_cast<ColourMask>(left[static_cast<std::size_t>(selector)] & untied);
      }
      bool empty = false;
      for (ColourMask& mask : left) {
        mask &= untied;
        empty = empty || mask == 0;
      }
      if (empty) break;
    }
  }
  if (staged_count == 0) return;

  // Children grouped by colour, each group walked on from its own state.
  std::array<std::size_t, 17> start{};
  for (std::size_t i = 0; i < staged_count; ++i) ++start[static_cast<std::size_t>(staged[i].colour) + 1];
  for (std::size_t c = 1; c < start.size(); ++c) start[c] += start[c - 1];
  std::vector<RenderBox>& children = walk.scratch.levels[static_cast<std::size_t>(depth + 1)];
  children.resize(staged_count);
  std::array<std::size_t, 16> fill{};
  std::copy_n(start.begin(), 16, fill.begin());
  for (std::size_t i = 0; i < staged_count; ++i)
    children[fill[static_cast<std::size_t>(staged[i].colour)]++] = staged[i].box;

  for (int colour = 0; colour < 16; ++colour) {
    const std::size_t first = start[static_cast<std::size_t>(colour)];
    const std::size_t last = start[static_cast<std::size_t>(colour) + 1];
    if (first == last) continue;
    const LinearColour& p = walk.palette[static_cast<std::size_t>(colour)];
    const std::array<std::int32_t, 3>& t2 = second_target[static_cast<std::size_t>(colour)];
    const std::int32_t e1[3] = {t1[0] - p[0], t1[1] - p[1], t1[2] - p[2]};
    const std::array<std::int32_t, 3> e2 = {t2[0] - p[0], t2[1] - p[1], t2[2] - p[2]};
    diffuse_scored_pair(walk.rows, row, s1, d, e1, e2.data(), 1);
    walk_pairs(walk, depth + 1, error_so_far + pair_error[static_cast<std::size_t>(colour)],
               depth == 3 ? e2 : carry, children.data() + first, last - first);
    diffuse_scored_pair(walk.rows, row, s1, d, e1, e2.data(), -1);
  }
}

}  // namespace

MulticolourScratch::MulticolourScratch() {
  for (auto& level : levels) level.reserve(MOST_RENDERS);
  for (auto& level : staged) level.resize(MOST_RENDERS);
  leaves.reserve(MOST_RENDERS);
}

HiresScore score_hires(const CellInput& input, const std::array<std::int32_t, 3>& carry_in,
                       const LinearColour& background, const LinearColour& character,
                       std::int64_t bound) {
  ScoringRows rows;
  start_rows(input, carry_in, rows);
  HiresScore score;
  for (int row = 0; row < 2; ++row) {
    const int d = row == 0 ? 1 : -1;
    const std::int32_t* values = input.values.data() + 24 * row;
    std::int32_t* current = rows.row[row];
    for (int step = 0; step < 8; ++step) {
      const int j = d > 0 ? step : 7 - step;
      const int s = j + 1;
      std::int32_t t[3];
      for (int c = 0; c < 3; ++c) t[c] = pixel_target(values[3 * j + c], current[3 * s + c]);
      const std::int64_t to_background = colour_error(t, background);
      const std::int64_t to_character = colour_error(t, character);
      const bool take_character = to_character < to_background;
      score.error += take_character ? to_character : to_background;
      if (score.error >= bound) return score;
      const LinearColour& p = take_character ? character : background;
      const std::int32_t e[3] = {t[0] - p[0], t[1] - p[1], t[2] - p[2]};
      for (int c = 0; c < 3; ++c) current[3 * (s + d) + c] += 7 * e[c];
      if (row == 0) {
        std::int32_t* next = rows.row[1];
        for (int c = 0; c < 3; ++c) {
          next[3 * (s + d) + c] += e[c];
          next[3 * s + c] += 5 * e[c];
          next[3 * (s - d) + c] += 3 * e[c];
        }
        if (j == 7) score.carry = {e[0], e[1], e[2]};
      }
    }
  }
  return score;
}

void score_multicolour(const CellInput& input, const std::array<std::int32_t, 3>& carry_in,
                       const LinearPalette& linear_palette, const std::vector<RenderBox>& boxes,
                       MulticolourScratch& scratch) {
  scratch.leaves.clear();
  Walk walk{input, linear_palette, scratch, {}};
  start_rows(input, carry_in, walk.rows);
  walk_pairs(walk, 0, 0, {}, boxes.data(), boxes.size());
}

}  // namespace tessaline
