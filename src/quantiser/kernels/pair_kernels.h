// What the multicolour tree's innermost step works with: the palette laid out
// for vector lanes, one lane per colour, and the colours of a node's pair
// scores that stay below a limit.  The step itself, score_pairs, is in the
// kernel table (kernel_table.h).

#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "colour/colour_space.h"
#include "quantiser/kernels/kernel_results.h"

namespace tessaline {

// The palette channel after channel, one vector lane per colour.
struct PaletteByChannel {
  alignas(32) std::int32_t colour[3][16];
  alignas(32) std::int32_t seven_colour[3][16];  // 7 times each channel
  // The first pixel's error with colour p, expanded as
  //   |t - p|^2 = |t|^2 - 2 t.p + |p|^2  (each channel weighted),
  // so that its lanes need t broadcast and no conversions.
  alignas(32) double minus_twice_weighted[3][16];  // -2 w p per channel
  alignas(32) double weighted_square[16];          // |p|^2, weighted
};

PaletteByChannel palette_by_channel(const LinearPalette& palette);

// The colours whose pair error is below `limit`, as a mask.  Compilers leave
// the plain loop scalar, sixteen compares in a row; SSE2, which every x86-64
// has, does it two lanes at a time, a compare and a mask move for each.
inline unsigned colours_below(const PairScores& scores, double limit) {
#if defined(__SSE2__)
  const __m128d bound = _mm_set1_pd(limit);
  unsigned mask = 0;
  for (int k = 0; k < 16; k += 2)
    mask |=
        static_cast<unsigned>(_mm_movemask_pd(_mm_cmplt_pd(_mm_load_pd(scores.error + k), bound)))
        << k;
  return mask;
#else
  unsigned mask = 0;
  for (unsigned k = 0; k < 16; ++k) mask |= (scores.error[k] < limit ? 1u : 0u) << k;
  return mask;
#endif
}

}  // namespace tessaline
