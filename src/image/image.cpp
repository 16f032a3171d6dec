#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

#include "error/no_throw.h"
#include "image/picture_file.h"
#include "io/stream.h"
#include "tessaline/output_file.h"

namespace tessaline {
namespace {

struct Format {
  const char* extension;
  const char* magic;
  std::int32_t kind;
};

// The reader's order of trying extensions.
constexpr Format FORMATS[] = {
    {".pgm", "P5", PIXEL_GREY},
    {".ppm", "P6", PIXEL_RGB},
    {".pfm", "P7", PIXEL_FLOAT},
};

const Format* format_of(std::int32_t kind) {
  for (const Format& format : FORMATS)
    if (format.kind == kind) return &format;
  return nullptr;
}

// Pixel bytes of a width x height picture, saturated instead of wrapping.
std::uint64_t pixel_bytes(std::uint32_t width, std::uint32_t height, std::size_t per_pixel) {
  constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t row = std::uint64_t{width} * per_pixel;  // fits: < 2^35
  // Tested by division because the product itself could wrap: with both sides 4294967295 and 4
  // bytes per pixel it would come to about 2^66. The callers' size checks then refuse the
  // saturated value.
  if (height != 0 && row > MAX / height) return MAX;
  return row * height;
}

// Bytes left between the stream's position and its end, or nothing when the
// stream cannot tell (a pipe).  The position is restored.
std::optional<std::uint64_t> bytes_left(std::FILE* stream) {
  const long here = std::ftell(stream);
  if (here < 0 || std::fseek(stream, 0, SEEK_END) != 0) return std::nullopt;
  const long end = std::ftell(stream);
  if (std::fseek(stream, here, SEEK_SET) != 0 || end < here) return std::nullopt;
  return static_cast<std::uint64_t>(end - here);
}

// Reads exactly count bytes, growing the buffer only as data arrives, so that a
// stream that cannot tell its length still costs no more memory than it holds.
bool read_exactly(std::FILE* stream, std::uint64_t count, std::vector<std::uint8_t>& out) {
  constexpr std::uint64_t CHUNK = std::uint64_t{1} << 20;
  if (count > out.max_size()) return false;
  std::uint64_t done = 0;
  while (done < count) {
    // For count = 2500000 the steps are 1048576, 1048576 and 402848, so the buffer is at most one
    // step ahead of the data received.
    const std::uint64_t step = std::min(CHUNK, count - done);
    out.resize(static_cast<std::size_t>(done + step));
    if (std::fread(out.data() + done, 1, static_cast<std::size_t>(step), stream) != step)
      return false;
    done += step;
  }
  return true;
}

Stream open_image_file(const std::string& base, const Format& format) {
  const std::string path = base + format.extension;
  Stream stream(std::fopen(path.c_str(), "rb"));
  if (!stream) return nullptr;
  // Reading the magic line leaves the stream at the next header line, where read_image_body
  // starts. The lengths are compared too, so a first line that merely begins with the magic is
  // refused.
  const HeaderLine first = read_line(stream.get());
  const std::size_t magic_length = std::strlen(format.magic);
  if (first.length != magic_length || std::memcmp(first.text, format.magic, magic_length) != 0)
    return nullptr;
  return stream;
}

}  // namespace

// 0 marks an unknown kind; image_create and read_image_body test for it before they use the result
// as a factor.
std::size_t bytes_per_pixel(std::int32_t kind) {
  switch (kind) {
    case PIXEL_GREY:
      return 1;
    case PIXEL_FLOAT:
      return 4;
    case PIXEL_RGB:
      return 3;
    default:
      return 0;
  }
}

std::size_t row_bytes(const Image& image) {
  return std::size_t{image.width} * bytes_per_pixel(image.kind);
}

std::uint8_t* image_row(Image& image, std::uint32_t y) {
  return image.pixels.data() + row_bytes(image) * y;
}

const std::uint8_t* image_row(const Image& image, std::uint32_t y) {
  return image.pixels.data() + row_bytes(image) * y;
}

bool image_is_whole(const Image& image) {
  const std::size_t per_pixel = bytes_per_pixel(image.kind);
  return per_pixel != 0 && image.pixels.size() == pixel_bytes(image.width, image.height, per_pixel);
}

Result<Image> image_create(std::uint32_t width, std::uint32_t height, std::int32_t kind) {
  const std::size_t per_pixel = bytes_per_pixel(kind);
  if (per_pixel == 0) return {{}, Error::unknown_pixel_kind};
  const std::uint64_t size = pixel_bytes(width, height, per_pixel);
  return without_throwing([&]() -> Result<Image> {
    Image image{width, height, kind, {}};
    // Also catches the saturated size from pixel_bytes, before the cast below could cut it down to
    // a smaller size_t.
    if (size > image.pixels.max_size()) return {{}, Error::out_of_memory};
    image.pixels.resize(static_cast<std::size_t>(size));
    return {std::move(image)};
  });
}

Result<Image> image_from_rgb(std::span<const std::uint8_t> rgb, std::uint32_t width,
                             std::uint32_t height) {
  // Compared by division, since 3 * width * height can pass 64 bits.
  const std::size_t pixels = rgb.size() / 3;
  // For 2 x 1 pixels, 6 bytes give pixels = 2, 2 % 2 = 0 and 2 / 2 = 1, which fits. A zero width
  // would divide by zero, so empty pictures are handled apart and need an empty span.
  const bool fits =
      rgb.size() % 3 == 0 &&
      (width == 0 || height == 0 ? pixels == 0 : pixels % width == 0 && pixels / width == height);
  if (!fits) return {{}, Error::wrong_rgb_length};
  Result<Image> image = image_create(width, height, PIXEL_RGB);
  if (image) std::copy(rgb.begin(), rgb.end(), image->pixels.begin());
  return image;
}

HeaderLine read_line(std::FILE* stream) {
  HeaderLine line;
  constexpr std::size_t KEPT = sizeof line.text - 1;
  while (line.length < KEPT) {
    const int c = std::getc(stream);
    if (c == EOF || c == '\n') return line;
    line.text[line.length++] = static_cast<char>(c);
  }
  // A line of exactly KEPT characters still has its newline waiting; taking it here keeps the next
  // call from returning an empty line. Another character goes back, so that the next call
  // continues with the rest of a longer line.
  const int c = std::getc(stream);
  if (c != EOF && c != '\n') std::ungetc(c, stream);
  return line;
}

HeaderLine read_header_line(std::FILE* stream) {
  HeaderLine line = read_line(stream);
  while (line.text[0] == '#') line = read_line(stream);
  return line;
}

Result<Image> read_image_body(std::FILE* stream, std::int32_t kind, SizeLimit limit) {
  const std::size_t per_pixel = bytes_per_pixel(kind);
  if (per_pixel == 0) return {{}, Error::unknown_pixel_kind};
  const HeaderLine size_line = read_header_line(stream);
  unsigned width = 0;
  unsigned height = 0;
  if (std::sscanf(size_line.text, "%u %u", &width, &height) != 2) return {{}, Error::bad_size_line};
  // Samples are one byte, so only a maximum value of 255 reads as it was meant;
  // any other would turn into a garbled picture.
  const HeaderLine maximum_line = read_header_line(stream);
  unsigned maximum = 0;
  if (std::sscanf(maximum_line.text, "%u", &maximum) != 1 || maximum != 255)
    return {{}, Error::unsupported_maximum_value};
  if (width > limit.width || height > limit.height) return {{}, Error::picture_too_large};

  const std::uint64_t wanted = pixel_bytes(width, height, per_pixel);
  if (const auto left = bytes_left(stream); left && *left < wanted)
    return {{}, Error::short_pixel_data};
  return without_throwing([&]() -> Result<Image> {
    Image image{width, height, kind, {}};
    if (!read_exactly(stream, wanted, image.pixels)) return {{}, Error::short_pixel_data};
    return {std::move(image)};
  });
}

Result<Image> image_read(const std::string& base, SizeLimit limit) {
  return without_throwing([&]() -> Result<Image> {
    for (const Format& format : FORMATS) {
      Stream stream = open_image_file(base, format);
      if (stream) return read_image_body(stream.get(), format.kind, limit);
    }
    return {{}, Error::no_picture_file};
  });
}

Result<std::vector<std::uint8_t>> image_file_bytes(const Image& image) {
  const Format* format = format_of(image.kind);
  if (!format) return {{}, Error::unknown_pixel_kind};
  if (!image_is_whole(image)) return {{}, Error::pixels_do_not_match_size};
  return without_throwing([&]() -> Result<std::vector<std::uint8_t>> {
    const std::string header = std::string(format->magic) + "\n" + std::to_string(image.width) +
                               " " + std::to_string(image.height) + "\n255\n";
    std::vector<std::uint8_t> bytes(header.begin(), header.end());
    bytes.insert(bytes.end(), image.pixels.begin(), image.pixels.end());
    return {std::move(bytes)};
  });
}

Error image_write(const Image& image, const std::string& base) {
  const Format* format = format_of(image.kind);
  if (!format) return Error::unknown_pixel_kind;
  return without_throwing([&] {
    const Result<std::vector<std::uint8_t>> bytes = image_file_bytes(image);
    if (!bytes) return bytes.error;
    return write_whole_file(base + format->extension, *bytes).error;
  });
}

}  // namespace tessaline
