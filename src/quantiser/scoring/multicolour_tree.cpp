#include "quantiser/scoring/multicolour_tree.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "quantiser/reference/error_rows.h"
#include "vic/screen_format.h"

namespace tessaline {
namespace {

constexpr int WINDOW_VALUES = 10 * 3;
constexpr std::size_t MOST_RENDERS = 16 * 8 * 8 * 16;
// The depths whose nodes bring stale limits up to date first.  In the second
// row too few pairs are left for a tighter limit to cut what the refresh
// costs.
constexpr int REFRESH_DEPTHS = 4;

// The two error rows a scoring render reads, over the cell's window.  The
// third row (the next cell line's) is never read while scoring, so nothing is
// diffused into it.
struct ScoringRows {
  std::int32_t row[2][WINDOW_VALUES];
};

void start_rows(const CellInput& input, const Carry& carry_in, ScoringRows& rows) {
  std::memcpy(rows.row[0], input.row0.data(), sizeof rows.row[0]);
  std::memcpy(rows.row[1], input.row1.data(), sizeof rows.row[1]);
  for (int c = 0; c < 3; ++c) {
    rows.row[0][3 + c] += 7 * carry_in[c];
    rows.row[1][3 + c] += carry_in[c];
  }
}

// What diffuse_pair adds to the rows that are read later, times `sign`: all
// of it in the first row, only the share ahead in the same row in the second.
// Inlined: as a call it costs about as much as the sums themselves.
// Slots 0 and 9, outside the cell, are never read while scoring, so nothing
// is added to them.
[[gnu::always_inline]] inline void diffuse_scored_pair(ScoringRows& rows, int row, int s1, int d,
                                                       const std::int32_t* e1,
                                                       const std::int32_t* e2, int sign) {
  auto inside = [](int slot) { return slot >= 1 && slot <= 8; };
  std::int32_t* current = rows.row[row];
  if (inside(s1 + 2 * d))
    for (int c = 0; c < 3; ++c) current[3 * (s1 + 2 * d) + c] += sign * 7 * e2[c];
  if (row == 1) return;
  std::int32_t* next = rows.row[1];
  const int s2 = s1 + d;
  for (int c = 0; c < 3; ++c) {
    if (inside(s1 + 2 * d)) next[3 * (s1 + 2 * d) + c] += sign * e2[c];
    next[3 * s2 + c] += sign * (5 * e2[c] + e1[c]);
    next[3 * s1 + c] += sign * (5 * e1[c] + 3 * e2[c]);
    if (inside(s1 - d)) next[3 * (s1 - d) + c] += sign * 3 * e1[c];
  }
}

// Brings the limits of the given backgrounds' combinations up to date: a
// render no better than a combination's best so far cannot matter to it.
void refresh_limits(TreeScratch& scratch, ColourMask backgrounds) {
  for (ColourMask left = static_cast<ColourMask>(scratch.stale & backgrounds); left;
       left = static_cast<ColourMask>(left & (left - 1))) {
    const auto background = static_cast<std::size_t>(std::countr_zero(left));
    std::int64_t widest = 0;
    for (std::size_t i = scratch.background_start[background];
         i < scratch.background_start[background + 1]; ++i) {
      const std::uint16_t combination = scratch.combinations[i];
      // Equal errors still count: a lower character colour wins them.
      widest = std::max(widest, std::min(scratch.limits[i], scratch.best[combination].error + 1));
    }
    scratch.background_limit[background] = widest;
  }
  scratch.stale = static_cast<ColourMask>(scratch.stale & ~backgrounds);
}

// Whether some render of the box holds every required colour, and if so the
// masks narrowed to what those colours leave.  Each required colour not the
// background needs a selector of its own among character, border and
// auxiliary whose colours allow it; by Hall's condition, for up to three
// colours: each has a place, no two have the same single place, and three use
// all three selectors.  A required colour that only one selector allows is
// that selector's only colour, so that a box holding a single render says so
// (holds_one_render).  Twice over, since narrowing one selector can leave
// another colour a single place; a longer chain of such colours stays a little
// wider, which costs only speed (a third pass costs more than it saves).
[[gnu::always_inline]] inline bool narrow_to_required(ColourMask m0, ColourMask& m1, ColourMask& m2,
                                                      ColourMask& m3, ColourMask required) {
  const auto needed = static_cast<ColourMask>(required & ~m0);
  if ((needed & (needed - 1)) == 0) {  // one colour, or none
    const bool in1 = m1 & needed, in2 = m2 & needed, in3 = m3 & needed;
    if (in1 + in2 + in3 == 1) (in1 ? m1 : in2 ? m2 : m3) = needed;
    return needed == 0 || in1 || in2 || in3;
  }
  // Two colours or more: a third and a fourth, if any, by clearing the
  // lowest bits (std::popcount is a library call on plain x86-64).
  const auto beyond_one = static_cast<ColourMask>(needed & (needed - 1));
  const auto beyond_two = static_cast<ColourMask>(beyond_one & (beyond_one - 1));
  const auto beyond_three = static_cast<ColourMask>(beyond_two & (beyond_two - 1));
  if (beyond_three != 0 || (needed & ~(m1 | m2 | m3)) != 0) return false;
  if (beyond_two != 0 && !((needed & m1) && (needed & m2) && (needed & m3))) return false;
  for (int pass = 0; pass < 2; ++pass) {
    const auto only1 = static_cast<ColourMask>(needed & m1 & ~m2 & ~m3);
    const auto only2 = static_cast<ColourMask>(needed & m2 & ~m1 & ~m3);
    const auto only3 = static_cast<ColourMask>(needed & m3 & ~m1 & ~m2);
    if ((only1 & (only1 - 1)) || (only2 & (only2 - 1)) || (only3 & (only3 - 1))) return false;
    if (only1) m1 = only1;
    if (only2) m2 = only2;
    if (only3) m3 = only3;
  }
  return true;
}

// Finished renders: the box's combinations, each with the lowest character
// that completes its required colours (the renders that differ only in
// character give one result).
void finish_renders(TreeScratch& scratch, std::int64_t error, const Carry& carry,
                    const RenderBox& box) {
  const int background = std::countr_zero(box.masks[0]);
  const auto needed = static_cast<ColourMask>(box.required & ~box.masks[0]);
  const int lowest_character = std::countr_zero(box.masks[1]);
  for (ColourMask r = box.masks[2]; r; r = static_cast<ColourMask>(r & (r - 1)))
    for (ColourMask x = box.masks[3]; x; x = static_cast<ColourMask>(x & (x - 1))) {
      // What the border and auxiliary colour leave for the character to hold.
      const auto left = static_cast<ColourMask>(needed & ~(r & -r) & ~(x & -x));
      int character = lowest_character;
      if (left) {
        if ((left & (left - 1)) || !(left & box.masks[1])) continue;
        character = std::countr_zero(left);
      }
      MulticolourBest& best = scratch.best[static_cast<std::size_t>(
          combination_index({background, std::countr_zero(r), std::countr_zero(x)}))];
      if (error < best.error || (error == best.error && character < best.character))
        best = {error, character, carry};
    }
  scratch.stale = static_cast<ColourMask>(scratch.stale | box.masks[0]);
}

struct Walk {
  const CellInput& input;
  const LinearPalette& palette;
  const PaletteByChannel& by_channel;
  ScorePairs* score_pairs;
  TreeScratch& scratch;
  ScoringRows rows;  // the state of the render being followed, changed and restored in place
};

template <int depth>
void walk_pairs(Walk& walk, std::int64_t error_so_far, const Carry& carry, const RenderBox* boxes,
                std::size_t count);

// Where the pair chosen at a depth of the tree lies (depth 0..7: row
// depth / 4, pair depth % 4 in sweep order): its pixels j1 and j2, their
// slots s1 and s2 in the error rows, and the sweep's direction d.
template <int depth>
struct PairPlace {
  static constexpr int row = depth / 4;
  static constexpr int d = row == 0 ? 1 : -1;
  static constexpr int j1 = row == 0 ? 2 * (depth % 4) : 7 - 2 * (depth % 4);
  static constexpr int j2 = j1 + d;
  static constexpr int s1 = j1 + 1;
  static constexpr int s2 = j2 + 1;
};

// A node's pair scored with every colour, from the state the walk is in.
struct PairNode {
  std::int32_t t1[3];  // the first pixel's target
  PairScores scores;
};

template <int depth>
[[gnu::always_inline]] inline void score_node(const Walk& walk, PairNode& node) {
  using Place = PairPlace<depth>;
  const std::int32_t* v1 = walk.input.picture.data() + 24 * Place::row + 3 * Place::j1;
  const std::int32_t* v2 = walk.input.picture.data() + 24 * Place::row + 3 * Place::j2;
  const std::int32_t* current = walk.rows.row[Place::row];
  std::int32_t ahead[3];  // the second pixel's slot plus 7 t1, before the first pixel's colour
  for (int c = 0; c < 3; ++c) {
    node.t1[c] = pixel_target(v1[c], current[3 * Place::s1 + c]);
    ahead[c] = current[3 * Place::s2 + c] + 7 * node.t1[c];
  }
  walk.score_pairs(node.t1, ahead, v2, walk.by_channel, node.scores);
}

// The error the second pixel leaves with `colour`.
[[gnu::always_inline]] inline Carry second_error(const PairScores& scores, int colour) {
  const auto k = static_cast<std::size_t>(colour);
  return Carry{scores.second[0][k], scores.second[1][k], scores.second[2][k]};
}

// A node's boxes together: their backgrounds, their other colours that are
// not backgrounds, and the widest and narrowest of their limits.
struct BoxSummary {
  ColourMask backgrounds;
  ColourMask others;
  std::int64_t widest_limit;
  std::int64_t narrowest_limit;
};

[[gnu::always_inline]] inline BoxSummary summarise_boxes(const RenderBox* boxes,
                                                         std::size_t count) {
  ColourMask backgrounds = 0;
  ColourMask others = 0;
  std::int64_t widest_limit = 0;
  std::int64_t narrowest_limit = ERROR_BOUND_CELL;
  for (std::size_t i = 0; i < count; ++i) {
    const RenderBox& box = boxes[i];
    backgrounds = static_cast<ColourMask>(backgrounds | box.masks[0]);
    others = static_cast<ColourMask>(others | box.masks[1] | box.masks[2] | box.masks[3]);
    widest_limit = std::max(widest_limit, box.limit);
    narrowest_limit = std::min(narrowest_limit, box.limit);
  }
  return {backgrounds, static_cast<ColourMask>(others & ~backgrounds), widest_limit,
          narrowest_limit};
}

// A box's limit, lowered by the renders finished since it was split off
// (as far as refresh_limits has caught up with them).
[[gnu::always_inline]] inline std::int64_t limit_of(const TreeScratch& scratch,
                                                    const RenderBox& box) {
  return std::min(
      box.limit,
      scratch.background_limit[static_cast<std::size_t>(std::countr_zero(box.masks[0]))]);
}

// The renders that reach a node: their boxes, the error they have so far,
// and the error the first row carries into the next cell (once its last pair
// is chosen).
struct Reaching {
  const RenderBox* boxes;
  std::size_t count;
  std::int64_t error;
  const Carry& carry;
};

// The pair error of each colour a node's renders may take, and their sort
// keys: the error above the colour, so that equal errors sort together.
// These and the ranks below are separate arrays, not fields of one record:
// GCC then knows that writing one leaves the others alone (bench/results.md
// has what that saves).  The records that gather them hold references.
using PairErrors = std::array<std::int64_t, 16>;
using SortKeys = std::array<std::uint64_t, 16>;

constexpr std::uint64_t NO_KEY = ~std::uint64_t{0};

// The two least sort keys of a node.
struct LeastKeys {
  std::uint64_t first;
  std::uint64_t second;
};

// The pair errors and sort keys of the colours a node's renders may take,
// and the two least keys;
// returns how many there are.  Every box holds one background, and no render
// takes a colour worse than its background; so a colour that is not better
// than every box's background, or that would cut every box, is never taken
// and needs no sort key.
[[gnu::always_inline]] inline int colour_keys(const PairScores& scores, const BoxSummary& summary,
                                              std::int64_t error_so_far, PairErrors& pair_error,
                                              SortKeys& keys, LeastKeys& least) {
  double worst_background = 0;
  for (ColourMask left = summary.backgrounds; left;
       left = static_cast<ColourMask>(left & (left - 1)))
    worst_background = std::max(worst_background, scores.error[std::countr_zero(left)]);
  const double useless =
      std::min(worst_background, static_cast<double>(summary.widest_limit - error_so_far));
  const unsigned better = colours_below(scores, useless);
  int count = 0;
  least = {NO_KEY, NO_KEY};
  for (ColourMask left = static_cast<ColourMask>(summary.backgrounds | (summary.others & better));
       left; left = static_cast<ColourMask>(left & (left - 1))) {
    const int colour = std::countr_zero(left);
    const auto error = static_cast<std::int64_t>(scores.error[colour]);
    pair_error[static_cast<std::size_t>(colour)] = error;
    const std::uint64_t key =
        static_cast<std::uint64_t>(error) << 4 | static_cast<unsigned>(colour);
    keys[static_cast<std::size_t>(count++)] = key;
    least.second = std::min(least.second, std::max(least.first, key));
    least.first = std::min(least.first, key);
  }
  return count;
}

// Walks on from a node with `colour` taken for its pair, in the state that
// leaves, and restores the state after.  `next` holds the renders that take
// it, with their error after the pair.
template <int depth>
[[gnu::always_inline]] inline void walk_on(Walk& walk, const PairNode& node, int colour,
                                           const Reaching& next) {
  using Place = PairPlace<depth>;
  const LinearColour& p = walk.palette[static_cast<std::size_t>(colour)];
  const std::int32_t e1[3] = {node.t1[0] - p[0], node.t1[1] - p[1], node.t1[2] - p[2]};
  const Carry e2 = second_error(node.scores, colour);
  diffuse_scored_pair(walk.rows, Place::row, Place::s1, Place::d, e1, e2.data(), 1);
  // The first row's last pair leaves the error carried into the next cell.
  walk_pairs<depth + 1>(walk, next.error, depth == 3 ? e2 : next.carry, next.boxes, next.count);
  diffuse_scored_pair(walk.rows, Place::row, Place::s1, Place::d, e1, e2.data(), -1);
}

// One colour that every render takes (the only background good enough, or
// the colour taken_by_all finds): only the boxes it cuts drop out.
template <int depth>
[[gnu::always_inline]] inline void walk_one_colour(Walk& walk, const PairNode& node,
                                                   const PairErrors& pair_error, std::uint64_t key,
                                                   std::int64_t narrowest_limit,
                                                   const Reaching& here) {
  TreeScratch& scratch = walk.scratch;
  const RenderBox* boxes = here.boxes;
  const std::size_t count = here.count;
  const Carry& carry = here.carry;
  const int colour = static_cast<int>(key & 15);
  const std::int64_t error = here.error + pair_error[static_cast<std::size_t>(colour)];
  if constexpr (depth == 7) {  // the last pair: the renders finish here
    for (std::size_t b = 0; b < count; ++b)
      if (error < limit_of(scratch, boxes[b])) finish_renders(scratch, error, carry, boxes[b]);
  } else {
    const RenderBox* kept = boxes;
    std::size_t kept_count = count;
    if (error >= narrowest_limit) {
      RenderBox* children = scratch.children[static_cast<std::size_t>(depth)].get();
      kept_count = 0;
      for (std::size_t b = 0; b < count; ++b)
        if (error < limit_of(scratch, boxes[b])) children[kept_count++] = boxes[b];
      if (kept_count == 0) return;
      kept = children;
    }
    walk_on<depth>(walk, node, colour, {kept, kept_count, error, carry});
  }
}

// The key of the colour every render of the boxes takes, if there is one
// (else NO_KEY): the least error's colour, when no other colour has that
// error and every render holds it.  Colours without a key have a greater
// error (colour_keys), or an equal one only where the least key is the one
// background, which wins that tie; so none of them comes first either.
[[gnu::always_inline]] inline std::uint64_t taken_by_all(const LeastKeys& least,
                                                         const RenderBox* boxes,
                                                         std::size_t box_count) {
  if (least.second >> 4 == least.first >> 4) return NO_KEY;
  const auto colour = static_cast<ColourMask>(1u << (least.first & 15));
  bool all = true;
  for (std::size_t b = 0; b < box_count; ++b) {
    const RenderBox& box = boxes[b];
    all = all && (((box.masks[0] | box.required) & colour) || box.masks[1] == colour ||
                  box.masks[2] == colour || box.masks[3] == colour);
  }
  return all ? least.first : NO_KEY;
}

// Puts keys[0..n) in order into sorted.  The keys are distinct, so each
// one's place is the number of smaller ones; counting them has no branches
// to mispredict, unlike an insertion sort.
[[gnu::always_inline]] inline void place_by_count(const SortKeys& keys, int n, SortKeys& sorted) {
  for (int i = 0; i < n; ++i) {
    const std::uint64_t key = keys[static_cast<std::size_t>(i)];
    int place = 0;
    for (int k = 0; k < n; ++k) place += keys[static_cast<std::size_t>(k)] < key;
    sorted[static_cast<std::size_t>(place)] = key;
  }
}

// The `count` keys in increasing order.  Two to four keys, the usual case,
// are put in order by minima and maxima.
[[gnu::always_inline]] inline void sort_keys(SortKeys& keys, int count, SortKeys& sorted) {
  if (count == 2) {
    sorted[0] = std::min(keys[0], keys[1]);
    sorted[1] = std::max(keys[0], keys[1]);
  } else if (count == 3) {
    const std::uint64_t low = std::min(keys[0], keys[1]);
    const std::uint64_t high = std::max(keys[0], keys[1]);
    sorted[0] = std::min(low, keys[2]);
    sorted[1] = std::max(low, std::min(high, keys[2]));
    sorted[2] = std::max(high, keys[2]);
  } else if (count == 4) {
    const std::uint64_t k0 = std::min(keys[0], keys[1]), k1 = std::max(keys[0], keys[1]);
    const std::uint64_t k2 = std::min(keys[2], keys[3]), k3 = std::max(keys[2], keys[3]);
    sorted[0] = std::min(k0, k2);
    sorted[3] = std::max(k1, k3);
    const std::uint64_t middle0 = std::max(k0, k2), middle1 = std::min(k1, k3);
    sorted[1] = std::min(middle0, middle1);
    sorted[2] = std::max(middle0, middle1);
  } else if (count <= 8) {
    // Padded to eight with keys above all others, counted over a fixed
    // length; the padding lands past the real keys.
    for (int i = count; i < 8; ++i) keys[static_cast<std::size_t>(i)] = ~std::uint64_t{0};
    place_by_count(keys, 8, sorted);
  } else {
    place_by_count(keys, count, sorted);
  }
}

// The colours by increasing error, ranked: equal errors share a rank.
using RankErrors = std::array<std::int64_t, 16>;
using RankColours = std::array<ColourMask, 16>;

// A node's ranks, rank r being colours[r] at error[r].
struct Ranks {
  const RankErrors& error;
  const RankColours& colours;
  int count;
};

// Ranks the `count` sorted keys; returns how many ranks there are.
[[gnu::always_inline]] inline int rank_by_error(const SortKeys& sorted, int count,
                                                RankErrors& rank_error, RankColours& rank_colours) {
  int rank_count = 0;
  for (int i = 0; i < count; ++i) {
    const std::uint64_t key = sorted[static_cast<std::size_t>(i)];
    const auto error = static_cast<std::int64_t>(key >> 4);
    if (rank_count == 0 || rank_error[static_cast<std::size_t>(rank_count - 1)] != error) {
      rank_error[static_cast<std::size_t>(rank_count)] = error;
      rank_colours[static_cast<std::size_t>(rank_count++)] = 0;
    }
    rank_colours[static_cast<std::size_t>(rank_count - 1)] |=
        static_cast<ColourMask>(1u << (key & 15));
  }
  return rank_count;
}

// Splits a box, with `limit` and `room` left below it, by the colour its
// renders choose, handing each part to stage(colour, masks..., required,
// limit).  A render takes its least-error colour, the lowest selector among
// equal ones; so, going through the colours from the best, the renders still
// left are those whose four colours are all no better than the current ones.
// A colour alone at its error goes to every render that holds it, through
// whichever selector; only equal errors of different colours need the
// selectors told apart.
template <typename Stage>
[[gnu::always_inline]] inline void split_box(const RenderBox& box, std::int64_t limit,
                                             std::int64_t room, const Ranks& ranks, Stage& stage) {
  const ColourMask m0 = box.masks[0];  // the one background
  ColourMask m1 = box.masks[1];
  ColourMask m2 = box.masks[2];
  ColourMask m3 = box.masks[3];
  const ColourMask required = box.required;
  for (int r = 0; r < ranks.count; ++r) {
    if (ranks.error[static_cast<std::size_t>(r)] >= room) break;  // all the rest are cut
    const ColourMask tied = ranks.colours[static_cast<std::size_t>(r)];
    if (tied & m0) {  // the background, first of all selectors, takes every render left
      stage(std::countr_zero(m0), m0, m1, m2, m3, required, limit);
      break;
    }
    if ((tied & (tied - 1)) == 0) {
      if (tied & required) {  // every render holds it
        stage(std::countr_zero(tied), m0, m1, m2, m3, required, limit);
        break;
      }
      if (!(tied & (m1 | m2 | m3))) continue;
      const auto holding = static_cast<ColourMask>(required | tied);
      ColourMask n1 = m1, n2 = m2, n3 = m3;
      if (narrow_to_required(m0, n1, n2, n3, holding))
        stage(std::countr_zero(tied), m0, n1, n2, n3, holding, limit);
      m1 = static_cast<ColourMask>(m1 & ~tied);
      m2 = static_cast<ColourMask>(m2 & ~tied);
      m3 = static_cast<ColourMask>(m3 & ~tied);
      if (!m1 || !m2 || !m3) break;
      continue;
    }
    if (!(tied & (m1 | m2 | m3))) continue;
    const auto untied = static_cast<ColourMask>(~tied);
    // Renders whose lowest selector holding a tied colour is 1, 2 or 3.
    auto stage_held = [&](int colour, ColourMask c1, ColourMask c2, ColourMask c3) {
      if (narrow_to_required(m0, c1, c2, c3, required))
        stage(colour, m0, c1, c2, c3, required, limit);
    };
    for (ColourMask pick = m1 & tied; pick; pick = static_cast<ColourMask>(pick & (pick - 1)))
      stage_held(std::countr_zero(pick), static_cast<ColourMask>(pick & -pick), m2, m3);
    const auto r1 = static_cast<ColourMask>(m1 & untied);
    if (!r1) break;
    for (ColourMask pick = m2 & tied; pick; pick = static_cast<ColourMask>(pick & (pick - 1)))
      stage_held(std::countr_zero(pick), r1, static_cast<ColourMask>(pick & -pick), m3);
    const auto r2 = static_cast<ColourMask>(m2 & untied);
    if (!r2) break;
    for (ColourMask pick = m3 & tied; pick; pick = static_cast<ColourMask>(pick & (pick - 1)))
      stage_held(std::countr_zero(pick), r1, r2, static_cast<ColourMask>(pick & -pick));
    const auto r3 = static_cast<ColourMask>(m3 & untied);
    if (!r3) break;
    // A required colour among the tied ones was in every render left.
    if (required & tied) break;
    m1 = r1;
    m2 = r2;
    m3 = r3;
  }
}

// A node's children as split off, in the scratch of its depth.
struct Children {
  RenderBox* boxes;
  std::uint8_t* tags;  // each child's colour
  std::size_t count;
  ColourMask taken;  // the colours they take
};

// The children go straight to the next level, tagged with their colour.
template <int depth>
[[gnu::always_inline]] inline Children split_boxes(TreeScratch& scratch,
                                                   const PairErrors& pair_error, const Ranks& ranks,
                                                   const Reaching& here) {
  const std::int64_t error_so_far = here.error;
  RenderBox* children = scratch.children[static_cast<std::size_t>(depth)].get();
  std::uint8_t* tags = scratch.tags[static_cast<std::size_t>(depth)].get();
  std::size_t child_count = 0;
  ColourMask taken = 0;
  auto stage = [&](int colour, ColourMask m0, ColourMask m1, ColourMask m2, ColourMask m3,
                   ColourMask required, std::int64_t limit) {
    if constexpr (depth == 7) {  // the last pair: the renders finish here
      finish_renders(scratch, error_so_far + pair_error[static_cast<std::size_t>(colour)],
                     here.carry, {{m0, m1, m2, m3}, required, limit});
    } else {
      children[child_count] = {{m0, m1, m2, m3}, required, limit};
      tags[child_count++] = static_cast<std::uint8_t>(colour);
      taken = static_cast<ColourMask>(taken | (1u << colour));
    }
  };
  for (std::size_t b = 0; b < here.count; ++b) {
    const std::int64_t limit = limit_of(scratch, here.boxes[b]);
    split_box(here.boxes[b], limit, limit - error_so_far, ranks, stage);
  }
  return {children, tags, child_count, taken};
}

// Each colour's children: boxes[start[colour]..end[colour]).
struct ColourRuns {
  std::array<std::uint32_t, 16> start;
  std::array<std::uint32_t, 16> end;
};

// Children in runs by colour, each run walked on from its own state.
// Usually every child takes the same colour and needs no sorting; otherwise
// they are sorted into `sorted`.  Returns the boxes the runs index.
[[gnu::always_inline]] inline const RenderBox* runs_by_colour(const Children& children,
                                                              RenderBox* sorted, ColourRuns& runs) {
  if ((children.taken & (children.taken - 1)) == 0) {  // one colour
    const auto colour = static_cast<std::size_t>(std::countr_zero(children.taken));
    runs.start[colour] = 0;
    runs.end[colour] = static_cast<std::uint32_t>(children.count);
    return children.boxes;
  }
  std::array<std::uint32_t, 16> counts{};
  for (std::size_t i = 0; i < children.count; ++i) ++counts[children.tags[i]];
  std::uint32_t next = 0;
  for (ColourMask left = children.taken; left; left = static_cast<ColourMask>(left & (left - 1))) {
    const auto colour = static_cast<std::size_t>(std::countr_zero(left));
    runs.start[colour] = runs.end[colour] = next;
    next += counts[colour];
  }
  // Each run's end moves up as its children are placed.
  for (std::size_t i = 0; i < children.count; ++i)
    sorted[runs.end[children.tags[i]]++] = children.boxes[i];
  return sorted;
}

// A node's colours: each one's pair error, and their sort keys in order.
struct NodeColours {
  const PairErrors& pair_error;
  const SortKeys& sorted;
  int count;
};

// A node's children in runs by colour, and the colours they take.
struct ChildRuns {
  const RenderBox* boxes;
  const ColourRuns& runs;
  ColourMask taken;
};

// Walks on from the children of each colour they take, each colour's run
// from its own state.
template <int depth>
[[gnu::always_inline]] inline void visit_children(Walk& walk, const PairNode& node,
                                                  const NodeColours& colours, const Reaching& here,
                                                  const ChildRuns& children) {
  auto visit = [&](int colour) {
    const auto k = static_cast<std::size_t>(colour);
    walk_on<depth>(
        walk, node, colour,
        {children.boxes + children.runs.start[k], children.runs.end[k] - children.runs.start[k],
         here.error + colours.pair_error[k], here.carry});
  };
  const ColourMask taken = children.taken;
  if ((taken & (taken - 1)) == 0) {
    visit(std::countr_zero(taken));
    return;
  }
  // The least error first: its finished renders lower the limits of the rest.
  for (int i = 0; i < colours.count; ++i) {
    const int colour = static_cast<int>(colours.sorted[static_cast<std::size_t>(i)] & 15);
    if (taken & (1u << colour)) visit(colour);
  }
}

// A box with one colour per selector holds a single render, which never
// splits again: the rest of it is followed alone, pair by pair, scoring only
// its four colours side by side, in a copy of the walk's rows.  That is far
// cheaper than a tree node, which scores all sixteen, sorts and splits.
struct LoneRender {
  ScoringRows rows;            // its own state
  std::int32_t colours[3][4];  // its four selectors' colours, channel after channel
  const RenderBox& box;
  std::int64_t limit;
};

template <int depth>
[[gnu::always_inline]] inline void follow_render(const Walk& walk, LoneRender& lone,
                                                 std::int64_t error, Carry carry) {
  ScoringRows& rows = lone.rows;
  const std::int32_t(&colours)[3][4] = lone.colours;
  if constexpr (depth == 8) {
    finish_renders(walk.scratch, error, carry, lone.box);
  } else {
    using Place = PairPlace<depth>;
    const std::int32_t* v1 = walk.input.picture.data() + 24 * Place::row + 3 * Place::j1;
    const std::int32_t* v2 = walk.input.picture.data() + 24 * Place::row + 3 * Place::j2;
    const std::int32_t* current = rows.row[Place::row];
    std::int32_t t1[3];
    std::int32_t ahead[3];
    for (int c = 0; c < 3; ++c) {
      t1[c] = pixel_target(v1[c], current[3 * Place::s1 + c]);
      ahead[c] = current[3 * Place::s2 + c] + 7 * t1[c];
    }
    // The four selectors' colours side by side, channel after channel.
    std::int32_t f1[3][4];
    std::int32_t f2[3][4];
    double pair[4];
    for (std::size_t c = 0; c < 3; ++c)
      for (std::size_t k = 0; k < 4; ++k) {
        const std::int32_t p = colours[c][k];
        f1[c][k] = t1[c] - p;
        f2[c][k] = pixel_target(v2[c], ahead[c] - 7 * p) - p;
      }
    for (std::size_t k = 0; k < 4; ++k) {
      const double r1 = f1[0][k], g1 = f1[1][k], b1 = f1[2][k];
      const double r2 = f2[0][k], g2 = f2[1][k], b2 = f2[2][k];
      pair[k] = static_cast<double>(COLOUR_WEIGHTS[0]) * (r1 * r1 + r2 * r2) +
                static_cast<double>(COLOUR_WEIGHTS[1]) * (g1 * g1 + g2 * g2) +
                static_cast<double>(COLOUR_WEIGHTS[2]) * (b1 * b1 + b2 * b2);
    }
    // The least error, the lowest selector on a tie (exact: the sums are
    // integers far below 2^53).
    std::size_t chosen = 0;
    for (std::size_t k = 1; k < 4; ++k)
      if (pair[k] < pair[chosen]) chosen = k;
    const auto least = static_cast<std::int64_t>(pair[chosen]);
    const std::int32_t e1[3] = {f1[0][chosen], f1[1][chosen], f1[2][chosen]};
    const std::int32_t e2[3] = {f2[0][chosen], f2[1][chosen], f2[2][chosen]};
    error += least;
    if (error >= lone.limit) return;
    diffuse_scored_pair(rows, Place::row, Place::s1, Place::d, e1, e2, 1);
    if constexpr (depth == 3) carry = Carry{e2[0], e2[1], e2[2]};
    follow_render<depth + 1>(walk, lone, error, carry);
  }
}

// One character, border and auxiliary colour (a box has one background).
[[gnu::always_inline]] inline bool holds_one_render(const RenderBox& box) {
  return ((box.masks[1] & (box.masks[1] - 1)) | (box.masks[2] & (box.masks[2] - 1)) |
          (box.masks[3] & (box.masks[3] - 1))) == 0;
}

// One pair choice for all renders in boxes[0..count).
template <int depth>
void walk_pairs(Walk& walk, std::int64_t error_so_far, const Carry& carry, const RenderBox* boxes,
                std::size_t count) {
  TreeScratch& scratch = walk.scratch;
  if constexpr (depth == 8) {
    for (std::size_t i = 0; i < count; ++i) finish_renders(scratch, error_so_far, carry, boxes[i]);
  } else {
    // A lone box of one render is followed alone.  (Several such boxes are
    // not: walked apart, they would each score the pairs they share.)
    if (count == 1 && holds_one_render(boxes[0])) {
      if (depth < REFRESH_DEPTHS && (scratch.stale & boxes[0].masks[0]))
        refresh_limits(scratch, boxes[0].masks[0]);
      LoneRender lone{walk.rows, {}, boxes[0], limit_of(scratch, boxes[0])};
      for (std::size_t k = 0; k < 4; ++k) {
        const LinearColour& p =
            walk.palette[static_cast<std::size_t>(std::countr_zero(boxes[0].masks[k]))];
        for (std::size_t c = 0; c < 3; ++c) lone.colours[c][k] = p[c];
      }
      follow_render<depth>(walk, lone, error_so_far, carry);
      return;
    }
    // Each colour's pair error, asked for first, so that the box summary
    // below overlaps it.
    ++scratch.nodes;
    PairNode node;
    score_node<depth>(walk, node);
    const BoxSummary summary = summarise_boxes(boxes, count);
    // limit_of brought up to date in the first row; the summary's limits may
    // be a little wider, which only prunes less.
    if (depth < REFRESH_DEPTHS && (scratch.stale & summary.backgrounds))
      refresh_limits(scratch, summary.backgrounds);

    PairErrors pair_error;
    SortKeys keys;
    LeastKeys least;
    const int colours = colour_keys(node.scores, summary, error_so_far, pair_error, keys, least);
    // Not even the best colour leaves room in the widest box: all are cut.
    if (static_cast<std::int64_t>(least.first >> 4) >= summary.widest_limit - error_so_far) return;
    const Reaching here{boxes, count, error_so_far, carry};
    if (colours == 1) {
      walk_one_colour<depth>(walk, node, pair_error, keys[0], summary.narrowest_limit, here);
      return;
    }
    // Usually every render holds the best colour, alone at its error, and so
    // takes it: then nothing splits, and the sort is not needed either.
    const std::uint64_t best_key = taken_by_all(least, boxes, count);
    if (best_key != NO_KEY) {
      walk_one_colour<depth>(walk, node, pair_error, best_key, summary.narrowest_limit, here);
      return;
    }

    SortKeys sorted_keys;
    sort_keys(keys, colours, sorted_keys);
    RankErrors rank_error;
    RankColours rank_colours;
    const int rank_count = rank_by_error(sorted_keys, colours, rank_error, rank_colours);
    const Children children =
        split_boxes<depth>(scratch, pair_error, {rank_error, rank_colours, rank_count}, here);
    if (children.count == 0) return;  // always so after the last pair
    ColourRuns runs;
    const RenderBox* in_runs =
        runs_by_colour(children, scratch.sorted[static_cast<std::size_t>(depth)].get(), runs);
    visit_children<depth>(walk, node, {pair_error, sorted_keys, colours}, here,
                          {in_runs, runs, children.taken});
  }
}

// Makes scratch.boxes for the combinations: one box per background and
// border, with all its auxiliary colours and the widest of their limits, and
// sets up the limits per background.  Every combination's best starts empty.
void make_boxes(const std::uint16_t* combinations, const std::int64_t* limits, std::size_t count,
                TreeScratch& scratch) {
  std::vector<RenderBox>& boxes = scratch.boxes;
  boxes.clear();
  std::array<std::uint16_t, 17> per_background{};
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint16_t combination = combinations[i];
    const Registers registers = registers_of(combination);
    const auto background = static_cast<ColourMask>(1u << registers.background);
    const auto border = static_cast<ColourMask>(1u << registers.border);
    const auto auxiliary = static_cast<ColourMask>(1u << registers.auxiliary);
    scratch.best[combination] = {ERROR_BOUND_CELL, 0, {}};
    // Indexed as unsigned, which spares a sign extension per combination.
    ++per_background[static_cast<unsigned>(registers.background) + 1u];
    if (!boxes.empty() && boxes.back().masks[0] == background && boxes.back().masks[2] == border) {
      RenderBox& last = boxes.back();
      last.masks[3] = static_cast<ColourMask>(last.masks[3] | auxiliary);
      last.limit = std::max(last.limit, limits[i]);
      continue;
    }
    boxes.push_back({{background, 0xFF, border, auxiliary}, 0, limits[i]});
  }
  // Borders of one background with the same auxiliary colours share a box.
  std::size_t merged = 0;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const RenderBox& box = boxes[i];
    std::size_t j = merged;
    while (j > 0 && boxes[j - 1].masks[0] == box.masks[0] && boxes[j - 1].masks[3] != box.masks[3])
      --j;
    if (j > 0 && boxes[j - 1].masks[0] == box.masks[0]) {
      RenderBox& into = boxes[j - 1];
      into.masks[2] = static_cast<ColourMask>(into.masks[2] | box.masks[2]);
      into.limit = std::max(into.limit, box.limit);
    } else {
      boxes[merged++] = box;
    }
  }
  boxes.resize(merged);

