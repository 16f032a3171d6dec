#include "quantiser/kernels/kernel_table.h"

#include "quantiser/kernels/kernel_copies.h"

namespace tessaline {
namespace {

constexpr KernelTable PLAIN{score_pairs_plain, score_hires_plain, nullptr};

KernelTable choose_kernels() {
#if defined(TESSALINE_AVX2_COPIES)
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
    return {score_pairs_avx2, score_hires_avx2, score_characters_avx2};
#endif
  return PLAIN;
}

}  // namespace

const KernelTable& kernel_table() {
  static const KernelTable table = choose_kernels();
  return table;
}

const KernelTable& plain_kernel_table() { return PLAIN; }

}  // namespace tessaline
