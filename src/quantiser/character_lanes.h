// Scoring the eight multicolour renders of one register combination (one per
// character colour) side by side, one vector lane per character, exactly as
// render_cell would score them in trial mode.
//
// The multicolour tree (multicolour_tree.h) shares the work of many
// combinations that reach a cell with the same carried-in error; but
// combinations that reach it with an error of their own, or with few others,
// share little, and there the tree's branching costs more than rendering the
// eight characters in full, branch-free, a pair at a time.  That holds where
// the lanes are AVX2 registers; with half as wide ones, the tree stays ahead,
// so the lanes are built for AVX2 alone.

#pragma once

#include <cstdint>

#include "colour/colour_space.h"
#include "quantiser/cell_input.h"
#include "quantiser/pair_kernels.h"
#include "quantiser/vector_copies.h"
#include "vic/screen_format.h"

namespace tessaline {

// The best multicolour render of one combination of background, border and
// auxiliary colour: least error, then lowest character colour.
struct MulticolourBest {
  std::int64_t error = 0;
  int character = 0;
  Carry carry{};  // the error it carries into the next cell
};

// Whether score_characters is built and runs on this processor: x86-64 with
// AVX2 and FMA.
bool characters_in_lanes();

#if defined(TESSALINE_AVX2_COPIES)
// The best of the eight multicolour renders of `registers` from carried-in
// error carry_in, if its error is below `limit`; otherwise error
// ERROR_BOUND_CELL.  The renders stop as soon as all of them have reached the
// limit.  Where colour_tie is given, it tells whether two selectors holding
// different colours ever had equal pair errors in a render, up to where the
// renders stopped (the only case in which the same colours offered in another
// selector order could choose differently).  Only where characters_in_lanes().
MulticolourBest score_characters(const CellInput& input, const Carry& carry_in,
                                 const PaletteLanes& lanes, const Registers& registers,
                                 std::int64_t limit, bool* colour_tie = nullptr);
#endif

}  // namespace tessaline
