// score_pairs' work, written once for its copies (pair_kernels.cpp,
// pair_kernels_avx2.cpp), each of which builds it for its processor.

#pragma once

#include "quantiser/kernels/pair_kernels.h"
#include "quantiser/reference/error_rows.h"

namespace tessaline {

[[gnu::always_inline]] inline void score_pairs_body(const std::int32_t* t1,
                                                    const std::int32_t* ahead,
                                                    const std::int32_t* v2,
                                                    const PaletteByChannel& palette,
                                                    PairScores& scores) {
  constexpr double R = COLOUR_WEIGHTS[0], G = COLOUR_WEIGHTS[1], B = COLOUR_WEIGHTS[2];
  const std::int32_t(&colour)[3][16] = palette.colour;
  const std::int32_t(&seven_colour)[3][16] = palette.seven_colour;
  // Every term is an integer far below 2^53, so the sums are exact in any order.
  const double r0 = t1[0], g0 = t1[1], b0 = t1[2];
  const double first = G * (g0 * g0) + R * (r0 * r0) + B * (b0 * b0);
  const double(&twice)[3][16] = palette.minus_twice_weighted;
#pragma omp simd
  for (int k = 0; k < 16; ++k) {
    const std::int32_t r2 = pixel_target(v2[0], ahead[0] - seven_colour[0][k]) - colour[0][k];
    const std::int32_t g2 = pixel_target(v2[1], ahead[1] - seven_colour[1][k]) - colour[1][k];
    const std::int32_t b2 = pixel_target(v2[2], ahead[2] - seven_colour[2][k]) - colour[2][k];
    scores.second[0][k] = r2;
    scores.second[1][k] = g2;
    scores.second[2][k] = b2;
    const double r = r2, g = g2, b = b2;
    scores.error[k] = (first + palette.weighted_square[k]) + r0 * twice[0][k] + g0 * twice[1][k] +
                      b0 * twice[2][k] + (G * (g * g) + R * (r * r) + B * (b * b));
  }
}

}  // namespace tessaline
