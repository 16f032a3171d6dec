// Floyd-Steinberg error rows in linear light.
//
// A row is a run of slots of three signed 32-bit channels (R, G, B).  In a
// full-width row slot x + 1 belongs to picture column x; slots 0 and 169 are
// margins that take the error pushed past the picture's edges and are never
// read.  A slot holds error in sixteenths: each pixel adds its error times
// 7, 5, 3 or 1, and the reader rounds a / 16 with an arithmetic shift.
//
// Even picture rows are swept left to right (d = +1), odd rows right to left
// (d = -1).  A pixel at slot s sends 7e ahead (s + d) in its own row and e, 5e,
// 3e below-ahead, below and below-behind in the next row.
//
// A multicolour pixel is a pair of columns of one colour.  Its second pixel's
// target includes the 7/16 of the first pixel's error straight away (before
// rounding), and that share is not stored; the rest is diffused as for two
// single pixels.

#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessaline {

inline constexpr int FULL_ROW_SLOTS = 170;
inline constexpr int CHANNELS = 3;

struct ErrorRows {
  int row_count = 0;
  int slot_count = 0;
  std::vector<std::int32_t> sums;  // row after row, slot after slot, R G B
};

// Rows with unset contents (zero here, as the vector gives them).
ErrorRows error_rows_create(int row_count, int slot_count);

inline std::int32_t* error_row(ErrorRows& errors, int row) {
  return errors.sums.data() + static_cast<std::size_t>(row) * errors.slot_count * CHANNELS;
}
inline const std::int32_t* error_row(const ErrorRows& errors, int row) {
  return errors.sums.data() + static_cast<std::size_t>(row) * errors.slot_count * CHANNELS;
}

void error_rows_clear(ErrorRows& errors);

// For every row of the destination, copies slot_count slots of the source's
// row of the same number.
void error_rows_copy(ErrorRows& destination, int destination_slot, const ErrorRows& source,
                     int source_slot, int slot_count);

// Three-row sets: row 0 takes row 2, rows 1 and 2 become zero.
void error_rows_shift(ErrorRows& errors);

// v plus the rounded error a / 16, clamped to the linear scale.
constexpr std::int32_t pixel_target(std::int32_t v, std::int32_t a) {
  // Written as two selections rather than std::clamp: this is the innermost
  // step of the search, and these compile to conditional moves.
  const std::int32_t t = v + ((a + 8) >> 4);
  const std::int32_t low = t < 0 ? 0 : t;
  return low > 65535 ? 65535 : low;
}

inline void diffuse_pixel(std::int32_t* current, std::int32_t* next, int s, int d,
                          const std::int32_t* e) {
  for (int c = 0; c < CHANNELS; ++c) {
    current[(s + d) * CHANNELS + c] += 7 * e[c];
    next[(s + d) * CHANNELS + c] += e[c];
    next[s * CHANNELS + c] += 5 * e[c];
    next[(s - d) * CHANNELS + c] += 3 * e[c];
  }
}

inline void diffuse_pair(std::int32_t* current, std::int32_t* next, int s1, int d,
                         const std::int32_t* e1, const std::int32_t* e2) {
  const int s2 = s1 + d;
  for (int c = 0; c < CHANNELS; ++c) {
    current[(s1 + 2 * d) * CHANNELS + c] += 7 * e2[c];
    next[(s1 + 2 * d) * CHANNELS + c] += e2[c];
    next[s2 * CHANNELS + c] += 5 * e2[c] + e1[c];
    next[s1 * CHANNELS + c] += 5 * e1[c] + 3 * e2[c];
    next[(s1 - d) * CHANNELS + c] += 3 * e1[c];
  }
}

}  // namespace tessaline
