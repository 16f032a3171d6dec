#include "quantiser/character_lanes.h"

#include "quantiser/error_rows.h"
#include "quantiser/vector_copies.h"

#if defined(TESSALINE_AVX2_COPIES)
#include <immintrin.h>
#endif

namespace tessaline {

#if defined(TESSALINE_AVX2_COPIES)
namespace {

// Eight lanes, one per character colour, in AVX2 registers.  Sums, targets
// and errors stay in 32-bit integers; the colour errors go through double
// precision, four lanes to a register, which holds them exactly (they are
// integers far below 2^53), so the choices and sums are the renderer's.
// Written in intrinsics: the compilers' own vector code for the same loops
// goes through scalar compares to narrow the double compares' masks, which
// here takes two instructions.
constexpr int LANES = 8;
#define TESSALINE_AVX2 [[gnu::target("avx2,fma")]] inline

struct Avx2Lanes {
  __m256i channel[3];
};

TESSALINE_AVX2 __m256i targets_avx2(__m256i value, __m256i sums) {
  const __m256i t =
      _mm256_add_epi32(value, _mm256_srai_epi32(_mm256_add_epi32(sums, _mm256_set1_epi32(8)), 4));
  return _mm256_min_epi32(_mm256_max_epi32(t, _mm256_setzero_si256()), _mm256_set1_epi32(65535));
}

TESSALINE_AVX2 __m256i seven_times(__m256i x) {
  return _mm256_sub_epi32(_mm256_slli_epi32(x, 3), x);
}

TESSALINE_AVX2 __m256i times(int factor, __m256i x) {
  return _mm256_mullo_epi32(_mm256_set1_epi32(factor), x);
}

// One combination's eight renders in progress.
struct Avx2Render {
  const CellInput* input;
  Avx2Lanes colour[4];  // by selector
  Avx2Lanes below[10];  // the second row's error sums by slot
  Avx2Lanes e1;         // the last pair's errors
  Avx2Lanes e2;
  __m256d total_low;   // lanes 0-3
  __m256d total_high;  // lanes 4-7
  // Lanes where the border and auxiliary colour have had equal pair errors.
  __m256d ties_low;
  __m256d ties_high;

  TESSALINE_AVX2 void choose(const Avx2Lanes& a1, const Avx2Lanes& a2, const std::int32_t* v1,
                             const std::int32_t* v2) {
    const __m256d weight[3] = {_mm256_set1_pd(static_cast<double>(COLOUR_WEIGHTS[0])),
                               _mm256_set1_pd(static_cast<double>(COLOUR_WEIGHTS[1])),
                               _mm256_set1_pd(static_cast<double>(COLOUR_WEIGHTS[2]))};
    __m256i t1[3];
    __m256i value2[3];
    for (std::size_t c = 0; c < 3; ++c) {
      t1[c] = targets_avx2(_mm256_set1_epi32(v1[c]), a1.channel[c]);
      value2[c] = _mm256_set1_epi32(v2[c]);
    }
    __m256d best_low = _mm256_setzero_pd();
    __m256d best_high = _mm256_setzero_pd();
    __m256d border_low = _mm256_setzero_pd();
    __m256d border_high = _mm256_setzero_pd();
    for (std::size_t selector = 0; selector < 4; ++selector) {
      const Avx2Lanes& p = colour[selector];
      __m256i f1[3];
      __m256i f2[3];
      __m256d error_low = _mm256_setzero_pd();
      __m256d error_high = _mm256_setzero_pd();
      for (std::size_t c = 0; c < 3; ++c) {
        f1[c] = _mm256_sub_epi32(t1[c], p.channel[c]);
        f2[c] = _mm256_sub_epi32(
            targets_avx2(value2[c], _mm256_add_epi32(a2.channel[c], seven_times(f1[c]))),
            p.channel[c]);
        const __m256d x1 = _mm256_cvtepi32_pd(_mm256_castsi256_si128(f1[c]));
        const __m256d y1 = _mm256_cvtepi32_pd(_mm256_extracti128_si256(f1[c], 1));
        const __m256d x2 = _mm256_cvtepi32_pd(_mm256_castsi256_si128(f2[c]));
        const __m256d y2 = _mm256_cvtepi32_pd(_mm256_extracti128_si256(f2[c], 1));
        error_low =
            _mm256_fmadd_pd(weight[c], _mm256_fmadd_pd(x1, x1, _mm256_mul_pd(x2, x2)), error_low);
        error_high =
            _mm256_fmadd_pd(weight[c], _mm256_fmadd_pd(y1, y1, _mm256_mul_pd(y2, y2)), error_high);
      }
      if (selector == 2) {
        border_low = error_low;
        border_high = error_high;
      } else if (selector == 3) {
        ties_low = _mm256_or_pd(ties_low, _mm256_cmp_pd(error_low, border_low, _CMP_EQ_OQ));
        ties_high = _mm256_or_pd(ties_high, _mm256_cmp_pd(error_high, border_high, _CMP_EQ_OQ));
      }
      if (selector == 0) {
        best_low = error_low;
        best_high = error_high;
        for (std::size_t c = 0; c < 3; ++c) {
          e1.channel[c] = f1[c];
          e2.channel[c] = f2[c];
        }
        continue;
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
        e1.channel[c] = _mm256_blendv_epi8(e1.channel[c], f1[c], take);
        e2.channel[c] = _mm256_blendv_epi8(e2.channel[c], f2[c], take);
      }
    }
    total_low = _mm256_add_pd(total_low, best_low);
    total_high = _mm256_add_pd(total_high, best_high);
  }

