// A picture of the formats below, made into the 168 x 160 8-bit sRGB picture the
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

// What one picture may cost.  The pixel and side limits are checked from the
// header before anything is decoded; the memory limit bounds the file read,
// the decoder's estimate from the header and the decoding process's address
// space; the time limit ends the decoding process.
struct PictureLimits {
  std::uint64_t pixels = 100'000'000;
  std::uint32_t side = 65535;
  std::uint64_t memory_mb = 2048;
  unsigned seconds = 60;
};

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
  PictureLimits limits;
};

struct LoadedPicture {
  Image picture;        // 168 x 160 RGB when problem is empty
  std::string problem;  // else what went wrong, in words
};

// The formats read, as named in messages and the help.
inline constexpr const char* PICTURE_FORMATS =
    "JPEG, PNG, GIF, WebP, TIFF, PBM/PGM/PPM/PFM/PAM, HEIF/AVIF and SVG";

// The picture in the file at path ("-": standard input), ready for
// convert_picture: only a regular file is opened, and it is decoded by the
// decoding program, a process of its own under the limits, so that a picture that takes too
// long or too much memory fails alone.  A file that already holds the
// converter's input (a plain 168 x 160 PPM with maximum 255) is read here.
LoadedPicture load_picture(const std::string& path, const PictureInput& input);

// The decoding process is a program of its own (picture_decoder.h), so that
// this one neither loads libvips nor starts it.  It is run from this
// program's own folder, or from where it is installed relative to that
// folder: never found through PATH.
inline constexpr const char* DECODER_PROGRAM = "tessaline-convert-decoder";
#ifndef TESSALINE_INSTALLED_DECODER
#define TESSALINE_INSTALLED_DECODER "../libexec/tessaline/tessaline-convert-decoder"
#endif
inline constexpr const char* INSTALLED_DECODER = TESSALINE_INSTALLED_DECODER;

// The decoding process's arguments: the marker, then the input's settings.
inline constexpr const char* DECODER_MARK = "--decode-picture-on-standard-input";

// A size in megabytes, as the limits' messages give it.
inline std::string megabytes(std::uint64_t mb) { return std::to_string(mb) + " MB"; }

// The first line of an error text: the rest repeats the same in other words.
inline std::string first_line(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  while (!line.empty() && (line.back() == ' ' || line.back() == '.')) line.pop_back();
  return line;
}

}  // namespace tessaline::tools
