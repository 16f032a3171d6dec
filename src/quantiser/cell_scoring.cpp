#include "quantiser/cell_scoring.h"

#include <bit>
#include <cstring>

#include "quantiser/error_rows.h"

namespace tessaline {
namespace {

constexpr int WINDOW_VALUES = 10 * 3;
constexpr std::size_t MOST_RENDERS = 16 * 8 * 8 * 16;

// Error rows of one render in progress: the current and the next row of the
// window, and where the renderer has got to.
struct RenderState {
  std::int32_t current[WINDOW_VALUES];
  std::int32_t next[WINDOW_VALUES];
  std::int64_t error;
  std::array<std::int32_t, 3> carry;
};

void start_state(const CellInput& input, const std::array<std::int32_t, 3>& carry_in,
                 RenderState& state) {
  std::memcpy(state.current, input.row0.data(), sizeof state.current);
  std::memset(state.next, 0, sizeof state.next);
  for (int c = 0; c < 3; ++c) {
    state.current[3 + c] += 7 * carry_in[c];
    state.next[3 + c] = carry_in[c];
  }
  state.error = 0;
  state.carry = {};
}

// After the first row: the second row becomes current, its next row (the next
// cell line's) is never read while scoring.
void next_row(RenderState& state) {
  std::memcpy(state.current, state.next, sizeof state.current);
  std::memset(state.next, 0, sizeof state.next);
}

struct Walk {
  const CellInput& input;
  const LinearPalette& palette;
  MulticolourScratch& scratch;
};

// One pair choice (depth 0..7: row depth / 4, pair depth % 4 in sweep order)
// for all renders in boxes[0..count).
void walk_pairs(Walk& walk, int depth, const RenderState& state, const RenderBox* boxes,
                std::size_t count) {
  if (depth == 8) {
    for (std::size_t i = 0; i < count; ++i)
      walk.scratch.leaves.push_back({state.error, state.carry, boxes[i]});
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

  ColourMask present = 0;
  for (std::size_t i = 0; i < count; ++i)
    for (const ColourMask mask : boxes[i].masks) present = static_cast<ColourMask>(present | mask);

  // Each present colour's pair error, and the colours by increasing error.
  std::int32_t t1[3];
  for (int c = 0; c < 3; ++c) t1[c] = pixel_target(v1[c], state.current[3 * s1 + c]);
  std::array<std::int64_t, 16> pair_error;
  std::array<std::array<std::int32_t, 3>, 16> second_target;
  std::array<int, 16> order;
  int colours = 0;
  for (ColourMask left = present; left; left = static_cast<ColourMask>(left & (left - 1))) {
    const int colour = std::countr_zero(left);
    const LinearColour& p = walk.palette[static_cast<std::size_t>(colour)];
    std::array<std::int32_t, 3>& t2 = second_target[static_cast<std::size_t>(colour)];
    for (int c = 0; c < 3; ++c)
      t2[c] = pixel_target(v2[c], state.current[3 * s2 + c] + 7 * (t1[c] - p[c]));
    const std::int64_t error = colour_error(t1, p) + colour_error(t2.data(), p);
    pair_error[static_cast<std::size_t>(colour)] = error;
    int at = colours++;
    for (; at > 0 && pair_error[static_cast<std::size_t>(order[at - 1])] > error; --at)
      order[at] = order[at - 1];
    order[at] = colour;
  }

  // Split every box by the colour its renders choose.  A render takes its
  // least-error colour, the lowest selector among equal ones; so, going
  // through the colours from the best, the renders still left are those whose
  // four colours are all no better than the current ones.
  std::vector<StagedBox>& staged = walk.scratch.staged[static_cast<std::size_t>(depth)];
  staged.clear();
  for (std::size_t b = 0; b < count; ++b) {
    std::array<ColourMask, 4> left = boxes[b].masks;
    const std::int64_t limit = boxes[b].limit;
    for (int i = 0; i < colours;) {
      const std::int64_t error = pair_error[static_cast<std::size_t>(order[i])];
      if (state.error + error >= limit) break;  // every render left is cut here
      ColourMask tied = 0;
      for (; i < colours && pair_error[static_cast<std::size_t>(order[i])] == error; ++i)
        tied = static_cast<ColourMask>(tied | (1u << order[i]));
      for (int selector = 0; selector < 4; ++selector) {
        const ColourMask chosen = left[static_cast<std::size_t>(selector)] & tied;
        if (!chosen) continue;
        RenderBox child{left, limit};
        bool empty = false;
        for (int s = 0; s < selector; ++s) {
          ColourMask& mask = child.masks[static_cast<std::size_t>(s)];
          mask = static_cast<ColourMask>(mask & ~tied);
          empty = empty || mask == 0;
        }
        if (empty) continue;
        for (ColourMask pick = chosen; pick; pick = static_cast<ColourMask>(pick & (pick - 1))) {
          const int colour = std::countr_zero(pick);
          child.masks[static_cast<std::size_t>(selector)] = static_cast<ColourMask>(1u << colour);
          staged.push_back({colour, child});
        }
      }
      bool empty = false;
      for (ColourMask& mask : left) {
        mask = static_cast<ColourMask>(mask & ~tied);
        empty = empty || mask == 0;
      }
      if (empty) break;
    }
  }
  if (staged.empty()) return;

  // Children grouped by colour, each group walked on from its own state.
  std::array<std::size_t, 17> start{};
  for (const StagedBox& box : staged) ++start[static_cast<std::size_t>(box.colour) + 1];
  for (std::size_t c = 1; c < start.size(); ++c) start[c] += start[c - 1];
  std::vector<RenderBox>& children = walk.scratch.levels[static_cast<std::size_t>(depth + 1)];
  children.resize(staged.size());
  std::array<std::size_t, 16> fill{};
  std::copy_n(start.begin(), 16, fill.begin());
  for (const StagedBox& box : staged) children[fill[static_cast<std::size_t>(box.colour)]++] = box.box;

  RenderState child;
  for (int colour = 0; colour < 16; ++colour) {
    const std::size_t first = start[static_cast<std::size_t>(colour)];
    const std::size_t last = start[static_cast<std::size_t>(colour) + 1];
    if (first == last) continue;
    child = state;
    const LinearColour& p = walk.palette[static_cast<std::size_t>(colour)];
    const std::array<std::int32_t, 3>& t2 = second_target[static_cast<std::size_t>(colour)];
    std::int32_t e1[3];
    std::int32_t e2[3];
    for (int c = 0; c < 3; ++c) {
      e1[c] = t1[c] - p[c];
      e2[c] = t2[c] - p[c];
    }
    diffuse_pair(child.current, child.next, s1, d, e1, e2);
    child.error = state.error + pair_error[static_cast<std::size_t>(colour)];
    if (depth == 3) {
      child.carry = {e2[0], e2[1], e2[2]};
      next_row(child);
    }
    walk_pairs(walk, depth + 1, child, children.data() + first, last - first);
  }
}

}  // namespace

MulticolourScratch::MulticolourScratch() {
  for (auto& level : levels) level.reserve(MOST_RENDERS);
  for (auto& level : staged) level.reserve(MOST_RENDERS);
  leaves.reserve(MOST_RENDERS);
}

HiresScore score_hires(const CellInput& input, const std::array<std::int32_t, 3>& carry_in,
                       const LinearColour& background, const LinearColour& character,
                       std::int64_t bound) {
  RenderState state;
  start_state(input, carry_in, state);
  HiresScore score;
  for (int row = 0; row < 2; ++row) {
    const int d = row == 0 ? 1 : -1;
    const std::int32_t* values = input.values.data() + 24 * row;
    for (int step = 0; step < 8; ++step) {
      const int j = d > 0 ? step : 7 - step;
      const int s = j + 1;
      std::int32_t t[3];
      for (int c = 0; c < 3; ++c) t[c] = pixel_target(values[3 * j + c], state.current[3 * s + c]);
      const std::int64_t to_background = colour_error(t, background);
      const std::int64_t to_character = colour_error(t, character);
      const bool take_character = to_character < to_background;
      score.error += take_character ? to_character : to_background;
      if (score.error >= bound) return score;
      const LinearColour& p = take_character ? character : background;
      const std::int32_t e[3] = {t[0] - p[0], t[1] - p[1], t[2] - p[2]};
      diffuse_pixel(state.current, state.next, s, d, e);
      if (row == 0 && j == 7) score.carry = {e[0], e[1], e[2]};
    }
    if (row == 0) next_row(state);
  }
  return score;
}

void score_multicolour(const CellInput& input, const std::array<std::int32_t, 3>& carry_in,
                       const LinearPalette& linear_palette, const std::vector<RenderBox>& boxes,
                       MulticolourScratch& scratch) {
  scratch.leaves.clear();
  RenderState state;
  start_state(input, carry_in, state);
  Walk walk{input, linear_palette, scratch};
  walk_pairs(walk, 0, state, boxes.data(), boxes.size());
}

}  // namespace tessaline
