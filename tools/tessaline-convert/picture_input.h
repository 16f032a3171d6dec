// Any picture libvips reads, made into the 168 x 160 8-bit sRGB picture the
// converter takes: decoded, colour-managed (an embedded ICC profile is
// honoured), flattened onto a background, made RGB, and fitted to the
// screen, after the crop when one is given.  A picture that already is 168 x 160 8-bit RGB without
// a profile or alpha goes through unchanged.

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tessaline/tessaline.h"

namespace tessaline::tools {

// How a picture of another shape fills 168 x 160: scaled to cover it and
// centre-cropped, scaled to fit inside it and centred on the background, or
// scaled to it exactly.
enum class Fit { crop, pad, stretch };

// A rectangle of the picture, in its own pixels, taken before it is fitted.
struct CropArea {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

struct PictureInput {
  Fit fit = Fit::crop;
  std::optional<CropArea> crop;  // the whole picture when not given
  Rgb background = {0, 0, 0};    // behind transparent parts, and around a padded picture
};

struct LoadedPicture {
  Image picture;        // 168 x 160 RGB when problem is empty
  std::string problem;  // else what went wrong, in words
};

// The picture in the file at path, ready for convert_picture.
LoadedPicture load_picture(const std::string& path, const PictureInput& input);

// The PNG file of an RGB picture, each pixel enlarged to scale x scale, or
// nothing with the problem in words.
std::optional<std::vector<std::uint8_t>> png_file_bytes(const Image& image, int scale,
                                                        std::string& problem);

}  // namespace tessaline::tools
