// How far the picture a screen shows lies from the picture converted:
//
//   shown_error SOURCE SHOWN
//
// SOURCE and SHOWN are 168 x 160 pictures that libvips reads (SHOWN, for
// instance, a frame of the emulator cut to the picture).  Prints the mean per
// pixel of the converter's own error (luma-weighted squared distance in linear
// light), libvips' CIEDE2000 per pixel (mean and 95th percentile), taking both
// as sRGB, and the CIEDE2000 mean of both pictures blurred alike in linear
// light (a Gaussian of sigma 1.5 pixels), which is nearer to what an eye
// sees of a dithered picture than the pixels one by one.

#include <algorithm>
#include <cstdio>
#include <vector>
#include <vips/vips8>

#include "colour/colour_space.h"

namespace {

using vips::VImage;

std::vector<std::uint8_t> rgb_bytes(const VImage& image) {
  std::size_t size = 0;
  void* pixels = image.write_to_memory(&size);
  std::vector<std::uint8_t> bytes(static_cast<std::uint8_t*>(pixels),
                                  static_cast<std::uint8_t*>(pixels) + size);
  g_free(pixels);
  return bytes;
}

VImage srgb(const char* path) {
  return VImage::new_from_file(path)
      .colourspace(VIPS_INTERPRETATION_sRGB)
      .extract_band(0, VImage::option()->set("n", 3));
}

}  // namespace

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0]) != 0 || argc != 3) {
    std::fprintf(stderr, "usage: shown_error SOURCE SHOWN\n");
    return 2;
  }
  const VImage source = srgb(argv[1]);
  const VImage shown = srgb(argv[2]);
  if (source.width() != shown.width() || source.height() != shown.height()) {
    std::fprintf(stderr, "shown_error: the pictures differ in size\n");
    return 1;
  }
  const std::vector<std::uint8_t> a = rgb_bytes(source);
  const std::vector<std::uint8_t> b = rgb_bytes(shown);
  double linear = 0;
  for (std::size_t i = 0; i < a.size(); i += 3) {
    const std::int32_t t[3] = {tessaline::linearise(a[i]), tessaline::linearise(a[i + 1]),
                               tessaline::linearise(a[i + 2])};
    const tessaline::LinearColour p = {tessaline::linearise(b[i]), tessaline::linearise(b[i + 1]),
                                       tessaline::linearise(b[i + 2])};
    linear += static_cast<double>(tessaline::colour_error(t, p));
  }
  const double pixels = static_cast<double>(a.size() / 3);
  const VImage de = source.colourspace(VIPS_INTERPRETATION_LAB)
                        .dE00(shown.colourspace(VIPS_INTERPRETATION_LAB))
                        .cast(VIPS_FORMAT_FLOAT);
  std::size_t size = 0;
  float* values = static_cast<float*>(de.write_to_memory(&size));
  std::vector<float> sorted(values, values + size / sizeof(float));
  g_free(values);
  std::sort(sorted.begin(), sorted.end());
  const double de_95 = sorted[sorted.size() * 95 / 100];
  const auto blurred = [](const VImage& image) {
    return image.colourspace(VIPS_INTERPRETATION_scRGB)
        .gaussblur(1.5)
        .colourspace(VIPS_INTERPRETATION_LAB);
  };
  const double de_blurred = blurred(source).dE00(blurred(shown)).avg();
  std::printf("%.4g %.3f %.3f %.3f\n", linear / pixels, de.avg(), de_95, de_blurred);
  vips_shutdown();
  return 0;
}
