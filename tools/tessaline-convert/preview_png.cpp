#include "tessaline-convert/preview_png.h"

#include <zlib.h>

#include <cstring>
#include <string_view>

namespace tessaline::tools {
namespace {

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// A chunk: its length, type, data, and the CRC of the type and data.
void put_chunk(std::vector<std::uint8_t>& out, std::string_view type,
               std::span<const std::uint8_t> data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  put_u32(out, static_cast<std::uint32_t>(
                   crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

}  // namespace

std::optional<std::vector<std::uint8_t>> png_file_bytes(const Image& image, int scale,
                                                        std::string& problem) {
  if (image.kind != PIXEL_RGB || scale < 1 || image.width == 0 || image.height == 0 ||
      image.pixels.size() != std::size_t{3} * image.width * image.height) {
    problem = "not a whole RGB picture";
    return std::nullopt;
  }
  const auto factor = static_cast<std::size_t>(scale);
  const std::size_t width = image.width * factor;
  const std::size_t height = image.height * factor;
  // Each row: filter type 0 (none), then its pixels, each repeated `scale`
  // times; each picture row repeated `scale` times.
  const std::size_t row = 1 + 3 * width;
  std::vector<std::uint8_t> raw(row * height);
  for (std::size_t y = 0; y < height; ++y) {
    std::uint8_t* out = raw.data() + y * row;
    *out++ = 0;
    const std::uint8_t* in = image.pixels.data() + (y / factor) * 3 * image.width;
    for (std::size_t x = 0; x < image.width; ++x)
      for (std::size_t copy = 0; copy < factor; ++copy, out += 3) std::memcpy(out, in + 3 * x, 3);
  }
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> packed(packed_size);
  if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()),
                PREVIEW_COMPRESSION) != Z_OK) {
    problem = "cannot compress the picture";
    return std::nullopt;
  }
  packed.resize(packed_size);

  std::vector<std::uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header;
  put_u32(header, static_cast<std::uint32_t>(width));
  put_u32(header, static_cast<std::uint32_t>(height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter, no interlace
  put_chunk(file, "IHDR", header);
  put_chunk(file, "IDAT", packed);
  put_chunk(file, "IEND", {});
  return file;
}

}  // namespace tessaline::tools
