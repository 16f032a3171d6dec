#include "tessaline-convert/picture_checks.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <map>
#include <sstream>
#include <string_view>

namespace tessaline::tools {
namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::uint64_t SATURATED = std::numeric_limits<std::uint64_t>::max();

std::uint64_t times(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > SATURATED / a) return SATURATED;
  return a * b;
}

bool is_space(std::uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// --- netpbm ------------------------------------------------------------------

struct Netpbm {
  char kind = 0;  // the digit or letter after 'P'
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint64_t maximum = 1;
  std::size_t data = 0;  // where the pixel data starts
};

// Skips white space and comments from pos.
std::size_t skip_space(Bytes bytes, std::size_t pos) {
  while (pos < bytes.size()) {
    if (bytes[pos] == '#') {
      while (pos < bytes.size() && bytes[pos] != '\n' && bytes[pos] != '\r') ++pos;
    } else if (is_space(bytes[pos])) {
      ++pos;
    } else {
      break;
    }
  }
  return pos;
}

// A decimal number at pos (after white space), saturating; moves pos past it.
std::optional<std::uint64_t> header_number(Bytes bytes, std::size_t& pos) {
  pos = skip_space(bytes, pos);
  const std::size_t start = pos;
  std::uint64_t value = 0;
  while (pos < bytes.size() && bytes[pos] >= '0' && bytes[pos] <= '9') {
    value = times(value, 10);
    value = value > SATURATED - 9 ? SATURATED : value + (bytes[pos] - '0');
    ++pos;
  }
  if (pos == start) return std::nullopt;
  return value;
}

std::optional<Netpbm> netpbm_header(Bytes bytes) {
  if (bytes.size() < 2 || bytes[0] != 'P' || !std::strchr("123456Ff", bytes[1]) || bytes[1] == 0)
    return std::nullopt;
  Netpbm header;
  header.kind = static_cast<char>(bytes[1]);
  std::size_t pos = 2;
  const auto width = header_number(bytes, pos);
  const auto height = header_number(bytes, pos);
  if (!width || !height) return std::nullopt;
  header.width = *width;
  header.height = *height;
  if (header.kind == 'F' || header.kind == 'f') {
    // The scale: a decimal fraction, its sign the byte order.
    pos = skip_space(bytes, pos);
    const std::size_t start = pos;
    while (pos < bytes.size() && !is_space(bytes[pos])) ++pos;
    if (pos == start) return std::nullopt;
  } else if (header.kind != '1' && header.kind != '4') {
    const auto maximum = header_number(bytes, pos);
    if (!maximum || *maximum == 0) return std::nullopt;
    header.maximum = *maximum;
  }
  // One white-space byte ends the header; plain formats may have more.
  if (pos < bytes.size()) ++pos;
  header.data = pos;
  return header;
}

std::optional<std::string> netpbm_missing(Bytes bytes, const Netpbm& header) {
  const std::uint64_t pixels = times(header.width, header.height);
  const bool rgb = header.kind == '3' || header.kind == '6' || header.kind == 'F';
  const std::uint64_t samples = times(pixels, rgb ? 3 : 1);
  const Bytes data = bytes.subspan(header.data);
  if (header.kind >= '1' && header.kind <= '3') {
    // Plain: samples are numbers in text (for PBM, single digits that need
    // no space between them).
    std::uint64_t found = 0;
    std::size_t pos = 0;
    while (found < samples) {
      pos = skip_space(data, pos);
      if (pos == data.size()) break;
      if (data[pos] < '0' || data[pos] > '9')
        return "the netpbm picture's pixel data holds a character that is no number";
      ++found;
      if (header.kind == '1') {
        ++pos;
      } else {
        while (pos < data.size() && data[pos] >= '0' && data[pos] <= '9') ++pos;
      }
    }
    if (found < samples)
      return "the netpbm picture's pixel data ends after " + std::to_string(found) + " of " +
             std::to_string(samples) + " samples";
    return std::nullopt;
  }
  std::uint64_t needed = 0;
  if (header.kind == '4')
    needed = times(header.width / 8 + (header.width % 8 != 0), header.height);
  else if (header.kind == 'F' || header.kind == 'f')
    needed = times(samples, 4);
  else
    needed = times(samples, header.maximum > 255 ? 2 : 1);
  if (data.size() < needed)
    return "the netpbm picture's pixel data ends after " + std::to_string(data.size()) + " of " +
           std::to_string(needed) + " bytes";
  return std::nullopt;
}

// --- GIF ---------------------------------------------------------------------

struct GifFrame {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::size_t code_size_at = 0;  // the LZW minimum code size byte
};

std::uint16_t little_endian(Bytes bytes, std::size_t pos) {
  return static_cast<std::uint16_t>(bytes[pos] | bytes[pos + 1] << 8);
}

bool is_gif(Bytes bytes) {
  return bytes.size() >= 6 && (std::memcmp(bytes.data(), "GIF87a", 6) == 0 ||
                               std::memcmp(bytes.data(), "GIF89a", 6) == 0);
}

// Skips a chain of sub-blocks from pos; false when the file ends inside it.
bool skip_sub_blocks(Bytes bytes, std::size_t& pos) {
  while (pos < bytes.size()) {
    const std::size_t length = bytes[pos++];
    if (length == 0) return true;
    pos += length;
  }
  return false;
}

// The first frame, or nothing with the reason in `problem` (empty when the
// file is no GIF).
std::optional<GifFrame> first_gif_frame(Bytes bytes, std::string& problem) {
  if (!is_gif(bytes)) return std::nullopt;
  const std::string cut = "the GIF file ends before its first frame's picture data";
  if (bytes.size() < 13) {
    problem = cut;
    return std::nullopt;
  }
  std::size_t pos = 13;
  if (bytes[10] & 0x80) pos += 3u << ((bytes[10] & 7) + 1);
  while (pos < bytes.size()) {
    const std::uint8_t block = bytes[pos++];
    if (block == 0x21) {  // an extension: its label, then sub-blocks
      ++pos;
      if (!skip_sub_blocks(bytes, pos)) break;
    } else if (block == 0x2C) {
      if (pos + 9 >= bytes.size()) break;
      GifFrame frame;
      frame.width = little_endian(bytes, pos + 4);
      frame.height = little_endian(bytes, pos + 6);
      const std::uint8_t flags = bytes[pos + 8];
      pos += 9;
      if (flags & 0x80) pos += 3u << ((flags & 7) + 1);
      if (pos >= bytes.size()) break;
      frame.code_size_at = pos;
      return frame;
    } else {
      problem = block == 0x3B ? "the GIF file has no frame" : "the GIF file's blocks are damaged";
      return std::nullopt;
    }
  }
  problem = cut;
  return std::nullopt;
}

// Counts the pixels the frame's LZW codes give, up to `wanted`: the length of
// each code's string is all that matters, so the strings are not built.
std::optional<std::string> gif_missing(Bytes bytes, const GifFrame& frame) {
  const std::uint64_t wanted = times(frame.width, frame.height);
  const int minimum = bytes[frame.code_size_at];
  if (minimum < 1 || minimum > 11) return "the GIF's picture data is damaged";
  const int clear = 1 << minimum;
  const int end = clear + 1;
  std::array<std::uint32_t, 4096> lengths{};
  int next = end + 1;
  int width = minimum + 1;
  int previous = -1;
  std::uint64_t pixels = 0;
  std::uint32_t bits = 0;
  int held = 0;
  std::size_t pos = frame.code_size_at + 1;
  std::size_t block_left = 0;
  bool ended = false;  // the end code, or the block chain's terminator
  while (pixels < wanted && !ended) {
    while (held < width) {
      if (block_left == 0) {
        if (pos >= bytes.size()) break;
        block_left = bytes[pos++];
        if (block_left == 0) {
          ended = true;
          break;
        }
      }
      if (pos >= bytes.size()) break;
      bits |= std::uint32_t{bytes[pos++]} << held;
      held += 8;
      --block_left;
    }
    if (held < width) break;
    const int code = static_cast<int>(bits & ((1u << width) - 1));
    bits >>= width;
    held -= width;
    if (code == clear) {
      next = end + 1;
      width = minimum + 1;
      previous = -1;
      continue;
    }
    if (code == end) break;
    std::uint32_t length = 0;
    if (code < clear) {
      length = 1;
    } else if (code < next && previous >= 0) {
      length = lengths[static_cast<std::size_t>(code)];
    } else if (code == next && previous >= 0) {
      length = (previous < clear ? 1 : lengths[static_cast<std::size_t>(previous)]) + 1;
    } else {
      return "the GIF's picture data is damaged";
    }
    pixels += length;
    if (previous >= 0 && next < 4096) {
      lengths[static_cast<std::size_t>(next)] =
          (previous < clear ? 1 : lengths[static_cast<std::size_t>(previous)]) + 1;
      ++next;
      if (next == 1 << width && width < 12) ++width;
    }
    previous = code;
  }
  if (pixels < wanted)
    return "the GIF's picture data ends after " + std::to_string(pixels) + " of " +
           std::to_string(wanted) + " pixels";
  return std::nullopt;
}

}  // namespace

