// What the kernels hand up to the scoring and the search above them.

#pragma once

#include <array>
#include <cstdint>

#include "quantiser/kernels/cell_input.h"

namespace tessaline {

// One pair of pixels with each of the sixteen colours, one vector lane per
// colour.
struct PairScores {
  alignas(32) double error[16];            // the pair's colour error
  alignas(32) std::int32_t second[3][16];  // the error the second pixel leaves
};

// The eight hires renders of one background, by character colour 0..7: each
// one's error and the error it carries into the next cell.
struct HiresScores {
  std::array<std::int64_t, 8> error;
  std::array<Carry, 8> carry;
};

// The best multicolour render of one combination of background, border and
// auxiliary colour: least error, then lowest character colour.
struct MulticolourBest {
  std::int64_t error = 0;
  int character = 0;
  Carry carry{};  // the error it carries into the next cell
};

}  // namespace tessaline
