#include "quantiser/scoring/multicolour_scorer.h"

namespace tessaline {
namespace {

// Fewer combinations than this share too little of the tree to pay for its
// branching: where the kernels have a character scorer, each combination's
// eight characters are scored by it instead.
constexpr std::size_t FEW_COMBINATIONS = 8;
// On a textured picture the tree walks more nodes for each combination, and
// calls of up to SOME_COMBINATIONS go to the character scorer too.  How
// textured the cells are is judged by the tree's nodes per combination in its
// recent calls of at least that many (a moving average; the character scorer
// and the tree give the same result, so the choice only changes the speed).
constexpr std::size_t SOME_COMBINATIONS = 24;
constexpr double TEXTURED_NODES = 1.2;
constexpr double TEXTURE_WEIGHT = 0.1;  // of the latest call in the average

// Combinations whose registers give the same colours in the same selector
// order render alike: (b, x, x), (b, x, b) and (b, b, x) all offer b, the
// character, then x.  Each combination's *likeness* is its colours in the
// order background, border, auxiliary, each repeat left out.  Combinations
// that offer the same colours in another order, such as (b, x, y) and
// (x, b, y), choose the same colour at every pair unless two different
// colours have equal pair errors there (then the lower selector wins), so
// they render alike too where the renders saw no such tie.  Combinations that
// reach a cell with the same carry render alike there: the best render of one
// is the other's, if it is below the other's limit.
struct Likeness {
  std::uint16_t same;
  ColourMask colours;
};

constexpr std::array<Likeness, COMBINATIONS> make_likenesses() {
  std::array<Likeness, COMBINATIONS> likenesses{};
  for (int index = 0; index < COMBINATIONS; ++index) {
    const Registers registers = registers_of(index);
    const int colours[3] = {registers.background, registers.border, registers.auxiliary};
    int kept[3] = {};
    int count = 0;
    for (const int colour : colours) {
      bool repeat = false;
      for (int k = 0; k < count; ++k) repeat = repeat || kept[k] == colour;
      if (!repeat) kept[count++] = colour;
    }
    int same = count;
    ColourMask mask = 0;
    for (int k = 0; k < count; ++k) {
      same = same * 16 + kept[k];
      mask = static_cast<ColourMask>(mask | 1u << kept[k]);
    }
    likenesses[static_cast<std::size_t>(index)] = {static_cast<std::uint16_t>(same), mask};
  }
  return likenesses;
}

constexpr std::array<Likeness, COMBINATIONS> LIKENESSES = make_likenesses();

// The scratch's palette by channel for `palette`, made if it is not yet.
const PaletteByChannel& cached_by_channel(MulticolourScratch& scratch,
                                          const LinearPalette& palette) {
  if (scratch.by_channel_made && scratch.by_channel_of == palette) return scratch.by_channel;
  scratch.by_channel = palette_by_channel(palette);
  scratch.by_channel_of = palette;
  scratch.by_channel_made = true;
  return scratch.by_channel;
}

// Whether the call's combinations are scored one at a time by the character
// scorer rather than together in the tree.
bool one_at_a_time(const MulticolourScratch& scratch, std::size_t count) {
  return scratch.kernels->score_characters &&
         (count < FEW_COMBINATIONS ||
          (count < SOME_COMBINATIONS && scratch.texture.nodes_per_combination > TEXTURED_NODES));
}

// Each combination by the character scorer, except those that render alike
// an earlier one (see Likeness), which take its best.
void score_one_at_a_time(const CellInput& input, const Carry& carry_in,
                         const PaletteByChannel& by_channel, const std::uint16_t* combinations,
                         const std::int64_t* limits, std::size_t count,
                         MulticolourScratch& scratch) {
  // Widest limit first, so that a combination alike an earlier one can take
  // its best render (in index order on equal limits).
  std::array<std::uint8_t, SOME_COMBINATIONS> order{};
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t place = i;
    for (; place > 0 && limits[order[place - 1]] < limits[i]; --place)
      order[place] = order[place - 1];
    order[place] = static_cast<std::uint8_t>(i);
  }
  // Per combination scored: whether its renders saw two different colours
  // tie (watched only where a later one offers the same colours in another
  // order).
  std::array<bool, SOME_COMBINATIONS> tied{};
  for (std::size_t n = 0; n < count; ++n) {
    const std::size_t i = order[n];
    const Likeness& likeness = LIKENESSES[combinations[i]];
    std::size_t alike = i;
    for (std::size_t m = 0; m < n && alike == i; ++m) {
      const std::size_t j = order[m];
      const Likeness& other = LIKENESSES[combinations[j]];
      if (other.same == likeness.same || (other.colours == likeness.colours && !tied[j])) alike = j;
    }
    if (alike != i) {
      // Its limit is no lower: its best is this one's if below this limit.
      const MulticolourBest& shared = scratch.best[combinations[alike]];
      scratch.best[combinations[i]] =
          shared.error < limits[i] ? shared : MulticolourBest{ERROR_BOUND_CELL, 0, {}};
      tied[i] = tied[alike];
      continue;
    }
    bool watch = false;
    for (std::size_t m = n + 1; m < count && !watch; ++m) {
      const Likeness& other = LIKENESSES[combinations[order[m]]];
      watch = other.colours == likeness.colours && other.same != likeness.same;
    }
    scratch.best[combinations[i]] = scratch.kernels->score_characters(
        input, carry_in, by_channel, registers_of(combinations[i]), limits[i],
        watch ? &tied[i] : nullptr);
  }
}

// The tree's nodes per combination in this call, into the moving average.
void note_texture(Texture& texture, std::uint64_t nodes, std::size_t count) {
  if (count < SOME_COMBINATIONS) return;
  texture.nodes_per_combination =
      (1 - TEXTURE_WEIGHT) * texture.nodes_per_combination +
      TEXTURE_WEIGHT * static_cast<double>(nodes) / static_cast<double>(count);
}

}  // namespace

void score_multicolour(const CellInput& input, const Carry& carry_in,
                       const LinearPalette& linear_palette, const std::uint16_t* combinations,
                       const std::int64_t* limits, std::size_t count, MulticolourScratch& scratch) {
  const PaletteByChannel& by_channel = cached_by_channel(scratch, linear_palette);
  if (one_at_a_time(scratch, count)) {
    score_one_at_a_time(input, carry_in, by_channel, combinations, limits, count, scratch);
    return;
  }
  const std::uint64_t nodes_before = scratch.tree.nodes;
  score_tree({input, carry_in, linear_palette, by_channel, scratch.kernels->score_pairs},
             combinations, limits, count, scratch.tree);
  if (scratch.kernels->score_characters)
    note_texture(scratch.texture, scratch.tree.nodes - nodes_before, count);
}

}  // namespace tessaline
