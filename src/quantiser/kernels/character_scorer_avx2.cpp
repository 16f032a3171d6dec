// The character scorer: the eight multicolour renders of one register
// combination (one per character colour) side by side, one vector lane per
// character.
//
// The pair tree (quantiser/scoring) shares the work of many combinations that
// reach a cell with the same carried-in error; but combinations that reach it
// with an error of their own, or with few others, share little, and there the
// tree's branching costs more than rendering the eight characters in full,
// branch-free, a pair at a time.  That holds where the lanes are AVX2
// registers; with half as wide ones the tree stays ahead, so this scorer has
// an AVX2 copy alone.

#include <immintrin.h>

#include "quantiser/kernels/kernel_copies.h"
#include "quantiser/reference/error_rows.h"

namespace tessaline {
namespace {

// Eight lanes, one per character colour, in AVX2 registers.  Sums, targets
// and errors stay in 32-bit integers; the colour errors go through double
// precision, four lanes to a register, which holds them exactly (they are
// integers far below 2^53), so the choices and sums are the renderer's.
// Written in intrinsics: the compilers' own vector code for the same loops
// goes through scalar compares to narrow the double compares' masks, which
// here takes two instructions.
constexpr int LANES = 8;
#define AVX2_INLINE [[gnu::target("avx2,fma")]] inline

struct Avx2Lanes {
  __m256i channel[3];
};

AVX2_INLINE __m256i targets_avx2(__m256i value, __m256i sums) {
  const __m256i t =
      _mm256_add_epi32(value, _mm256_srai_epi32(_mm256_add_epi32(sums, _mm256_set1_epi32(8)), 4));
  return _mm256_min_epi32(_mm256_max_epi32(t, _mm256_setzero_si256()), _mm256_set1_epi32(65535));
}

AVX2_INLINE __m256i seven_times(__m256i x) { return _mm256_sub_epi32(_mm256_slli_epi32(x, 3), x); }

AVX2_INLINE __m256i times(int factor, __m256i x) {
  return _mm256_mullo_epi32(_mm256_set1_epi32(factor), x);
}

// One selector's colour in every lane, with the terms that give a first
// pixel's colour error from its target t alone:
//   |t - p|^2 = |t|^2 - 2 t.p + |p|^2  (each channel weighted).
// |t|^2 is the same for all four selectors, so it is left out of their
// comparison and added once to the chosen error.
struct Avx2Colour {
  Avx2Lanes colour;
  Avx2Lanes seven;      // 7 times each channel
  __m256d twice[3][2];  // -2 w p per channel, lanes 0-3 and 4-7
  __m256d square[2];    // |p|^2, weighted
};

// The colour error's weight of channel c, in every lane.
AVX2_INLINE __m256d weight_lanes(std::size_t c) {
  return _mm256_set1_pd(static_cast<double>(COLOUR_WEIGHTS[c]));
}

// Lanes 0-3 and 4-7 of eight 32-bit integers, as doubles.
AVX2_INLINE void to_doubles(__m256i x, __m256d& low, __m256d& high) {
  low = _mm256_cvtepi32_pd(_mm256_castsi256_si128(x));
  high = _mm256_cvtepi32_pd(_mm256_extracti128_si256(x, 1));
}

// What every selector's pair error starts from, per lane: the first pixel's
// target as doubles, and the second pixel's error sum with 7 t1 and the
// target's rounding added (the selector's 7 p is taken off in score_selector).
struct Avx2PairStart {
  __m256d t1_low[3];
  __m256d t1_high[3];
  __m256i ahead[3];
  __m256i value2[3];
};

// One selector's pair error in every lane (less |t1|^2), and the error its
// second pixel leaves.
AVX2_INLINE void score_selector(const Avx2Colour& p, const Avx2PairStart& start, __m256i (&f2)[3],
                                __m256d& error_low, __m256d& error_high) {
  error_low = p.square[0];
  error_high = p.square[1];
  for (std::size_t c = 0; c < 3; ++c) {
    // The second pixel's target: pixel_target with the rounding added before.
    const __m256i sums = _mm256_sub_epi32(start.ahead[c], p.seven.channel[c]);
    const __m256i t2 = _mm256_min_epi32(
        _mm256_max_epi32(_mm256_add_epi32(start.value2[c], _mm256_srai_epi32(sums, 4)),
                         _mm256_setzero_si256()),
        _mm256_set1_epi32(65535));
    f2[c] = _mm256_sub_epi32(t2, p.colour.channel[c]);
    __m256d x2;
    __m256d y2;
    to_doubles(f2[c], x2, y2);
    error_low = _mm256_fmadd_pd(start.t1_low[c], p.twice[c][0], error_low);
    error_high = _mm256_fmadd_pd(start.t1_high[c], p.twice[c][1], error_high);
    error_low = _mm256_fmadd_pd(_mm256_mul_pd(weight_lanes(c), x2), x2, error_low);
    error_high = _mm256_fmadd_pd(_mm256_mul_pd(weight_lanes(c), y2), y2, error_high);
  }
}

// The pairs of selectors whose equal pair errors could make the same colours
// offered in another order choose differently.
constexpr std::size_t SELECTOR_PAIRS = 6;
constexpr std::size_t PAIR_FIRST[SELECTOR_PAIRS] = {0, 0, 0, 1, 1, 2};
constexpr std::size_t PAIR_SECOND[SELECTOR_PAIRS] = {1, 2, 3, 2, 3, 3};

// One combination's eight renders in progress; WATCH_TIES, whether they note
// equal pair errors of two different colours.
template <bool WATCH_TIES>
struct Avx2Render {
  const CellInput* input;
  Avx2Colour colour[4];  // by selector
  Avx2Lanes below[10];   // the second row's error sums by slot
  Avx2Lanes e1;          // the last pair's errors
  Avx2Lanes e2;
  __m256d total_low;   // lanes 0-3
  __m256d total_high;  // lanes 4-7
  // Where WATCH_TIES: per pair of selectors, the lanes where their colours
  // differ; and the lanes where two such have had equal pair errors.
  __m256d differ[SELECTOR_PAIRS][2];
  __m256d ties_low;
  __m256d ties_high;

