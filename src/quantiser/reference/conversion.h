// What every stage of the quantiser works on: the screen data it fills in,
// and the picture and the palette in linear light that it reads.

#pragma once

#include "colour/colour_space.h"
#include "vic/screen_format.h"

namespace tessaline {

struct Conversion {
  ScreenData& screen;
  const LinearImage& linear;
  const LinearPalette& linear_palette;
};

}  // namespace tessaline