std::optional<AnnouncedSize> announced_size(std::span<const std::uint8_t> bytes) {
  if (const std::optional<Netpbm> header = netpbm_header(bytes))
    return AnnouncedSize{header->width, header->height};
  std::string problem;
  if (const std::optional<GifFrame> frame = first_gif_frame(bytes, problem))
    return AnnouncedSize{frame->width, frame->height};
  return std::nullopt;
}

std::optional<std::string> missing_data(std::span<const std::uint8_t> bytes) {
  if (const std::optional<Netpbm> header = netpbm_header(bytes))
    return netpbm_missing(bytes, *header);
  std::string problem;
  const std::optional<GifFrame> frame = first_gif_frame(bytes, problem);
  if (!frame) return problem.empty() ? std::nullopt : std::optional<std::string>(problem);
  return gif_missing(bytes, *frame);
}

namespace {

constexpr std::string_view PAM_END = "ENDHDR\n";
// The header is looked for in the file's first bytes alone.
constexpr std::size_t PAM_HEADER_LONGEST = 1024;

struct PamKind {
  std::string_view tuple_type;
  std::uint32_t depth;
};
constexpr std::array<PamKind, 4> PAM_KINDS = {{
    {"GRAYSCALE", 1},
    {"GRAYSCALE_ALPHA", 2},
    {"RGB", 3},
    {"RGB_ALPHA", 4},
}};

// A decimal field's value, when it is one and not larger than `most`.
std::optional<std::uint64_t> pam_number(const std::string& text, std::uint64_t most) {
  if (text.empty() || text.size() > 12) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value > most) return std::nullopt;
  return value;
}

}  // namespace

