// Scoring the hires renders of one cell for all eight character colours of a
// background at once, exactly as render_cell would score them in trial mode.
// A hires render depends only on the background and the character colour,
// so every combination with that background shares these eight.

#pragma once

#include <array>
#include <cstdint>

#include "colour/colour_space.h"
#include "quantiser/cell_input.h"

namespace tessaline {

// The eight hires renders of one background, by character colour 0..7: each
// one's error and the error it carries into the next cell.
struct HiresScores {
  std::array<std::int64_t, 8> error;
  std::array<Carry, 8> carry;
};

// The hires renders with the given background and every character colour
// from carried-in error carry_in, all in full.
HiresScores score_hires(const CellInput& input, const Carry& carry_in,
                        const LinearColour& background, const LinearPalette& palette);

}  // namespace tessaline
