// The vector scorers, each through one entry of a table that holds the copies
// this processor runs best.  The table is chosen once, on first use; callers
// keep it and call through it, with no check of the processor on the way.
//
// Every scorer gives exactly what render_cell gives in trial mode: the colour
// errors go through double precision, which holds them exactly (they are
// integers far below 2^53), and the rest stays in the renderer's integers.

#pragma once

#include <cstdint>

#include "colour/colour_space.h"
#include "quantiser/kernels/cell_input.h"
#include "quantiser/kernels/kernel_results.h"
#include "quantiser/kernels/pair_kernels.h"
#include "vic/screen_format.h"

namespace tessaline {

// Scores the pair whose first pixel has target t1 with every colour at once,
// one lane per colour.  `ahead` is the second pixel's error sum plus 7 t1,
// before the first pixel's colour is taken off, and v2 its picture value.
using ScorePairs = void(const std::int32_t* t1, const std::int32_t* ahead, const std::int32_t* v2,
                        const PaletteByChannel& palette, PairScores& scores);

// The hires renders with the given background and every character colour
// from carried-in error carry_in, all in full, one lane per character colour.
// A hires render depends only on the background and the character colour, so
// every combination with that background shares these eight.
using ScoreHires = HiresScores(const CellInput& input, const Carry& carry_in,
                               const LinearColour& background, const LinearPalette& palette);

// The best of the eight multicolour renders of `registers` from carried-in
// error carry_in, one lane per character colour, if its error is below
// `limit`; otherwise error ERROR_BOUND_CELL.  The renders stop as soon as all
// of them have reached the limit.  Where colour_tie is given, it tells whether
// two selectors holding different colours ever had equal pair errors in a
// render, up to where the renders stopped (the only case in which the same
// colours offered in another selector order could choose differently).
using ScoreCharacters = MulticolourBest(const CellInput& input, const Carry& carry_in,
                                        const PaletteByChannel& palette, const Registers& registers,
                                        std::int64_t limit, bool* colour_tie);

struct KernelTable {
  ScorePairs* score_pairs;
  ScoreHires* score_hires;
  // Only where the registers are wide enough for it to beat the pair tree
  // (AVX2); null elsewhere, and then the tree scores every multicolour render.
  ScoreCharacters* score_characters;
};

// The copies for this processor: AVX2 ones where it has AVX2 and FMA and they
// are built, the plain ones otherwise.
const KernelTable& kernel_table();

// The plain copies alone, which define what every other copy must give.
const KernelTable& plain_kernel_table();

}  // namespace tessaline
