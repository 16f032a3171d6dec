// libFuzzer target for the picture reader.
//
// The input is taken as the whole content of a picture file.  Its first line
// picks the kind as image_read would (the magic alone on the line), and the rest
// goes through read_image_body from an in-memory stream.  Each outcome is checked
// against a small independent model of the header rules that works on the byte
// array directly; an accepted picture must hold exactly the bytes that follow the
// header, and image_file_bytes of it must read back as the identical picture.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "image/picture_file.h"

namespace {

using tessaline::HeaderLine;
using tessaline::Image;

struct CloseStream {
  void operator()(std::FILE* stream) const { std::fclose(stream); }
};
using Stream = std::unique_ptr<std::FILE, CloseStream>;

// A stream over the bytes; nothing for an empty input, which fmemopen may refuse.
Stream open_bytes(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return nullptr;
  return Stream(fmemopen(const_cast<std::uint8_t*>(bytes.data()), bytes.size(), "rb"));
}

void check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "image_reader_fuzz: %s\n", what);
  std::abort();
}

// The model: the line rule over a byte array.
struct ModelLine {
  std::string text;  // stored characters, NUL bytes included
  std::size_t end;   // position after the line
};

ModelLine model_line(std::span<const std::uint8_t> data, std::size_t pos) {
  std::string text;
  while (text.size() < 79) {
    if (pos == data.size()) return {text, pos};
    const char c = static_cast<char>(data[pos++]);
    if (c == '\n') return {text, pos};
    text.push_back(c);
  }
  if (pos < data.size() && data[pos] == '\n') ++pos;
  return {text, pos};
}

ModelLine model_header_line(std::span<const std::uint8_t> data, std::size_t pos) {
  ModelLine line = model_line(data, pos);
  while (!line.text.empty() && line.text[0] == '#') line = model_line(data, line.end);
  return line;
}

struct ModelPicture {
  std::uint32_t width;
  std::uint32_t height;
  std::size_t data_start;
  std::uint64_t data_bytes;
};

// What the reader must give for the bytes after the magic line, or nothing.
std::optional<ModelPicture> model_body(std::span<const std::uint8_t> data, std::size_t pos,
                                       std::size_t per_pixel) {
  const ModelLine size_line = model_header_line(data, pos);
  unsigned width = 0;
  unsigned height = 0;
  // sscanf stops at the first NUL, as it does on the reader's buffer.
  if (std::sscanf(size_line.text.c_str(), "%u %u", &width, &height) != 2) return std::nullopt;
  const ModelLine maximum = model_header_line(data, size_line.end);
  // Samples are one byte: only a maximum value that reads as 255 is taken.
  unsigned maximum_value = 0;
  if (std::sscanf(maximum.text.c_str(), "%u", &maximum_value) != 1 || maximum_value != 255)
    return std::nullopt;
  // Compared by division, so that no product can wrap.
  const std::uint64_t row = std::uint64_t{width} * per_pixel;
  const std::uint64_t left = data.size() - maximum.end;
  if (height != 0 && row > left / height) return std::nullopt;
  return ModelPicture{width, height, maximum.end, row * height};
}

struct Kind {
  const char* magic;
  std::int32_t code;
};
constexpr Kind KINDS[] = {
    {"P5", tessaline::PIXEL_GREY}, {"P6", tessaline::PIXEL_RGB}, {"P7", tessaline::PIXEL_FLOAT}};

// The kind whose magic is the whole first line, as image_read accepts it.
const Kind* kind_of(const HeaderLine& first) {
  for (const Kind& kind : KINDS)
    if (first.length == 2 && std::memcmp(first.text, kind.magic, 2) == 0) return &kind;
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  Stream stream = open_bytes(bytes);
  if (!stream) return 0;

  const HeaderLine first = tessaline::read_line(stream.get());
  const ModelLine model_first = model_line(bytes, 0);
  check(first.length == model_first.text.size() &&
            std::memcmp(first.text, model_first.text.data(), first.length) == 0 &&
            first.text[first.length] == '\0',
        "first line differs from the line rule");
  check(std::ftell(stream.get()) == static_cast<long>(model_first.end),
        "first line ends at the wrong place");

  const Kind* kind = kind_of(first);
  if (!kind) return 0;
  const std::size_t per_pixel = tessaline::bytes_per_pixel(kind->code);
  const tessaline::Result<Image> image = tessaline::read_image_body(stream.get(), kind->code);
  const std::optional<ModelPicture> model = model_body(bytes, model_first.end, per_pixel);

  check(image.ok() == model.has_value(),
        "accepted where the rules refuse, or refused where they accept");
  if (!image) return 0;
  check(image->kind == kind->code, "wrong kind");
  check(image->width == model->width && image->height == model->height, "wrong size");
  check(image->pixels.size() == std::uint64_t{image->width} * image->height * per_pixel,
        "pixel bytes do not match width x height x bytes per pixel");
  check(image->pixels.empty() ||
            std::memcmp(image->pixels.data(), data + model->data_start, image->pixels.size()) == 0,
        "pixels are not the bytes after the header");

  // Written and read back: the identical picture.
  const std::vector<std::uint8_t> written = tessaline::image_file_bytes(*image).value;
  Stream again = open_bytes(written);
  check(again != nullptr, "cannot open the written bytes");
  const HeaderLine magic = tessaline::read_line(again.get());
  check(kind_of(magic) == kind, "written magic line is not the kind's");
  const tessaline::Result<Image> back = tessaline::read_image_body(again.get(), kind->code);
  check(back.ok(), "written picture is refused");
  check(back->width == image->width && back->height == image->height && back->kind == image->kind &&
            back->pixels == image->pixels,
        "written picture reads back different");
  return 0;
}