bool is_pam(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 3 && bytes[0] == 'P' && bytes[1] == '7' && bytes[2] == '\n';
}

std::optional<PamPicture> pam_header(std::span<const std::uint8_t> bytes, std::string& problem) {
  const std::string text(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                            bytes.size(), PAM_HEADER_LONGEST)));
  const std::size_t end = text.find(PAM_END);
  if (!is_pam(bytes) || end == std::string::npos) {
    problem = "the PAM file's header has no end (ENDHDR)";
    return std::nullopt;
  }
  std::map<std::string, std::string> fields;
  std::size_t start = 3;
  while (start < end) {
    const std::size_t stop = text.find('\n', start);
    std::istringstream line(text.substr(start, stop - start));
    std::string key;
    std::string value;
    line >> key >> value;
    if (!key.empty() && key[0] != '#') fields[key] = value;
    start = stop + 1;
  }
  const auto width = pam_number(fields["WIDTH"], UINT32_MAX);
  const auto height = pam_number(fields["HEIGHT"], UINT32_MAX);
  const auto depth = pam_number(fields["DEPTH"], 4);
  const auto maximum = pam_number(fields["MAXVAL"], 65535);
  const auto kind = std::find_if(PAM_KINDS.begin(), PAM_KINDS.end(), [&](const PamKind& k) {
    return k.tuple_type == fields["TUPLTYPE"];
  });
  if (kind == PAM_KINDS.end() || !depth || kind->depth != *depth || !width || !height ||
      *width == 0 || *height == 0 || !maximum || (*maximum != 255 && *maximum != 65535)) {
    const std::string type = fields["TUPLTYPE"].empty() ? "no tuple type" : fields["TUPLTYPE"];
    problem = "a PAM file of this kind (" + type + ", maximum value " + fields["MAXVAL"] +
              ") is not read here";
    return std::nullopt;
  }
  PamPicture picture;
  picture.width = static_cast<std::uint32_t>(*width);
  picture.height = static_cast<std::uint32_t>(*height);
  picture.depth = kind->depth;
  picture.wide = *maximum == 65535;
  return picture;
}

std::optional<PamPicture> pam_picture(std::span<const std::uint8_t> bytes, std::string& problem) {
  std::optional<PamPicture> picture = pam_header(bytes, problem);
  if (!picture) return std::nullopt;
  const std::size_t start = std::string_view(reinterpret_cast<const char*>(bytes.data()),
                                             std::min(bytes.size(), PAM_HEADER_LONGEST))
                                .find(PAM_END) +
                            PAM_END.size();
  // The sizes are at most 2^32 each, so their product fits in 128 bits only:
  // checked one step at a time.
  const std::uint64_t sample = picture->wide ? 2 : 1;
  const std::uint64_t row = std::uint64_t{picture->width} * picture->depth * sample;
  const std::uint64_t available = bytes.size() - start;
  if (row == 0 || picture->height > available / row) {
    problem = "the PAM file is shorter than its header announces";
    return std::nullopt;
  }
  const std::size_t size = static_cast<std::size_t>(row * picture->height);
  picture->samples.assign(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                          bytes.begin() + static_cast<std::ptrdiff_t>(start + size));
  if (picture->wide)  // big-endian in the file
    for (std::size_t i = 0; i + 1 < size; i += 2) {
      const std::uint8_t high = picture->samples[i];
      const std::uint8_t low = picture->samples[i + 1];
      const std::uint16_t value = static_cast<std::uint16_t>(high << 8 | low);
      std::memcpy(&picture->samples[i], &value, 2);
    }
  return picture;
}

}  // namespace tessaline::tools
