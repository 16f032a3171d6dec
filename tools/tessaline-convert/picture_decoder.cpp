#include "tessaline-convert/picture_decoder.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vips/vips8>

#include "common/address_sanitizer.h"
#include "tessaline-convert/picture_checks.h"

namespace tessaline::tools {
namespace {

using vips::VError;
using vips::VImage;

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

// How much larger than the screen a covering picture may be before its kept
// part is cut out ahead of the scaling.
constexpr double CROP_FIRST_FACTOR = 4;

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
    case Fit::crop: {
      // A picture far from the screen's shape (a strip) has the part that is
      // kept cut out first, so that it is not scaled whole; one near it is
      // scaled whole and then cut, as it always was.
      const double scale =
          std::max(double{SCREEN_WIDTH} / image.width(), double{SCREEN_HEIGHT} / image.height());
      const double covered = image.width() * scale * image.height() * scale;
      if (covered > CROP_FIRST_FACTOR * SCREEN_WIDTH * SCREEN_HEIGHT) {
        const int width =
            std::clamp(static_cast<int>(std::ceil(SCREEN_WIDTH / scale)), 1, image.width());
        const int height =
            std::clamp(static_cast<int>(std::ceil(SCREEN_HEIGHT / scale)), 1, image.height());
        image = image.extract_area((image.width() - width) / 2, (image.height() - height) / 2,
                                   width, height);
      }
      return image.thumbnail_image(SCREEN_WIDTH, VImage::option()
                                                     ->set("height", SCREEN_HEIGHT)
                                                     ->set("size", VIPS_SIZE_BOTH)
                                                     ->set("crop", VIPS_INTERESTING_CENTRE));
    }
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

std::string unreadable(const std::string& reason) {
  return std::string(error_text(Error::unreadable_picture)) + ": " + reason;
}

// Why a picture of this size is not decoded, or nothing.
std::optional<std::string> size_problem(std::uint64_t width, std::uint64_t height,
                                        const PictureLimits& limits) {
  const std::string size = std::to_string(width) + " x " + std::to_string(height);
  if (width > limits.side || height > limits.side)
    return size + " pixels: a side is longer than the limit of " + std::to_string(limits.side) +
           " pixels";
  if (width * height > limits.pixels)
    return size + " pixels is more than the limit of " + std::to_string(limits.pixels) +
           " pixels (--max-pixels)";
  return std::nullopt;
}

// The loaders that are run, by their abstract class: each covers its file,
// buffer and source forms.
constexpr std::array<const char*, 8> ALLOWED_LOADERS = {
    "VipsForeignLoadJpeg", "VipsForeignLoadPng", "VipsForeignLoadNsgif", "VipsForeignLoadWebp",
    "VipsForeignLoadTiff", "VipsForeignLoadPpm", "VipsForeignLoadHeif",  "VipsForeignLoadSvg",
};

// "matrix" for "VipsForeignLoadMatrixSource" (its nickname "matrixload_source").
std::string format_name(GType loader) {
  const auto* object_class = static_cast<VipsObjectClass*>(g_type_class_ref(loader));
  std::string name = object_class->nickname ? object_class->nickname : g_type_name(loader);
  g_type_class_unref(const_cast<VipsObjectClass*>(object_class));
  const std::size_t cut = name.find("load");
  return cut == std::string::npos || cut == 0 ? name : name.substr(0, cut);
}

bool is_blocked(GType loader) {
  auto* operation_class = static_cast<VipsOperationClass*>(g_type_class_ref(loader));
  const bool blocked = (operation_class->flags & VIPS_OPERATION_BLOCKED) != 0;
  g_type_class_unref(operation_class);
  return blocked;
}

// Address space the decoding process needs beside the picture's own limit:
// its code, libraries and stacks.
constexpr std::uint64_t PROCESS_MEMORY_MB = 512;

std::optional<std::uint64_t> number_of(const char* text) {
  if (!text || !*text) return std::nullopt;
  std::uint64_t value = 0;
  for (const char* c = text; *c; ++c) {
    if (*c < '0' || *c > '9' || value > (UINT64_MAX - 9) / 10) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(*c - '0');
  }
  return value;
}

// Reads all of the descriptor, or nothing when it holds more than limit bytes
// or cannot be read (the reason in problem).
std::optional<std::vector<std::uint8_t>> read_all(int fd, std::uint64_t limit,
                                                  std::string& problem) {
  std::vector<std::uint8_t> bytes;
  std::array<std::uint8_t, 1 << 16> chunk;
  for (;;) {
    const ssize_t got = read(fd, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      problem = std::string(error_text(Error::cannot_read)) + ": " + std::strerror(errno);
      return std::nullopt;
    }
    if (got == 0) return bytes;
    if (bytes.size() + static_cast<std::size_t>(got) > limit) {
      problem = "the file is larger than the memory limit of " + megabytes(limit >> 20) +
                " (--max-memory)";
      return std::nullopt;
    }
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
  }
}

}  // namespace

void restrict_loaders() {
  vips_block_untrusted_set(TRUE);
  vips_operation_block_set("VipsForeignLoad", TRUE);
  for (const char* loader : ALLOWED_LOADERS) vips_operation_block_set(loader, FALSE);
}

namespace {

// The picture in the bytes through its libvips loader, or an empty image with
// the problem in `problem` when no allowed loader takes it.
VImage load_image(std::span<const std::uint8_t> bytes, std::string& problem) {
  const vips::VSource source = vips::VSource::new_from_memory(bytes.data(), bytes.size());
  const char* loader = vips_foreign_find_load_source(source.get_source());
  if (!loader) {
    problem = unreadable(std::string("not ") + PICTURE_FORMATS);
    return {};
  }
  if (const GType type = g_type_from_name(loader); type != 0 && is_blocked(type)) {
    problem =
        unreadable("a " + format_name(type) + " file is not read (only " + PICTURE_FORMATS + ")");
    return {};
  }
  // Any warning of the loader (a damaged or cut-short file) fails the
  // picture instead of giving one with made-up parts.
  return VImage::new_from_source(source, "",
                                 VImage::option()
                                     ->set("access", VIPS_ACCESS_SEQUENTIAL)
                                     ->set("fail_on", VIPS_FAIL_ON_WARNING));
}

// A PAM picture's samples as an image of the same bands and depth; the
// samples must outlive it.
VImage pam_image(const PamPicture& pam) {
  const VImage image = VImage::new_from_memory(
      const_cast<std::uint8_t*>(pam.samples.data()), pam.samples.size(),
      static_cast<int>(pam.width), static_cast<int>(pam.height), static_cast<int>(pam.depth),
      pam.wide ? VIPS_FORMAT_USHORT : VIPS_FORMAT_UCHAR);
  const bool colour = pam.depth >= 3;
  const VipsInterpretation interpretation =
      pam.wide ? (colour ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_GREY16)
               : (colour ? VIPS_INTERPRETATION_sRGB : VIPS_INTERPRETATION_B_W);
  return image.copy(VImage::option()->set("interpretation", interpretation));
}

}  // namespace

LoadedPicture decode_picture(std::span<const std::uint8_t> bytes, const PictureInput& input) {
  LoadedPicture loaded;
  const PictureLimits& limits = input.limits;
  // The formats whose loaders would decode a huge or cut-short picture
  // without a word are measured here first.
  if (const std::optional<AnnouncedSize> size = announced_size(bytes)) {
    if (auto problem = size_problem(size->width, size->height, limits)) {
      loaded.problem = std::move(*problem);
      return loaded;
    }
  }
  if (std::optional<std::string> missing = missing_data(bytes)) {
    loaded.problem = unreadable(*missing);
    return loaded;
  }
  // libvips reads no PAM: its samples are made an image here, as the page does.
  std::optional<PamPicture> pam;
  if (is_pam(bytes)) {
    std::string problem;
    const std::optional<PamPicture> header = pam_header(bytes, problem);
    if (header)
      if (auto too_large = size_problem(header->width, header->height, limits)) {
        loaded.problem = std::move(*too_large);
        return loaded;
      }
    if (header) pam = pam_picture(bytes, problem);
    if (!pam) {
      loaded.problem = unreadable(problem);
      return loaded;
    }
  }
  // libvips keeps one error text for the whole process, and VError copies
  // all of it: each picture starts from a cleared text.
  vips_error_clear();
  try {
    const VImage image = pam ? pam_image(*pam) : load_image(bytes, loaded.problem);
    if (!loaded.problem.empty()) return loaded;
    const auto width = static_cast<std::uint64_t>(image.width());
    const auto height = static_cast<std::uint64_t>(image.height());
    if (auto problem = size_problem(width, height, limits)) {
      loaded.problem = std::move(*problem);
      return loaded;
    }
    const std::uint64_t frame = width * height * static_cast<std::uint64_t>(image.bands()) *
                                vips_format_sizeof(image.format());
    if (frame > limits.memory_mb << 20) {
      loaded.problem = "decoding needs about " + megabytes((frame >> 20) + 1) +
                       ", more than the memory limit of " + megabytes(limits.memory_mb) +
                       " (--max-memory)";
      return loaded;
    }
    // Decoding happens here, so a file that is broken inside fails here.
    const VImage picked = cropped(to_srgb(image, input), input, loaded.problem);
    if (!loaded.problem.empty()) return loaded;
    const VImage ready = fitted(picked, input);
    std::size_t size = 0;
    const std::unique_ptr<void, decltype(&g_free)> pixels(ready.write_to_memory(&size), g_free);
    Result<Image> picture = image_from_rgb({static_cast<const std::uint8_t*>(pixels.get()), size},
                                           static_cast<std::uint32_t>(ready.width()),
                                           static_cast<std::uint32_t>(ready.height()));
    if (!picture) {
      loaded.problem = error_text(picture.error);
      return loaded;
    }
    loaded.picture = std::move(*picture);
  } catch (const VError& error) {
    loaded.problem = unreadable(first_line(error.what()));
  }
  return loaded;
}

bool is_decoder_call(int argc, char** argv) {
  return argc == 9 && std::strcmp(argv[1], DECODER_MARK) == 0;
}

std::optional<int> decoder_main(int argc, char** argv) {
  if (!is_decoder_call(argc, argv)) return std::nullopt;
  PictureInput input;
  const std::string fit = argv[2];
  input.fit = fit == "pad" ? Fit::pad : fit == "stretch" ? Fit::stretch : Fit::crop;
  unsigned rgb[3] = {0, 0, 0};
  std::sscanf(argv[3], "%2x%2x%2x", &rgb[0], &rgb[1], &rgb[2]);
  for (std::size_t i = 0; i < 3; ++i) input.background[i] = static_cast<std::uint8_t>(rgb[i]);
  const auto pixels = number_of(argv[4]);
  const auto side = number_of(argv[5]);
  const auto memory = number_of(argv[6]);
  if (!pixels || !side || !memory || *side > UINT32_MAX) return 2;
  input.limits = {*pixels, static_cast<std::uint32_t>(*side), *memory, 0};
  if (std::strcmp(argv[8], "whole") != 0) {
    CropArea crop;
    if (std::sscanf(argv[8], "%d,%d,%d,%d", &crop.left, &crop.top, &crop.width, &crop.height) != 4)
      return 2;
    input.crop = crop;
  }

  // The whole process stays under the memory limit: what no check foresaw
  // fails here alone.  libvips' own threads are not needed, as pictures are
  // decoded side by side in processes of their own.
  if (!ADDRESS_SANITIZER) {
    const rlim_t limit = static_cast<rlim_t>(
        (std::min<std::uint64_t>(*memory, UINT64_MAX >> 21) + PROCESS_MEMORY_MB) << 20);
    rlimit current{};
    if (getrlimit(RLIMIT_AS, &current) == 0 &&
        (current.rlim_cur == RLIM_INFINITY || current.rlim_cur > limit)) {
      current.rlim_cur = limit;
      setrlimit(RLIMIT_AS, &current);
    }
  }
  vips_concurrency_set(1);
  vips_cache_set_max(0);
  restrict_loaders();

  std::string problem;
  const std::optional<std::vector<std::uint8_t>> bytes =
      read_all(STDIN_FILENO, *memory << 20, problem);
  if (!bytes) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    return 1;
  }
  try {
    const LoadedPicture loaded = decode_picture(*bytes, input);
    if (!loaded.problem.empty()) {
      std::fprintf(stderr, "%s\n", loaded.problem.c_str());
      return 1;
    }
    const std::vector<std::uint8_t>& out = loaded.picture.pixels;
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0)
      return 1;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "decoding needs more than the memory limit of %s (--max-memory)\n",
                 megabytes(*memory).c_str());
    return 1;
  }
  return 0;
}

}  // namespace tessaline::tools
