// The multicolour tree's innermost step: one pair of pixels scored with all
// sixteen colours at once, one vector lane per colour.

#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "colour/colour_space.h"

namespace tessaline {

// The palette channel after channel, for the pair scorer's vector lanes.
struct PaletteLanes {
  alignas(32) std::int32_t colour[3][16];
  alignas(32) std::int32_t seven_colour[3][16];  // 7 times each channel
  // The first pixel's error with colour p, expanded as
  //   |t - p|^2 = |t|^2 - 2 t.p + |p|^2  (each channel weighted),
  // so that its lanes need t broadcast and no conversions.
  alignas(32) double minus_twice_weighted[3][16];  // -2 w p per channel
  alignas(32) double weighted_square[16];          // |p|^2, weighted
};

PaletteLanes palette_lanes_of(const LinearPalette& palette);

// One pair of pixels with each of the sixteen colours.
struct PairScores {
  alignas(32) double error[16];            // the pair's colour error
  alignas(32) std::int32_t second[3][16];  // the error the second pixel leaves
};

// Scores the pair whose first pixel has target t1 with every colour at once,
// one lane per colour.  `ahead` is the second pixel's error sum plus 7 t1,
// before the first pixel's colour is taken off, and v2 its picture value.
// The colour errors go through double precision, which holds them exactly
// (they are integers far below 2^53); the rest stays in integers.  On x86-64
// it is built plain and for AVX2, the copy picked when the program starts.
void score_pairs(const std::int32_t* t1, const std::int32_t* ahead, const std::int32_t* v2,
                 const PaletteLanes& lanes, PairScores& scores);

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
