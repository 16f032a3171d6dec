#include "tessaline-convert/picture_input.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vips/vips8>

namespace tessaline::tools {
namespace {

using vips::VError;
using vips::VImage;

// libvips keeps one error text for the whole process, and VError copies all
// of it: so one thread at a time runs libvips, from a cleared text, and each
// failure names its own file.
std::mutex vips_lock;

// Why a picture file cannot be opened, or nothing when it can.
std::optional<std::string> open_problem(const std::string& path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error))
    return std::string(error_text(Error::cannot_open)) + ": it is a folder";
  errno = 0;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return std::string(error_text(Error::cannot_open)) + ": " + std::strerror(errno);
  std::fclose(file);
  return std::nullopt;
}

std::vector<double> background_of(const Rgb& rgb) {
  return {double(rgb[0]), double(rgb[1]), double(rgb[2])};
}

// The first line of libvips' error text: the rest repeats the same in other words.
std::string first_line(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  while (!line.empty() && (line.back() == ' ' || line.back() == '.')) line.pop_back();
  return line;
}

// The picture as 8-bit sRGB, three bands, alpha flattened.
VImage to_srgb(VImage image, const PictureInput& input) {
  if (image.get_typeof(VIPS_META_ICC_NAME) != 0) {
    // The embedded profile says what the numbers mean; sRGB is what the
    // palette's colours are in.
    image = image.icc_transform("srgb", VImage::option()
                                            ->set("embedded", true)
                                            ->set("intent", VIPS_INTENT_PERCEPTUAL)
                                            ->set("depth", 8));
  }
  if (image.interpretation() != VIPS_INTERPRETATION_sRGB || image.format() != VIPS_FORMAT_UCHAR)
    image = image.colourspace(VIPS_INTERPRETATION_sRGB);
  if (image.has_alpha())
    image = image.flatten(VImage::option()->set("background", background_of(input.background)));
  if (image.bands() > 3) image = image.extract_band(0, VImage::option()->set("n", 3));
  if (image.format() != VIPS_FORMAT_UCHAR) image = image.cast(VIPS_FORMAT_UCHAR);
  return image;
}

// The crop's part of the picture; a crop that does not lie inside it fails.
VImage cropped(VImage image, const PictureInput& input, std::string& problem) {
  if (!input.crop) return image;
  const CropArea& c = *input.crop;
  if (c.left + c.width > image.width() || c.top + c.height > image.height()) {
    problem = "the crop " + std::to_string(c.left) + "," + std::to_string(c.top) + "," +
              std::to_string(c.width) + "," + std::to_string(c.height) + " is not inside the " +
              std::to_string(image.width()) + " x " + std::to_string(image.height()) + " picture";
    return image;
  }
  return image.extract_area(c.left, c.top, c.width, c.height);
}

VImage fitted(VImage image, const PictureInput& input) {
  if (image.width() == SCREEN_WIDTH && image.height() == SCREEN_HEIGHT) return image;
  switch (input.fit) {
    case Fit::crop:
      return image.thumbnail_image(SCREEN_WIDTH, VImage::option()
                                                     ->set("height", SCREEN_HEIGHT)
                                                     ->set("size", VIPS_SIZE_BOTH)
                                                     ->set("crop", VIPS_INTERESTING_CENTRE));
    case Fit::pad:
      return image
          .thumbnail_image(
              SCREEN_WIDTH,
              VImage::option()->set("height", SCREEN_HEIGHT)->set("size", VIPS_SIZE_BOTH))
          .gravity(VIPS_COMPASS_DIRECTION_CENTRE, SCREEN_WIDTH, SCREEN_HEIGHT,
                   VImage::option()
                       ->set("extend", VIPS_EXTEND_BACKGROUND)
                       ->set("background", background_of(input.background)));
    case Fit::stretch:
      return image.thumbnail_image(
          SCREEN_WIDTH,
          VImage::option()->set("height", SCREEN_HEIGHT)->set("size", VIPS_SIZE_FORCE));
  }
  return image;
}

}  // namespace

LoadedPicture load_picture(const std::string& path, const PictureInput& input) {
  LoadedPicture loaded;
  if (std::optional<std::string> problem = open_problem(path)) {
    loaded.problem = std::move(*problem);
    return loaded;
  }
  const std::lock_guard<std::mutex> hold(vips_lock);
  vips_error_clear();
  VImage image;
  try {
    // A damaged file fails instead of giving a picture with made-up parts.
    image = VImage::new_from_file(path.c_str(), VImage::option()
                                                    ->set("access", VIPS_ACCESS_SEQUENTIAL)
                                                    ->set("fail_on", VIPS_FAIL_ON_WARNING));
  } catch (const VError& error) {
    loaded.problem =
        std::string(error_text(Error::unreadable_picture)) + ": " + first_line(error.what());
    return loaded;
  }
  try {
    // Decoding happens here, so a file that is broken inside fails here.
    const VImage picked = cropped(to_srgb(image, input), input, loaded.problem);
    if (!loaded.problem.empty()) return loaded;
    const VImage ready = fitted(picked, input);
    std::size_t size = 0;
    const std::unique_ptr<void, decltype(&g_free)> bytes(ready.write_to_memory(&size), g_free);
    Result<Image> picture = image_from_rgb({static_cast<const std::uint8_t*>(bytes.get()), size},
                                           static_cast<std::uint32_t>(ready.width()),
                                           static_cast<std::uint32_t>(ready.height()));
    if (!picture) {
      loaded.problem = error_text(picture.error);
      return loaded;
    }
    loaded.picture = std::move(*picture);
  } catch (const VError& error) {
    loaded.problem =
        std::string(error_text(Error::unreadable_picture)) + ": " + first_line(error.what());
  }
  return loaded;
}

std::optional<std::vector<std::uint8_t>> png_file_bytes(const Image& image, int scale,
                                                        std::string& problem) {
  const std::lock_guard<std::mutex> hold(vips_lock);
  vips_error_clear();
  try {
    VImage picture = VImage::new_from_memory(const_cast<std::uint8_t*>(image.pixels.data()),
                                             image.pixels.size(), static_cast<int>(image.width),
                                             static_cast<int>(image.height), 3, VIPS_FORMAT_UCHAR);
    if (scale > 1) picture = picture.zoom(scale, scale);
    void* buffer = nullptr;
    std::size_t size = 0;
    picture.write_to_buffer(".png", &buffer, &size, VImage::option()->set("strip", true));
    const std::unique_ptr<void, decltype(&g_free)> owned(buffer, g_free);
    const auto* bytes = static_cast<const std::uint8_t*>(owned.get());
    return std::vector<std::uint8_t>(bytes, bytes + size);
  } catch (const VError& error) {
    problem = first_line(error.what());
    return std::nullopt;
  }
}

}  // namespace tessaline::tools
