// Brightness, contrast, saturation and gamma for a picture before it is
// converted.  Every adjustment works in the converter's linear light, where an
// 8-bit value v stands for (v / 255)^2, and the result is encoded back the same
// way, rounded to the nearest 8-bit value.  The defaults change nothing.
//
//   gamma       x -> x^(100 / gamma): above 100 lifts the mid-tones
//   brightness  x -> x * 2^(brightness / 50): -100 and 100 are two stops
//   contrast    x -> p * (x / p)^(2^(contrast / 50)), pivot p = 1/4 (8-bit 128)
//   saturation  each channel moved from the pixel's luma (the converter's
//               weights 0.299, 0.587, 0.114) by 1 + saturation / 100
//
// applied in that order, each result kept within 0..1.  The arithmetic uses
// only IEEE additions, multiplications, divisions and square roots in a fixed
// order, so every build (native or WebAssembly) gives the same bytes.

#pragma once

#include "tessaline/error.h"
#include "tessaline/image.h"

namespace tessaline {

struct Adjustments {
  int brightness = 0;  // -100 .. 100
  int contrast = 0;    // -100 .. 100
  int saturation = 0;  // -100 (grey) .. 100
  int gamma = 100;     // hundredths, 25 .. 400
};

inline constexpr int ADJUSTMENT_LIMIT = 100;
inline constexpr int GAMMA_LOWEST = 25;
inline constexpr int GAMMA_HIGHEST = 400;

// Whether every adjustment is at its default, which leaves a picture as it is.
bool adjustments_are_neutral(const Adjustments& adjustments);

// The RGB picture adjusted (Error::adjustment_out_of_range for a value outside
// its range, Error::not_convertible for a picture that is not RGB).
Result<Image> adjust_picture(const Image& picture, const Adjustments& adjustments);

}  // namespace tessaline
