// Scoring the multicolour renders of one cell for many register combinations
// at once, exactly as render_cell would score them in trial mode: by the pair
// tree (multicolour_tree.h), or, where the kernels have one, by the character
// scorer one combination at a time, whichever is quicker for the call.

#pragma once

#include <array>
#include <cstdint>

#include "colour/colour_space.h"
#include "quantiser/kernels/cell_input.h"
#include "quantiser/kernels/kernel_results.h"
#include "quantiser/kernels/kernel_table.h"
#include "quantiser/scoring/multicolour_tree.h"
#include "vic/screen_format.h"

namespace tessaline {

// How textured the recent cells are: the tree's nodes per combination, on a
// moving average over its calls with many combinations.
struct Texture {
  double nodes_per_combination = 0;
};

struct MulticolourScratch {
  // Per combination: the best render of the last call that scored it.
  std::array<MulticolourBest, COMBINATIONS> best;
  TreeScratch tree;
  const KernelTable* kernels = &kernel_table();
  // The palette by channel, made again only when the palette differs from
  // the one it was made from.
  PaletteByChannel by_channel{};
  LinearPalette by_channel_of{};
  bool by_channel_made = false;
  Texture texture;
  MulticolourScratch() { tree.best = best.data(); }
  // The tree writes into `best`: a copy would write into the original's.
  MulticolourScratch(const MulticolourScratch&) = delete;
  MulticolourScratch& operator=(const MulticolourScratch&) = delete;
};

// Scores every multicolour render (all eight character colours) of the
// combinations[0..count), given in increasing order, from carried-in error
// carry_in.  A render is dropped once its error reaches limits[i]; for each
// combination the best render below its limit ends in scratch.best (error
// ERROR_BOUND_CELL when there is none).  A reported error at or above the
// limit is possible and means only that the combination loses the cell.
void score_multicolour(const CellInput& input, const Carry& carry_in,
                       const LinearPalette& linear_palette, const std::uint16_t* combinations,
                       const std::int64_t* limits, std::size_t count, MulticolourScratch& scratch);

}  // namespace tessaline
