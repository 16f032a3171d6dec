// Checks made on a picture file's bytes before any decoder sees them, for the
// formats whose libvips loaders take a picture whose data stops early as a
// whole one: netpbm (PBM, PGM, PPM, PFM, plain or raw) and GIF.  Each gives
// the reason in words, or nothing when the file holds all the data its header
// announces (other formats: always nothing; their loaders say so themselves).

#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tessaline::tools {

// The size a netpbm or GIF header announces (for GIF: its first frame), or
// nothing for another format or a header that does not parse.
struct AnnouncedSize {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
};
std::optional<AnnouncedSize> announced_size(std::span<const std::uint8_t> bytes);

// Why the file's data is shorter than its header announces.
std::optional<std::string> missing_data(std::span<const std::uint8_t> bytes);

// A PAM (P7) file, which libvips has no loader for, read as the page reads
// it: grey or RGB, with or without alpha, 8 or 16 bits a sample.  `samples`
// is the pixel data in the file's order, 16-bit samples in the machine's
// byte order.
struct PamPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t depth = 0;  // bands: 1 grey, 2 grey and alpha, 3 RGB, 4 RGB and alpha
  bool wide = false;        // 16-bit samples (maximum value 65535), else 8-bit (255)
  std::vector<std::uint8_t> samples;
};

// Whether the bytes start as a PAM file does.
bool is_pam(std::span<const std::uint8_t> bytes);

// The PAM picture's header: its size, or why it is not read.  The samples
// are left empty, so that a size limit can be checked before they are read.
std::optional<PamPicture> pam_header(std::span<const std::uint8_t> bytes, std::string& problem);

// The whole PAM picture, or nothing with the reason.
std::optional<PamPicture> pam_picture(std::span<const std::uint8_t> bytes, std::string& problem);

}  // namespace tessaline::tools
