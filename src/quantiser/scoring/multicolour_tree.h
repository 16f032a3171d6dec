// Scoring the multicolour renders of one cell for many register combinations
// at once, exactly as render_cell would score them in trial mode, without
// writing anything.
//
// A multicolour render is a sequence of eight pair choices, each depending
// only on the colours chosen before it.  score_tree walks the tree of
// those choice sequences once for a whole set of renders, carried as boxes (a
// set of allowed colours per selector, and the colours chosen so far, which
// every render holds), and splits each box by the colour its renders choose
// at each pair, with the renderer's tie rule (least error, then lowest
// selector).
//
// Renders are cut short once their error can no longer matter: a multicolour
// render at or above its background's best hires error loses (hires values
// come first on a tie), one above its box's limit belongs to combinations
// that cannot win the cell line, and one worse than the best render already
// finished for each combination of its background loses to that.  The tree is
// walked least error first, so that good renders finish early.

#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "colour/colour_space.h"
#include "quantiser/kernels/cell_input.h"
#include "quantiser/kernels/kernel_results.h"
#include "quantiser/kernels/kernel_table.h"

namespace tessaline {

// Renders sharing a start: allowed colours per selector (background,
// character, border, auxiliary), colours every render must hold (in some
// selector), and the error at which they stop mattering.  The colours a
// render chose so far are required, not tied to the selector that gave them:
// renders that took one colour through different selectors follow the same
// choices from there, and stay in one box.  No member has a default value,
// so that the scratch's levels of boxes are not written before they are used.
struct RenderBox {
  std::array<ColourMask, 4> masks;
  ColourMask required;
  std::int64_t limit;
};

// Memory for n elements of a trivial type, left unwritten: pages that are
// never touched cost nothing (make_unique_for_overwrite, which some standard
// libraries lack, would do the same).
struct FreeMemory {
  void operator()(void* memory) const noexcept { std::free(memory); }
};
template <typename T>
using UnwrittenArray = std::unique_ptr<T[], FreeMemory>;
template <typename T>
UnwrittenArray<T> unwritten_array(std::size_t n) {
  static_assert(std::is_trivially_default_constructible_v<T> &&
                std::is_trivially_destructible_v<T>);
  void* memory = std::malloc(n * sizeof(T));
  if (!memory) throw std::bad_alloc();
  return UnwrittenArray<T>(static_cast<T*>(memory));
}

// The tree's working memory, sized once so that no search allocates.
struct TreeScratch {
  // The children of a node at each depth of the choice tree: as split off
  // with their colours, and the same children sorted by colour.  They are
  // left unwritten until used: most cells use a small part of them, and
  // memory that is never touched costs nothing.
  std::array<UnwrittenArray<RenderBox>, 8> children;
  std::array<UnwrittenArray<std::uint8_t>, 8> tags;
  std::array<UnwrittenArray<RenderBox>, 8> sorted;
  std::vector<RenderBox> boxes;  // the renders to score, as given
  // Where each combination's best render so far goes, by combination index.
  MulticolourBest* best = nullptr;
  // The caller's combinations and limits, where each background's
  // combinations start among them, and each background's widest limit: the
  // widest of its combinations' limits, each lowered to just above the
  // combination's best so far.  It is worked out again for the backgrounds
  // marked stale, whose combinations have had renders finish since.
  const std::uint16_t* combinations = nullptr;
  const std::int64_t* limits = nullptr;
  std::array<std::uint16_t, 17> background_start{};
  std::array<std::int64_t, 16> background_limit{};
  ColourMask stale = 0;
  std::uint64_t nodes = 0;  // the tree's nodes walked so far, on every call
  TreeScratch();
};

// What every render of one call starts from: the cell, the carried-in error,
// the palette in both layouts, and the pair kernel to score nodes with.
struct TreeCell {
  const CellInput& input;
  const Carry& carry_in;
  const LinearPalette& palette;
  const PaletteByChannel& by_channel;
  ScorePairs* score_pairs;
};

// Scores every multicolour render (all eight character colours) of the
// combinations[0..count), given in increasing order, from the cell's
// carried-in error.  A render is dropped once its error reaches limits[i]; for
// each combination the best render below its limit ends in scratch.best
// (error ERROR_BOUND_CELL when there is none).  A reported error at or above
// the limit is possible and means only that the combination loses the cell.
void score_tree(const TreeCell& cell, const std::uint16_t* combinations, const std::int64_t* limits,
                std::size_t count, TreeScratch& scratch);

}  // namespace tessaline
