#include "tessaline-convert/picture_input.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vips/vips8>

#include "tessaline-convert/vips_shared.h"

namespace tessaline::tools {
namespace {

using vips::VError;
using vips::VImage;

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
    const VImage ready = fitted(to_srgb(image, input), input);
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

}  // namespace tessaline::tools
