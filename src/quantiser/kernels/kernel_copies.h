// Each processor's copy of the vector scorers, for the kernel table alone
// (kernel_table.h says what each does).  The plain copies are built
// everywhere; the AVX2 ones on x86-64, in the *_avx2.cpp files, unless the
// build turns them off (TESSALINE_AVX2=OFF).

#pragma once

#include "quantiser/kernels/kernel_table.h"

namespace tessaline {

ScorePairs score_pairs_plain;
ScoreHires score_hires_plain;

#if defined(TESSALINE_AVX2_COPIES)
ScorePairs score_pairs_avx2;
ScoreHires score_hires_avx2;
ScoreCharacters score_characters_avx2;
#endif

}  // namespace tessaline
