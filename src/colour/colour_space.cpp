/*
 * Converts a picture to linear light row by row, one channel byte at a time; the loops use fixed
 * sizes, so the picture must already be 168 x 160 RGB.
 */
#include "colour/colour_space.h"

namespace tessaline {

LinearImage linear_image_of(const Image& picture) {
  LinearImage linear;
  for (int y = 0; y < SCREEN_HEIGHT; ++y) {
    const std::uint8_t* bytes = image_row(picture, static_cast<std::uint32_t>(y));
    std::int32_t* out = linear.channels.data() + static_cast<std::size_t>(y) * LINEAR_ROW_VALUES;
    for (int i = 0; i < LINEAR_ROW_VALUES; ++i) out[i] = linearise(bytes[i]);
  }
  return linear;
}

}  // namespace tessaline
