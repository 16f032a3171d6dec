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

}  // namespace tessaline::tools
