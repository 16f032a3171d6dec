// Pictures in memory and in files.
//
// The converter reads and writes three simple picture formats, byte-oriented
// relatives of netpbm's PGM and PPM with one byte per sample:
//
//   kind         magic  extension  bytes per pixel
//   PIXEL_GREY   "P5"   ".pgm"     1 (grey)
//   PIXEL_RGB    "P6"   ".ppm"     3 (R, G, B)
//   PIXEL_FLOAT  "P7"   ".pfm"     4 (one sample, kept byte for byte)
//
// A file is a header of lines followed by the pixel data:
//
//   1. the magic, alone on the first line (every stored character counts:
//      "P6\r" or "P6" followed by a NUL byte is not the magic);
//   2. any number of comment lines starting with '#';
//   3. the size line, parsed with the C library's "%u %u" (width, height);
//      anything after the second number is ignored;
//   4. any number of comment lines;
//   5. the maximum-value line, which must read as 255 with "%u" (samples are
//      always one byte: a 16-bit or other maximum is refused);
//   6. height rows of width pixels, top to bottom, nothing between rows.
//
// Lines end at a line feed or at the end of the file.  A line is read into an
// 80-character buffer: at most 79 characters are kept; after the 79th one more
// character is read, and anything but a line feed is pushed back to begin the
// next line.  So a line longer than 79 characters is cut, and its remainder is
// read as the following line.
//
// A picture is named by a base path without extension.  image_read tries
// ".pgm", ".ppm" and ".pfm" in that order and takes the first file that opens
// with its own magic.  Pixel data shorter than the header announces is refused,
// and the announced size is checked against the file's length before anything
// is allocated, so a tiny file claiming a huge picture is refused at once.
//
// image_write writes "<magic>\n<width> <height>\n255\n" and the pixel data, to a
// temporary file beside the target that replaces it only once it is complete.

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tessaline/error.h"

namespace tessaline {

enum PixelKind : std::int32_t {
  PIXEL_GREY = 4,
  PIXEL_FLOAT = 6,
  PIXEL_RGB = 17,
};

// Pixels are held in one block, row after row with no gap; a picture of width
// or height 0 holds no bytes at all.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t kind = PIXEL_RGB;
  std::vector<std::uint8_t> pixels;
};

// Bytes per pixel of a kind, or 0 for a code that is no PixelKind.
std::size_t bytes_per_pixel(std::int32_t kind);

// Bytes of one row of the image.
std::size_t row_bytes(const Image& image);

// Start of row y.
std::uint8_t* image_row(Image& image, std::uint32_t y);
const std::uint8_t* image_row(const Image& image, std::uint32_t y);

// A new picture of the given size and kind, its pixels zero.
Result<Image> image_create(std::uint32_t width, std::uint32_t height, std::int32_t kind);

// An RGB picture from a block of width * height R, G, B bytes, row after row
// from the top (Error::wrong_rgb_length when the block is not that long).
Result<Image> image_from_rgb(std::span<const std::uint8_t> rgb, std::uint32_t width,
                             std::uint32_t height);

// Whether the pixel block holds exactly width x height pixels of the kind.
bool image_is_whole(const Image& image);

// The widest and tallest picture a read takes.
struct SizeLimit {
  std::uint32_t width = UINT32_MAX;
  std::uint32_t height = UINT32_MAX;
};

// Finds <base>.pgm, <base>.ppm or <base>.pfm and reads it.  A header that
// announces a picture beyond the limit is refused (Error::picture_too_large)
// before any pixel data is read or memory set aside for it.
Result<Image> image_read(const std::string& base, SizeLimit limit = {});

// The whole file that image_write produces for the picture
// (Error::pixels_do_not_match_size when its pixel block is not whole).
Result<std::vector<std::uint8_t>> image_file_bytes(const Image& image);

// Writes the picture to <base> followed by its kind's extension.  On failure
// an earlier file of that name is left as it was; a picture whose pixel block
// is not whole is refused as by image_file_bytes.
Error image_write(const Image& image, const std::string& base);

}  // namespace tessaline