  TESSALINE_AVX2 bool tied() const {
    return _mm256_movemask_pd(_mm256_or_pd(ties_low, ties_high)) != 0;
  }

  TESSALINE_AVX2 bool all_stopped(__m256d stop) const {
    return _mm256_movemask_pd(_mm256_or_pd(_mm256_cmp_pd(total_low, stop, _CMP_LT_OQ),
                                           _mm256_cmp_pd(total_high, stop, _CMP_LT_OQ))) == 0;
  }

  // First row, left to right, pair p on pixels 2p and 2p + 1 (slots s, s + 1).
  TESSALINE_AVX2 void first_row_pair(std::size_t p, const Carry& carry_in) {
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
  TESSALINE_AVX2 void second_row_pair(std::size_t p) {
    const std::size_t s = 8 - 2 * p;
    Avx2Lanes a1;
    for (std::size_t c = 0; c < 3; ++c)
      a1.channel[c] = p == 0 ? below[s].channel[c]
                             : _mm256_add_epi32(below[s].channel[c], seven_times(e2.channel[c]));
    choose(a1, below[s - 1], input->picture.data() + 24 + 3 * (s - 1),
           input->picture.data() + 24 + 3 * (s - 2));
  }
};

[[gnu::target("avx2,fma")]] MulticolourBest character_lanes_avx2(
    const CellInput& input, const Carry& carry_in, const PaletteLanes& lanes,
    const Registers& registers, std::int64_t limit, bool* border_auxiliary_tie) {
  // Filled below, not zeroed first: slots 0 and 9 of `below` are never read.
  Avx2Render render;
  render.input = &input;
  render.total_low = render.total_high = _mm256_setzero_pd();
  render.ties_low = render.ties_high = _mm256_setzero_pd();
  // Reported however the renders end, early or not.
  auto report_ties = [&] {
    if (border_auxiliary_tie) *border_auxiliary_tie = render.tied();
  };
  for (std::size_t c = 0; c < 3; ++c) {
    render.colour[0].channel[c] = _mm256_set1_epi32(lanes.colour[c][registers.background]);
    render.colour[1].channel[c] =
        _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes.colour[c]));
    render.colour[2].channel[c] = _mm256_set1_epi32(lanes.colour[c][registers.border]);
    render.colour[3].channel[c] = _mm256_set1_epi32(lanes.colour[c][registers.auxiliary]);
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
#undef TESSALINE_AVX2

}  // namespace

bool characters_in_lanes() {
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

MulticolourBest score_characters(const CellInput& input, const Carry& carry_in,
                                 const PaletteLanes& lanes, const Registers& registers,
                                 std::int64_t limit, bool* border_auxiliary_tie) {
  return character_lanes_avx2(input, carry_in, lanes, registers, limit, border_auxiliary_tie);
}

#else

bool characters_in_lanes() { return false; }

#endif

}  // namespace tessaline
