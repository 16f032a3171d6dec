#include "program/packer.h"

#include <algorithm>
#include <limits>

namespace tessaline {
namespace {

// Packing works on the data and the stream in the order the unpacker meets
// them, top down: `reversed` is the data from its last byte, and the tokens
// are written first to last, then turned round to lie in memory.
struct Copy {
  int length = 0;
  int distance = 0;
};

// Each position's longest copy (at most PACKED_COPY_LONGEST) that reproduces
// `reversed` from there out of the window before it; the nearest of equals.
// Only a copy of two bytes or more is taken, so only the earlier positions
// that start with the same two bytes are tried: `earlier` links each
// position to the one before it with the same pair, nearest first.
std::vector<Copy> longest_copies(const std::vector<std::uint8_t>& reversed) {
  const int size = static_cast<int>(reversed.size());
  std::vector<Copy> copies(reversed.size());
  std::vector<int> last(1 << 16, -1);  // by pair: its latest position so far
  std::vector<int> earlier(reversed.size(), -1);
  const auto byte = [&](int n) { return reversed[static_cast<std::size_t>(n)]; };
  for (int at = 0; at + PACKED_COPY_SHORTEST <= size; ++at) {
    const int reach = std::min(PACKED_COPY_LONGEST, size - at);
    const int pair = byte(at) << 8 | byte(at + 1);
    Copy best;
    for (int from = last[static_cast<std::size_t>(pair)]; from >= 0 && at - from <= PACKED_WINDOW;
         from = earlier[static_cast<std::size_t>(from)]) {
      int length = PACKED_COPY_SHORTEST;
      while (length < reach && byte(from + length) == byte(at + length)) ++length;
      if (length > best.length) best = {length, at - from};
      if (length == reach) break;
    }
    copies[static_cast<std::size_t>(at)] = best;
    earlier[static_cast<std::size_t>(at)] = last[static_cast<std::size_t>(pair)];
    last[static_cast<std::size_t>(pair)] = at;
  }
  return copies;
}

// How far above the stream the data must start: each byte written must
// land above every stream byte not yet read.
int in_place_margin(const std::vector<std::uint8_t>& tokens, int data_size) {
  const int stream = static_cast<int>(tokens.size());
  int margin = 0, read = 0, written = 0;
  const auto write = [&] {
    // Byte `written` of the reversed data lands at data_size - 1 - written
    // above the data's start; the lowest unread stream byte counts down
    // from stream - 1 - read.
    margin = std::max(margin, stream - read - data_size + written + 1);
    ++written;
  };
  while (read < stream) {
    const std::uint8_t token = tokens[static_cast<std::size_t>(read++)];
    if (token == PACKED_END) break;
    if (token < PACKED_COPY) {
      for (int n = 0; n <= token; ++n) {
        ++read;
        write();
      }
    } else {
      ++read;
      for (int n = 0; n < (token >> 2 & 0x1F) + PACKED_COPY_SHORTEST; ++n) write();
    }
  }
  return margin;
}

}  // namespace

PackedBytes pack(const std::vector<std::uint8_t>& data) {
  const std::vector<std::uint8_t> reversed(data.rbegin(), data.rend());
  const int size = static_cast<int>(reversed.size());
  // cost[n]: the fewest stream bytes for reversed[n..]; step[n]: the first
  // token's length in data bytes, negative for a copy.
  constexpr int NONE = std::numeric_limits<int>::max() / 2;
  std::vector<int> cost(static_cast<std::size_t>(size) + 1, NONE);
  std::vector<int> step(static_cast<std::size_t>(size) + 1, 0);
  const std::vector<Copy> copies = longest_copies(reversed);
  cost[static_cast<std::size_t>(size)] = 0;
  for (int at = size - 1; at >= 0; --at) {
    const auto index = static_cast<std::size_t>(at);
    for (int run = 1; run <= std::min(PACKED_RUN_LONGEST, size - at); ++run) {
      const int total = 1 + run + cost[index + static_cast<std::size_t>(run)];
      if (total < cost[index]) {
        cost[index] = total;
        step[index] = run;
      }
    }
    for (int length = PACKED_COPY_SHORTEST; length <= copies[index].length; ++length) {
      const int total = 2 + cost[index + static_cast<std::size_t>(length)];
      if (total < cost[index]) {
        cost[index] = total;
        step[index] = -length;
      }
    }
  }
  std::vector<std::uint8_t> tokens;
  for (int at = 0; at < size;) {
    const auto index = static_cast<std::size_t>(at);
    if (step[index] > 0) {
      tokens.push_back(static_cast<std::uint8_t>(step[index] - 1));
      tokens.insert(tokens.end(), reversed.begin() + at, reversed.begin() + at + step[index]);
      at += step[index];
    } else {
      const int length = -step[index];
      const int distance = copies[index].distance - 1;
      tokens.push_back(static_cast<std::uint8_t>(
          PACKED_COPY | (length - PACKED_COPY_SHORTEST) << 2 | distance >> 8));
      tokens.push_back(static_cast<std::uint8_t>(distance & 0xFF));
      at += length;
    }
  }
  tokens.push_back(PACKED_END);
  PackedBytes packed;
  packed.margin = in_place_margin(tokens, size);
  packed.bytes.assign(tokens.rbegin(), tokens.rend());
  return packed;
}

std::optional<int> last_copy_source(const std::vector<std::uint8_t>& packed) {
  const std::optional<std::vector<std::uint8_t>> data = unpack(packed);
  if (!data) return std::nullopt;
  const int size = static_cast<int>(data->size());
  std::optional<int> source;
  int written = 0;
  for (std::size_t left = packed.size(); left > 0;) {
    const std::uint8_t token = packed[--left];
    if (token == PACKED_END) break;
    if (token < PACKED_COPY) {
      left -= static_cast<std::size_t>(token) + 1;
      written += token + 1;
      continue;
    }
    const int distance = ((token & 3) << 8 | packed[--left]) + 1;
    written += (token >> 2 & 0x1F) + PACKED_COPY_SHORTEST;
    // The last byte written is byte size - written; it came from `distance` above.
    source = size - written + distance;
  }
  return source;
}

std::optional<std::vector<std::uint8_t>> unpack(const std::vector<std::uint8_t>& packed) {
  std::vector<std::uint8_t> reversed;
  std::size_t left = packed.size();  // the stream bytes not yet read, from the top
  const auto next = [&]() -> std::optional<std::uint8_t> {
    if (left == 0) return std::nullopt;
    return packed[--left];
  };
  for (;;) {
    const std::optional<std::uint8_t> token = next();
    if (!token) return std::nullopt;
    if (*token == PACKED_END) break;
    if (*token < PACKED_COPY) {
      for (int n = 0; n <= *token; ++n) {
        const std::optional<std::uint8_t> byte = next();
        if (!byte) return std::nullopt;
        reversed.push_back(*byte);
      }
      continue;
    }
    const std::optional<std::uint8_t> low = next();
    if (!low) return std::nullopt;
    const std::size_t distance = static_cast<std::size_t>((*token & 3) << 8 | *low) + 1;
    if (distance > reversed.size()) return std::nullopt;
    for (int n = 0; n < (*token >> 2 & 0x1F) + PACKED_COPY_SHORTEST; ++n)
      reversed.push_back(reversed[reversed.size() - distance]);
  }
  return std::vector<std::uint8_t>(reversed.rbegin(), reversed.rend());
}

}  // namespace tessaline
