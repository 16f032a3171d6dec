#include "quantiser/pair_kernels.h"

#include "quantiser/error_rows.h"
#include "quantiser/vector_copies.h"

namespace tessaline {

PaletteLanes palette_lanes_of(const LinearPalette& palette) {
  PaletteLanes lanes;
  for (std::size_t c = 0; c < 3; ++c)
    for (std::size_t k = 0; k < 16; ++k) {
      lanes.colour[c][k] = palette[k][c];
      lanes.seven_colour[c][k] = 7 * palette[k][c];
    }
  return lanes;
}

TESSALINE_VECTOR_CLONES
void score_pairs(const std::int32_t* t1, const std::int32_t* ahead, const std::int32_t* v2,
                 const PaletteLanes& lanes, PairScores& scores) {
  constexpr double R = COLOUR_WEIGHTS[0], G = COLOUR_WEIGHTS[1], B = COLOUR_WEIGHTS[2];
  const std::int32_t(&colour)[3][16] = lanes.colour;
  const std::int32_t(&seven_colour)[3][16] = lanes.seven_colour;
#pragma omp simd
  for (int k = 0; k < 16; ++k) {
    const double r1 = t1[0] - colour[0][k];
    const double g1 = t1[1] - colour[1][k];
    const double b1 = t1[2] - colour[2][k];
    const std::int32_t r2 = pixel_target(v2[0], ahead[0] - seven_colour[0][k]) - colour[0][k];
    const std::int32_t g2 = pixel_target(v2[1], ahead[1] - seven_colour[1][k]) - colour[1][k];
    const std::int32_t b2 = pixel_target(v2[2], ahead[2] - seven_colour[2][k]) - colour[2][k];
    scores.second[0][k] = r2;
    scores.second[1][k] = g2;
    scores.second[2][k] = b2;
    const double r = r2, g = g2, b = b2;
    scores.error[k] =
        G * (g1 * g1) + R * (r1 * r1) + B * (b1 * b1) + (G * (g * g) + R * (r * r) + B * (b * b));
  }
}

}  // namespace tessaline
