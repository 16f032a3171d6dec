#include "quantiser/kernels/kernel_copies.h"
#include "quantiser/kernels/pair_kernels_body.h"

namespace tessaline {

// AVX2's wider registers take twice the lanes at a time.
[[gnu::target("avx2")]] void score_pairs_avx2(const std::int32_t* t1, const std::int32_t* ahead,
                                              const std::int32_t* v2,
                                              const PaletteByChannel& palette, PairScores& scores) {
  score_pairs_body(t1, ahead, v2, palette, scores);
}

}  // namespace tessaline
