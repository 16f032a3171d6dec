// The preview as a PNG file, written by libvips.

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tessaline/image.h"

namespace tessaline::tools {

inline constexpr const char* PREVIEW_PNG_NAME = "preview.png";

// The PNG file of an RGB picture, each pixel enlarged to scale x scale, or
// nothing with the problem in words.
std::optional<std::vector<std::uint8_t>> png_file_bytes(const Image& image, int scale,
                                                        std::string& problem);

}  // namespace tessaline::tools
