// What every stage of the quantiser works on: the screen data and preview it
// writes, the picture in linear light it reads, and the palette edition.

#pragma once

#include "app/screen_data.h"
#include "colour/colour_space.h"
#include "colour/palette.h"
#include "image/image.h"

namespace tessaline {

inline constexpr int PREVIEW_WIDTH = 200;
inline constexpr int PREVIEW_HEIGHT = 160;

struct Conversion {
  ScreenData& screen;
  Image& preview;  // 200 x 160 RGB
  const LinearImage& linear;
  const Palette& palette;
  const LinearPalette& linear_palette;
};

inline std::uint8_t* preview_pixel(Conversion& conversion, int y, int x) {
  return image_row(conversion.preview, static_cast<std::uint32_t>(y)) + 3 * x;
}

inline void paint_rgb(std::uint8_t* pixel, const Rgb& rgb) {
  pixel[0] = rgb[0];
  pixel[1] = rgb[1];
  pixel[2] = rgb[2];
}

}  // namespace tessaline
