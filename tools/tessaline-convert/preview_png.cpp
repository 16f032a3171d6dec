#include "tessaline-convert/preview_png.h"

#include <memory>
#include <vips/vips8>

#include "tessaline-convert/vips_shared.h"

namespace tessaline::tools {

std::optional<std::vector<std::uint8_t>> png_file_bytes(const Image& image, int scale,
                                                        std::string& problem) {
  using vips::VImage;
  if (!vips_ready()) {
    problem = std::string("libvips cannot start: ") + first_line(vips_error_buffer());
    return std::nullopt;
  }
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
  } catch (const vips::VError& error) {
    problem = first_line(error.what());
    return std::nullopt;
  }
}

}  // namespace tessaline::tools
