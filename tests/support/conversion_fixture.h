// A small in-memory conversion for the quantiser tests: screen data, a linear
// picture the test sets pixel by pixel, and a palette (an edition's by
// default), which must outlive the fixture.

#pragma once

#include <algorithm>
#include <cstdint>
#include <random>

#include "colour/colour_space.h"
#include "quantiser/reference/conversion.h"
#include "quantiser/reference/error_rows.h"
#include "tessaline/palette.h"

namespace tessaline::testing {

struct ConversionFixture {
  explicit ConversionFixture(Edition edition = Edition::A)
      : ConversionFixture(palette_of(edition)) {}
  explicit ConversionFixture(const Palette& colours)
      : palette(colours), linear_palette(linear_palette_of(colours)) {}
  ConversionFixture(const ConversionFixture&) = delete;
  ConversionFixture& operator=(const ConversionFixture&) = delete;

  Conversion conversion() { return {screen, linear, linear_palette}; }

  void set_linear(int y, int x, const LinearColour& colour) {
    std::int32_t* value =
        linear.channels.data() + static_cast<std::size_t>(y) * LINEAR_ROW_VALUES + 3 * x;
    value[0] = colour[0];
    value[1] = colour[1];
    value[2] = colour[2];
  }
  void set_grey(int y, int x, std::int32_t v) { set_linear(y, x, {v, v, v}); }
  // Exactly palette colour `index` in linear light.
  void set_colour(int y, int x, int index) { set_linear(y, x, linear_palette[index]); }

  // Every linear value of rows first_row .. first_row + row_count - 1 at random.
  void fill_noise(int first_row, int row_count, std::uint32_t seed) {
    std::mt19937 random(seed);
    for (int y = first_row; y < first_row + row_count; ++y)
      for (int i = 0; i < LINEAR_ROW_VALUES; ++i)
        linear.channels[static_cast<std::size_t>(y) * LINEAR_ROW_VALUES + i] =
            static_cast<std::int32_t>(random() % 65536);
  }

  ScreenData screen{};
  LinearImage linear;
  const Palette& palette;
  LinearPalette linear_palette;
};

// Three full-width rows holding error of either sign, as a search carries in.
inline ErrorRows noisy_rows(std::uint32_t seed, std::int32_t magnitude = 16 * 4000) {
  ErrorRows rows = error_rows_create(3, FULL_ROW_SLOTS);
  std::mt19937 random(seed);
  for (std::int32_t& value : rows.sums)
    value = static_cast<std::int32_t>(random() % static_cast<std::uint32_t>(2 * magnitude + 1)) -
            magnitude;
  return rows;
}

inline ErrorRows zero_rows(int row_count = 3) {
  ErrorRows rows = error_rows_create(row_count, FULL_ROW_SLOTS);
  error_rows_clear(rows);
  return rows;
}

// Slot s, channel c of row r.
inline std::int32_t& slot(ErrorRows& rows, int r, int s, int c = 0) {
  return error_row(rows, r)[s * CHANNELS + c];
}

}  // namespace tessaline::testing