  AVX2_INLINE void choose(const Avx2Lanes& a1, const Avx2Lanes& a2, const std::int32_t* v1,
                          const std::int32_t* v2) {
    // Per lane: the first pixel's target and its weighted square.
    __m256i t1[3];
    Avx2PairStart start;
    __m256d own_low = _mm256_setzero_pd();
    __m256d own_high = _mm256_setzero_pd();
    for (std::size_t c = 0; c < 3; ++c) {
      t1[c] = targets_avx2(_mm256_set1_epi32(v1[c]), a1.channel[c]);
      to_doubles(t1[c], start.t1_low[c], start.t1_high[c]);
      own_low = _mm256_fmadd_pd(_mm256_mul_pd(weight_lanes(c), start.t1_low[c]), start.t1_low[c],
                                own_low);
      own_high = _mm256_fmadd_pd(_mm256_mul_pd(weight_lanes(c), start.t1_high[c]), start.t1_high[c],
                                 own_high);
      start.ahead[c] = _mm256_add_epi32(_mm256_add_epi32(a2.channel[c], seven_times(t1[c])),
                                        _mm256_set1_epi32(8));
      start.value2[c] = _mm256_set1_epi32(v2[c]);
    }
    // The background first; a later selector only where strictly better.
    __m256d best_low;
    __m256d best_high;
    score_selector(colour[0], start, e2.channel, best_low, best_high);
    Avx2Lanes chosen = colour[0].colour;  // the chosen colour
    __m256d errors[4][2];                 // kept only where WATCH_TIES
    if constexpr (WATCH_TIES) {
      errors[0][0] = best_low;
      errors[0][1] = best_high;
    }
    for (std::size_t selector = 1; selector < 4; ++selector) {
      const Avx2Colour& p = colour[selector];
      __m256i f2[3];
      __m256d error_low;
      __m256d error_high;
      score_selector(p, start, f2, error_low, error_high);
      if constexpr (WATCH_TIES) {
        errors[selector][0] = error_low;
        errors[selector][1] = error_high;
      }
      const __m256d better_low = _mm256_cmp_pd(error_low, best_low, _CMP_LT_OQ);
      const __m256d better_high = _mm256_cmp_pd(error_high, best_high, _CMP_LT_OQ);
      best_low = _mm256_blendv_pd(best_low, error_low, better_low);
      best_high = _mm256_blendv_pd(best_high, error_high, better_high);
      // Each 64-bit mask's low half, lanes 0-3 from the low compare and 4-7
      // from the high one.
      const __m256i take =
          _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(
                                       _mm256_castpd_ps(better_low), _mm256_castpd_ps(better_high),
                                       _MM_SHUFFLE(2, 0, 2, 0))),
                                   _MM_SHUFFLE(3, 1, 2, 0));
      for (std::size_t c = 0; c < 3; ++c) {
        chosen.channel[c] = _mm256_blendv_epi8(chosen.channel[c], p.colour.channel[c], take);
        e2.channel[c] = _mm256_blendv_epi8(e2.channel[c], f2[c], take);
      }
    }
    if constexpr (WATCH_TIES)
      for (std::size_t k = 0; k < SELECTOR_PAIRS; ++k) {
        const __m256d(&a)[2] = errors[PAIR_FIRST[k]];
        const __m256d(&b)[2] = errors[PAIR_SECOND[k]];
        ties_low = _mm256_or_pd(ties_low,
                                _mm256_and_pd(differ[k][0], _mm256_cmp_pd(a[0], b[0], _CMP_EQ_OQ)));
        ties_high = _mm256_or_pd(
            ties_high, _mm256_and_pd(differ[k][1], _mm256_cmp_pd(a[1], b[1], _CMP_EQ_OQ)));
      }
    for (std::size_t c = 0; c < 3; ++c) e1.channel[c] = _mm256_sub_epi32(t1[c], chosen.channel[c]);
    total_low = _mm256_add_pd(total_low, _mm256_add_pd(best_low, own_low));
    total_high = _mm256_add_pd(total_high, _mm256_add_pd(best_high, own_high));
  }

