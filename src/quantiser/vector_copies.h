// On x86-64 with GCC or Clang and glibc, the vector scorers come in two
// copies, plain and AVX2, and the one the processor can run is picked; AVX2's
// wider registers take twice the lanes at a time.  -DTESSALINE_NO_AVX2 builds
// the plain copies alone.

#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && defined(__GLIBC__) && !defined(TESSALINE_NO_AVX2)
#define TESSALINE_AVX2_COPIES 1
// A function built twice, its copy picked when the program starts.
#define TESSALINE_VECTOR_CLONES [[gnu::target_clones("avx2", "default")]]
#else
#define TESSALINE_VECTOR_CLONES
#endif
