#include "quantiser/kernels/kernel_copies.h"
#include "quantiser/kernels/pair_kernels_body.h"

namespace tessaline {

PaletteByChannel palette_by_channel(const LinearPalette& palette) {
  PaletteByChannel by_channel;
  for (std::size_t c = 0; c < 3; ++c)
    for (std::size_t k = 0; k < 16; ++k) {
      by_channel.colour[c][k] = palette[k][c];
      by_channel.seven_colour[c][k] = 7 * palette[k][c];
    }
  for (std::size_t k = 0; k < 16; ++k) {
    by_channel.weighted_square[k] = 0;
    for (std::size_t c = 0; c < 3; ++c) {
      const double p = palette[k][c];
      const double weight = static_cast<double>(COLOUR_WEIGHTS[c]);
      by_channel.minus_twice_weighted[c][k] = -2 * weight * p;
      by_channel.weighted_square[k] += weight * p * p;
    }
  }
  return by_channel;
}

void score_pairs_plain(const std::int32_t* t1, const std::int32_t* ahead, const std::int32_t* v2,
                       const PaletteByChannel& palette, PairScores& scores) {
  score_pairs_body(t1, ahead, v2, palette, scores);
}

}  // namespace tessaline