  AVX2_INLINE bool tied() const {
    return _mm256_movemask_pd(_mm256_or_pd(ties_low, ties_high)) != 0;
  }

  AVX2_INLINE bool all_stopped(__m256d stop) const {
    return _mm256_movemask_pd(_mm256_or_pd(_mm256_cmp_pd(total_low, stop, _CMP_LT_OQ),
                                           _mm256_cmp_pd(total_high, stop, _CMP_LT_OQ))) == 0;
  }

  // First row, left to right, pair p on pixels 2p and 2p + 1 (slots s, s + 1).
  AVX2_INLINE void first_row_pair(std::size_t p, const Carry& carry_in) {
    const std::size_t s = 2 * p + 1;
    Avx2Lanes a1;
    Avx2Lanes a2;
    for (std::size_t c = 0; c < 3; ++c) {
      const __m256i before = p == 0 ? _mm256_set1_epi32(carry_in[c]) : e2.channel[c];
      a1.channel[c] =
          _mm256_add_epi32(_mm256_set1_epi32(input->row0[3 * s + c]), seven_times(before));
      a2.channel[c] = _mm256_set1_epi32(input->row0[3 * s + 3 + c]);
    }
    choose(a1, a2, input->picture.data() + 3 * (s - 1), input->picture.data() + 3 * s);
    for (std::size_t c = 0; c < 3; ++c) {
      const __m256i x1 = e1.channel[c];
      const __m256i x2 = e2.channel[c];
      if (s > 1) below[s - 1].channel[c] = _mm256_add_epi32(below[s - 1].channel[c], times(3, x1));
      below[s].channel[c] =
          _mm256_add_epi32(below[s].channel[c], _mm256_add_epi32(times(5, x1), times(3, x2)));
      below[s + 1].channel[c] =
          _mm256_add_epi32(below[s + 1].channel[c], _mm256_add_epi32(x1, times(5, x2)));
      if (s < 7) below[s + 2].channel[c] = _mm256_add_epi32(below[s + 2].channel[c], x2);
    }
  }

  // Second row, right to left, pair p on pixels 7 - 2p and 6 - 2p (slots s,
  // s - 1).
  AVX2_INLINE void second_row_pair(std::size_t p) {
    const std::size_t s = 8 - 2 * p;
    Avx2Lanes a1;
    for (std::size_t c = 0; c < 3; ++c)
      a1.channel[c] = p == 0 ? below[s].channel[c]
                             : _mm256_add_epi32(below[s].channel[c], seven_times(e2.channel[c]));
    choose(a1, below[s - 1], input->picture.data() + 24 + 3 * (s - 1),
           input->picture.data() + 24 + 3 * (s - 2));
  }
};

