// An LZ77 packing that the VIC-20 unpacks in place, from the top of memory
// down: the file carries the display loop packed, and a small routine
// writes it out once, over the packed bytes, before the screen is touched.
//
// The stream is read from its last byte down to its first, one token at a
// time, and the data comes out from its last byte down to its first:
//   $00-$7E  a run of 1-127 bytes that follow (going down), as they are
//   $7F      the end
//   $80-$FF  1LLLLLhh, then a byte ll: copy L + 2 bytes (2-33) from
//            hhll + 1 bytes above (1-1024), one byte at a time, so that a
//            copy may overlap what it writes.
// Unpacked in place, the data's first byte goes `margin` bytes above the
// stream's first byte: far enough that no byte is written before the
// stream byte it covers has been read.

#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace tessaline {

inline constexpr int PACKED_RUN_LONGEST = 127;
inline constexpr std::uint8_t PACKED_END = 0x7F;
inline constexpr std::uint8_t PACKED_COPY = 0x80;
inline constexpr int PACKED_COPY_SHORTEST = 2;
inline constexpr int PACKED_COPY_LONGEST = 33;
inline constexpr int PACKED_WINDOW = 1024;

struct PackedBytes {
  std::vector<std::uint8_t> bytes;  // as they lie in memory, lowest address first
  int margin = 0;                   // the unpacked data's start above the stream's
};

// The shortest stream for `data` in this format (an optimal parse).
PackedBytes pack(const std::vector<std::uint8_t>& data);

// Where the last copy read its last byte, counted from the data's start:
// the unpacker's copy pointer as it ends; nothing for a stream without one.
std::optional<int> last_copy_source(const std::vector<std::uint8_t>& packed);

// The data back; nothing for a stream that reads or copies from outside
// itself or has no end.
std::optional<std::vector<std::uint8_t>> unpack(const std::vector<std::uint8_t>& packed);

}  // namespace tessaline
