// The hires scorer's work, written once for its copies (hires_scorer.cpp,
// hires_scorer_avx2.cpp), each of which builds it for its processor.

#pragma once

#include "quantiser/kernels/kernel_results.h"
#include "quantiser/reference/error_rows.h"

namespace tessaline {

// The AVX2 copy has both rows' pixel loops unrolled, so that its lanes stay
// in registers; the plain copy, with half as wide registers, would spill
// them, and keeps its loops.
template <bool UNROLLED>
[[gnu::always_inline]] inline HiresScores score_hires_body(const CellInput& input,
                                                           const Carry& carry_in,
                                                           const LinearColour& background,
                                                           const LinearPalette& palette) {
  // One lane per character colour, channel after channel: each step below is
  // a plain loop over the lanes, which the compiler turns into vector code.
  // Diffusion sums, targets and the errors left stay in 32-bit integers; the
  // colour errors go through double precision, which holds every one of them
  // exactly (they are integers far below 2^53), so the choices and sums are
  // the renderer's own.
  constexpr int LANES = 8;
  constexpr double WEIGHT[3] = {COLOUR_WEIGHTS[0], COLOUR_WEIGHTS[1], COLOUR_WEIGHTS[2]};
  // Per lane: the character colour's step from the background, and the terms
  // that give the character's colour error from the background's:
  //   |t - character|^2 = |t - background|^2 - 2 (t - background).step + |step|^2
  // (each channel weighted).
  const std::int32_t int_base[3] = {background[0], background[1], background[2]};
  std::int32_t int_step[3][LANES];
  double twice_step[3][LANES];
  double step_square[LANES] = {};
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < LANES; ++k) {
      int_step[c][k] =
          palette[static_cast<std::size_t>(k)][static_cast<std::size_t>(c)] - int_base[c];
      const double step = int_step[c][k];
      twice_step[c][k] = 2 * WEIGHT[c] * step;
      step_square[k] += WEIGHT[c] * step * step;
    }
  double total[LANES] = {};

  // One pixel in every lane, from the error sums `a` that reach it: its target
  // (pixel_target), the choice (the background on a tie),
  // the error added, and the error e left to diffuse.
  auto choose = [&](const std::int32_t(*a)[LANES], const std::int32_t* value,
                    std::int32_t(*e)[LANES]) {
    std::int32_t offset[3][LANES];  // the target less the background, exactly
    double from_background[3][LANES];
    for (int c = 0; c < 3; ++c)
#pragma omp simd
      for (int k = 0; k < LANES; ++k) {
        offset[c][k] = pixel_target(value[c], a[c][k]) - int_base[c];
        from_background[c][k] = static_cast<double>(offset[c][k]);
      }
    double to_background[LANES] = {};
    double towards[LANES] = {};
    for (int c = 0; c < 3; ++c)
#pragma omp simd
      for (int k = 0; k < LANES; ++k) {
        const double b = from_background[c][k];
        to_background[k] += WEIGHT[c] * (b * b);
        towards[k] += b * twice_step[c][k];
      }
    std::int32_t take[LANES];  // all ones where the character is nearer, else 0
#pragma omp simd
    for (int k = 0; k < LANES; ++k) {
      const double to_character = to_background[k] - towards[k] + step_square[k];
      const bool nearer = to_character < to_background[k];
      take[k] = nearer ? -1 : 0;
      total[k] += nearer ? to_character : to_background[k];
    }
    for (int c = 0; c < 3; ++c)
#pragma omp simd
      for (int k = 0; k < LANES; ++k) e[c][k] = offset[c][k] - (take[k] & int_step[c][k]);
  };

  std::int32_t a[3][LANES];
  std::int32_t value[3];
  // First row, left to right: 7/16 of each error goes to the next pixel, the
  // first pixel's from the cell before; what goes into the second row is
  // gathered from `first` when that row is reached.
  std::int32_t first[10][3][LANES];  // the first row's errors by slot; 0 and 9 are outside the cell
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < LANES; ++k) {
      first[0][c][k] = first[9][c][k] = 0;
      a[c][k] =
          input.row0[static_cast<std::size_t>(3 + c)] + 7 * carry_in[static_cast<std::size_t>(c)];
    }
  auto first_row_pixel = [&](int j) {
    const int s = j + 1;
    if (j > 0)
      for (int c = 0; c < 3; ++c)
#pragma omp simd
        for (int k = 0; k < LANES; ++k)
          a[c][k] = input.row0[static_cast<std::size_t>(3 * s + c)] + 7 * first[s - 1][c][k];
    for (int c = 0; c < 3; ++c) value[c] = input.picture[static_cast<std::size_t>(3 * j + c)];
    choose(a, value, first[s]);
  };
  if constexpr (UNROLLED) {
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) first_row_pixel(j);
  } else {
    for (int j = 0; j < 8; ++j) first_row_pixel(j);
  }
  // Second row, right to left: the error from above (e, 5e and 3e from the
  // pixels above-left, above and above-right), 7/16 from the pixel before, and
  // for the last pixel the cell before's share.
  std::int32_t before[3][LANES] = {};
  auto second_row_pixel = [&](int j) {
    const int s = j + 1;
    for (int c = 0; c < 3; ++c) {
      const std::int32_t slot = input.row1[static_cast<std::size_t>(3 * s + c)] +
                                (j == 0 ? carry_in[static_cast<std::size_t>(c)] : 0);
#pragma omp simd
      for (int k = 0; k < LANES; ++k)
        a[c][k] = slot + first[s - 1][c][k] + 5 * first[s][c][k] + 3 * first[s + 1][c][k] +
                  7 * before[c][k];
      value[c] = input.picture[static_cast<std::size_t>(24 + 3 * j + c)];
    }
    choose(a, value, before);
  };
  if constexpr (UNROLLED) {
#pragma GCC unroll 8
    for (int j = 7; j >= 0; --j) second_row_pixel(j);
  } else {
    for (int j = 7; j >= 0; --j) second_row_pixel(j);
  }

  HiresScores scores;
  for (int k = 0; k < LANES; ++k) {
    scores.error[static_cast<std::size_t>(k)] = static_cast<std::int64_t>(total[k]);
    for (int c = 0; c < 3; ++c)
      scores.carry[static_cast<std::size_t>(k)][static_cast<std::size_t>(c)] = first[8][c][k];
  }
  return scores;
}

}  // namespace tessaline