template <bool WATCH_TIES>
[[gnu::target("avx2,fma")]] MulticolourBest score_characters_body(const CellInput& input,
                                                                  const Carry& carry_in,
                                                                  const PaletteByChannel& palette,
                                                                  const Registers& registers,
                                                                  std::int64_t limit, bool* tied) {
  // Filled below, not zeroed first: slots 0 and 9 of `below` are never read.
  Avx2Render<WATCH_TIES> render;
  render.input = &input;
  render.total_low = render.total_high = _mm256_setzero_pd();
  render.ties_low = render.ties_high = _mm256_setzero_pd();
  // Reported however the renders end, early or not.
  auto report_ties = [&] {
    if constexpr (WATCH_TIES) *tied = render.tied();
  };
  // The character selector takes colours 0-7, one per lane; the others one
  // colour in all lanes.
  const int fixed[4] = {registers.background, -1, registers.border, registers.auxiliary};
  if constexpr (WATCH_TIES)
    for (std::size_t k = 0; k < SELECTOR_PAIRS; ++k)
      for (std::size_t half = 0; half < 2; ++half) {
        alignas(32) std::int64_t differ[4];
        for (std::size_t lane = 0; lane < 4; ++lane) {
          auto colour_of = [&](std::size_t selector) {
            return selector == 1 ? static_cast<int>(4 * half + lane) : fixed[selector];
          };
          differ[lane] = colour_of(PAIR_FIRST[k]) != colour_of(PAIR_SECOND[k]) ? -1 : 0;
        }
        render.differ[k][half] =
            _mm256_castsi256_pd(_mm256_load_si256(reinterpret_cast<const __m256i*>(differ)));
      }
  for (std::size_t selector = 0; selector < 4; ++selector) {
    Avx2Colour& p = render.colour[selector];
    const int k = fixed[selector];
    for (std::size_t c = 0; c < 3; ++c) {
      if (k < 0) {
        p.colour.channel[c] =
            _mm256_load_si256(reinterpret_cast<const __m256i*>(palette.colour[c]));
        p.seven.channel[c] =
            _mm256_load_si256(reinterpret_cast<const __m256i*>(palette.seven_colour[c]));
        p.twice[c][0] = _mm256_load_pd(palette.minus_twice_weighted[c]);
        p.twice[c][1] = _mm256_load_pd(palette.minus_twice_weighted[c] + 4);
      } else {
        p.colour.channel[c] = _mm256_set1_epi32(palette.colour[c][k]);
        p.seven.channel[c] = _mm256_set1_epi32(palette.seven_colour[c][k]);
        p.twice[c][0] = p.twice[c][1] = _mm256_set1_pd(palette.minus_twice_weighted[c][k]);
      }
    }
    if (k < 0) {
      p.square[0] = _mm256_load_pd(palette.weighted_square);
      p.square[1] = _mm256_load_pd(palette.weighted_square + 4);
    } else {
      p.square[0] = p.square[1] = _mm256_set1_pd(palette.weighted_square[k]);
    }
  }
  for (std::size_t s = 1; s <= 8; ++s)
    for (std::size_t c = 0; c < 3; ++c)
      render.below[s].channel[c] =
          _mm256_set1_epi32(input.row1[3 * s + c] + (s == 1 ? carry_in[c] : 0));
  const __m256d stop = _mm256_set1_pd(static_cast<double>(limit));

  MulticolourBest best{ERROR_BOUND_CELL, 0, {}};
  // All eight seldom stop within the first row: it is checked once, at its end.
#pragma GCC unroll 4
  for (std::size_t p = 0; p < 4; ++p) render.first_row_pair(p, carry_in);
  if (render.all_stopped(stop)) {
    report_ties();
    return best;
  }
  // The first row's last error is what the cell carries into the next one.
  alignas(32) std::int32_t carried[3][LANES];
  for (std::size_t c = 0; c < 3; ++c)
    _mm256_store_si256(reinterpret_cast<__m256i*>(carried[c]), render.e2.channel[c]);
#pragma GCC unroll 4
  for (std::size_t p = 0; p < 4; ++p) {
    render.second_row_pair(p);
    if (render.all_stopped(stop)) {
      report_ties();
      return best;
    }
  }

  report_ties();
  alignas(32) double total[LANES];
  _mm256_store_pd(total, render.total_low);
  _mm256_store_pd(total + 4, render.total_high);
  const double stop_value = static_cast<double>(limit);
  int chosen = -1;
  for (int k = 0; k < LANES; ++k)
    if (total[k] < stop_value && (chosen < 0 || total[k] < total[chosen])) chosen = k;
  best.error = static_cast<std::int64_t>(total[chosen]);
  best.character = chosen;
  for (std::size_t c = 0; c < 3; ++c) best.carry[c] = carried[c][chosen];
  return best;
}
#undef AVX2_INLINE

}  // namespace

MulticolourBest score_characters_avx2(const CellInput& input, const Carry& carry_in,
                                      const PaletteByChannel& palette, const Registers& registers,
                                      std::int64_t limit, bool* colour_tie) {
  if (colour_tie)
    return score_characters_body<true>(input, carry_in, palette, registers, limit, colour_tie);
  return score_characters_body<false>(input, carry_in, palette, registers, limit, nullptr);
}

}  // namespace tessaline
