// The preview as a PNG file: 8-bit RGB, unfiltered, deflated by zlib, so that
// the converting program needs no picture library.

#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tessaline/image.h"

namespace tessaline::tools {

inline constexpr const char* PREVIEW_PNG_NAME = "preview.png";

// zlib's fastest level: the preview is written while the user waits, and a
// higher level saves only a few kilobytes on a picture this small.
inline constexpr int PREVIEW_COMPRESSION = 1;

// The PNG file of an RGB picture, each pixel enlarged to scale x scale, or
// nothing with the problem in words.
std::optional<std::vector<std::uint8_t>> png_file_bytes(const Image& image, int scale,
                                                        std::string& problem);

}  // namespace tessaline::tools
