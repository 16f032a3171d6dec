#include "quantiser/kernels/hires_scorer_body.h"
#include "quantiser/kernels/kernel_copies.h"

namespace tessaline {

// With FMA too, which every AVX2 processor in use has: the colour errors'
// multiply-adds become one instruction each, still exact on these integers.
[[gnu::target("avx2,fma")]] HiresScores score_hires_avx2(const CellInput& input,
                                                         const Carry& carry_in,
                                                         const LinearColour& background,
                                                         const LinearPalette& palette) {
  return score_hires_body<true>(input, carry_in, background, palette);
}

}  // namespace tessaline
