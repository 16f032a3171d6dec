#include "quantiser/kernels/hires_scorer_body.h"
#include "quantiser/kernels/kernel_copies.h"

namespace tessaline {

HiresScores score_hires_plain(const CellInput& input, const Carry& carry_in,
                              const LinearColour& background, const LinearPalette& palette) {
  return score_hires_body<false>(input, carry_in, background, palette);
}

}  // namespace tessaline