  // The combinations come by background, as they are in increasing order.
  for (std::size_t b = 0; b < 16; ++b)
    per_background[b + 1] = static_cast<std::uint16_t>(per_background[b + 1] + per_background[b]);
  scratch.background_start = per_background;
  scratch.combinations = combinations;
  scratch.limits = limits;
  scratch.background_limit.fill(0);
  for (const RenderBox& box : boxes) {
    const auto background = static_cast<std::size_t>(std::countr_zero(box.masks[0]));
    scratch.background_limit[background] =
        std::max(scratch.background_limit[background], box.limit);
  }
  scratch.stale = 0;
}

}  // namespace

TreeScratch::TreeScratch() {
  for (auto& level : children) level = unwritten_array<RenderBox>(MOST_RENDERS);
  for (auto& level : tags) level = unwritten_array<std::uint8_t>(MOST_RENDERS);
  for (auto& level : sorted) level = unwritten_array<RenderBox>(MOST_RENDERS);
  boxes.reserve(16 * 8);
}

void score_tree(const TreeCell& cell, const std::uint16_t* combinations, const std::int64_t* limits,
                std::size_t count, TreeScratch& scratch) {
  make_boxes(combinations, limits, count, scratch);
  Walk walk{cell.input, cell.palette, cell.by_channel, cell.score_pairs, scratch, {}};
  start_rows(cell.input, cell.carry_in, walk.rows);
  walk_pairs<0>(walk, 0, {}, scratch.boxes.data(), scratch.boxes.size());
}

}  // namespace tessaline
