// Linear light and the colour error.
//
// Every comparison and all dithering happen on a linear scale 0..65535: an
// 8-bit value v becomes round(65535 * (v / 255)^2), computed exactly as
// floor((257 * v^2 + 127) / 255).  The error between a wanted colour t and a
// palette colour p is the luma-weighted square distance
//     299 dR^2 + 587 dG^2 + 114 dB^2,
// a whole number of at most 1000 * 65535^2 per pixel.  Totals over a whole cell
// line stay far below 2^53, so they are held exactly in 64-bit integers, equal
// totals are true ties, and the order of additions never matters.

#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "tessaline/image.h"
#include "tessaline/palette.h"
#include "tessaline/screen.h"

namespace tessaline {

using LinearColour = std::array<std::int32_t, 3>;
using LinearPalette = std::array<LinearColour, 16>;

inline constexpr int LINEAR_ROW_VALUES = SCREEN_WIDTH * 3;

// The input picture in linear light: 160 rows of 168 pixels x (R, G, B).
struct LinearImage {
  std::vector<std::int32_t> channels = std::vector<std::int32_t>(SCREEN_HEIGHT * LINEAR_ROW_VALUES);
};

// Starting best errors of the searches: (pixels covered) x 1000 x 65536^2, just
// above anything the pixels they cover can reach.
inline constexpr std::int64_t ERROR_BOUND_PIXEL = std::int64_t{1000} << 32;
inline constexpr std::int64_t ERROR_BOUND_PAIR = std::int64_t{1000} << 33;
inline constexpr std::int64_t ERROR_BOUND_CELL = std::int64_t{1000} << 36;
inline constexpr std::int64_t ERROR_BOUND_CELL_LINE = std::int64_t{336} * 1000 << 32;

constexpr std::int32_t linearise(std::uint8_t v) {
  const std::int32_t x = v;
  return (257 * x * x + 127) / 255;
}

constexpr LinearPalette linear_palette_of(const Palette& palette) {
  LinearPalette linear{};
  for (std::size_t i = 0; i < palette.size(); ++i)
    for (std::size_t c = 0; c < 3; ++c) linear[i][c] = linearise(palette[i][c]);
  return linear;
}

// The 168 x 160 RGB picture on the linear scale.
LinearImage linear_image_of(const Image& picture);

inline const std::int32_t* linear_row(const LinearImage& linear, int y) {
  return linear.channels.data() + static_cast<std::size_t>(y) * LINEAR_ROW_VALUES;
}

// The weights of R, G and B in colour_error.
inline constexpr std::array<std::int64_t, 3> COLOUR_WEIGHTS = {299, 587, 114};

constexpr std::int64_t colour_error(const std::int32_t* t, const LinearColour& p) {
  const std::int64_t r = t[0] - p[0];
  const std::int64_t g = t[1] - p[1];
  const std::int64_t b = t[2] - p[2];
  return COLOUR_WEIGHTS[1] * g * g + COLOUR_WEIGHTS[0] * r * r + COLOUR_WEIGHTS[2] * b * b;
}

}  // namespace tessaline
