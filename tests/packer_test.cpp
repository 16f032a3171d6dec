// The display loop's packing: every kind of input comes back byte for byte,
// also when unpacked in place in one buffer the way the VIC-20 does it
// (stream at the bottom, data `margin` bytes above it, both read and written
// from the top down), and repetitive code packs small.

#include "program/packer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessaline::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Unpacks in place: the stream at the bottom of one buffer, the data written
// from `margin` up, each stream byte read from the buffer as the unpacker
// finds it at that moment.  Gives the data, or nothing when a stream byte
// is read after the data has been written over it.
std::optional<Bytes> unpacked_in_place(const PackedBytes& packed, std::size_t data_size) {
  const std::size_t stream = packed.bytes.size();
  const std::size_t margin = static_cast<std::size_t>(packed.margin);
  Bytes memory(std::max(stream, margin + data_size), 0);
  std::vector<bool> written(memory.size(), false);
  std::copy(packed.bytes.begin(), packed.bytes.end(), memory.begin());
  std::size_t in = stream, out = margin + data_size;
  const auto read = [&]() -> std::optional<std::uint8_t> {
    if (in == 0) return std::nullopt;
    --in;
    if (written[in]) return std::nullopt;
    return memory[in];
  };
  for (;;) {
    const std::optional<std::uint8_t> token = read();
    if (!token) return std::nullopt;
    if (*token == PACKED_END) break;
    if (*token < PACKED_COPY) {
      for (int n = 0; n <= *token; ++n) {
        const std::optional<std::uint8_t> byte = read();
        if (!byte || out == margin) return std::nullopt;
        memory[--out] = *byte;
        written[out] = true;
      }
      continue;
    }
    const std::optional<std::uint8_t> low = read();
    if (!low) return std::nullopt;
    const std::size_t distance = static_cast<std::size_t>((*token & 3) << 8 | *low) + 1;
    for (int n = 0; n < (*token >> 2 & 0x1F) + 2; ++n) {
      if (out == margin || out + distance > margin + data_size) return std::nullopt;
      --out;
      memory[out] = memory[out + distance];
      written[out] = true;
    }
  }
  if (out != margin) return std::nullopt;
  return Bytes(memory.begin() + static_cast<std::ptrdiff_t>(margin),
               memory.begin() + static_cast<std::ptrdiff_t>(margin + data_size));
}

Bytes noise(std::size_t size, unsigned seed) {
  Bytes bytes(size);
  for (std::uint8_t& byte : bytes) {
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<std::uint8_t>(seed >> 16);
  }
  return bytes;
}

// Stores of a few registers into colour RAM, as the display loop has them.
Bytes store_run(std::size_t stores) {
  Bytes bytes;
  for (std::size_t n = 0; n < stores; ++n)
    bytes.insert(bytes.end(), {static_cast<std::uint8_t>(0x8C + n % 3),
                               static_cast<std::uint8_t>(n * 7 % 21), 0x94});
  return bytes;
}

struct Case {
  std::string name;
  Bytes data;
  std::size_t at_most;  // the stream's size may not pass this
};

std::vector<Case> cases() {
  std::vector<Case> list;
  list.push_back({"empty", {}, 1});
  list.push_back({"one byte", {0x42}, 3});
  list.push_back({"all the same byte", Bytes(5000, 0xEA), 5000 / 33 * 2 + 8});
  list.push_back({"incompressible", noise(3000, 7), 3000 + 3000 / 127 + 2});
  list.push_back({"127 and 128 literals", noise(255, 3), 255 + 4});
  // A block repeated exactly at the window's edge and one byte past it.
  for (const std::size_t distance : {std::size_t{1024}, std::size_t{1025}}) {
    Bytes data = noise(distance, 11);
    data.insert(data.end(), data.begin(), data.begin() + 200);
    list.push_back({"a repeat " + std::to_string(distance) + " bytes back", data,
                    distance == 1024 ? distance + distance / 127 + 2 + 7 * 2
                                     : distance + 200 + (distance + 200) / 127 + 2});
  }
  // A copy running into the data's end, and one overlapping itself.
  // (The unpacker meets the data's start last.)
  const Bytes forty = noise(40, 5);
  Bytes ends(forty.begin() + 7, forty.end());
  ends.insert(ends.end(), forty.begin(), forty.end());
  list.push_back({"a copy that ends the data", ends, 1 + 40 + 2 + 1});
  list.push_back({"an overlapping copy", {1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1}, 8});
  list.push_back({"colour-RAM stores", store_run(1200), 3600 / 4});
  return list;
}

TEST(Packer, RoundTripsAndUnpacksInPlace) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const PackedBytes packed = pack(c.data);
    ASSERT_FALSE(packed.bytes.empty());
    EXPECT_EQ(packed.bytes.front(), PACKED_END);
    EXPECT_LE(packed.bytes.size(), c.at_most);
    EXPECT_EQ(unpack(packed.bytes), c.data);
    EXPECT_EQ(unpacked_in_place(packed, c.data.size()), c.data);
    // One byte less of margin overwrites a byte the unpacker has not read.
    if (packed.margin > 0) {
      PackedBytes tight = packed;
      --tight.margin;
      EXPECT_NE(unpacked_in_place(tight, c.data.size()), c.data);
    }
  }
}

TEST(Packer, RefusesBrokenStreams) {
  const std::vector<Bytes> broken = {
      {},                                          // no end
      {0x11, 0x03},                                // a run of four with one byte
      {PACKED_END, 0x00, 0x80},                    // a copy before any data
      {PACKED_END, 0x02, 0x80, 0x41, 0x42, 0x01},  // from 3 bytes above two
  };
  for (const Bytes& stream : broken) EXPECT_FALSE(unpack(stream)) << stream.size();
}

}  // namespace
}  // namespace tessaline::testing
