// libFuzzer target for tessaline-convert's input side: the bytes as a picture
// file, through the header checks, the limits and libvips' allowed loaders
// into a picture ready for conversion.  Whatever the bytes, the result is a
// reason in words or a whole 168 x 160 RGB picture that the converter takes.
// The limits are lowered so that an accepted picture decodes quickly.

#include <vips/vips.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "tessaline-convert/picture_decoder.h"

namespace {

void check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "picture_input_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char*** argv) {
  if (VIPS_INIT((*argv)[0]) != 0) std::abort();
  vips_concurrency_set(1);
  vips_cache_set_max(0);
  g_log_set_handler(
      "VIPS", G_LOG_LEVEL_WARNING, [](const char*, GLogLevelFlags, const char*, void*) {}, nullptr);
  tessaline::tools::restrict_loaders();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const tessaline::tools::Fit FITS[] = {
      tessaline::tools::Fit::crop, tessaline::tools::Fit::pad, tessaline::tools::Fit::stretch};
  tessaline::tools::PictureInput input;
  input.fit = FITS[size % 3];
  input.limits.pixels = 1 << 20;
  input.limits.side = 4096;
  input.limits.memory_mb = 64;
  const tessaline::tools::LoadedPicture loaded =
      tessaline::tools::decode_picture(std::span<const std::uint8_t>(data, size), input);
  if (!loaded.problem.empty()) {
    check(loaded.picture.pixels.empty(), "a refused picture holds pixels");
    return 0;
  }
  const tessaline::Image& picture = loaded.picture;
  check(picture.width == tessaline::SCREEN_WIDTH && picture.height == tessaline::SCREEN_HEIGHT &&
            picture.kind == tessaline::PIXEL_RGB && tessaline::image_is_whole(picture),
        "an accepted picture is not a whole 168 x 160 RGB picture");
  check(tessaline::image_file_bytes(loaded.picture).ok(), "an accepted picture cannot be written");
  return 0;
}
