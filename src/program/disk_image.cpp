// A 1541 disk image (.d64) holding one program file: 35 tracks of 17 to 21
// sectors, the block availability map at track 18 sector 0, the directory
// at 18/1, the file's sectors chained track by track outwards from the
// directory track, ten sectors apart on a track as the 1541's own DOS
// places them so that a real drive reads them without waiting a turn.

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "error/no_throw.h"
#include "tessaline/program.h"

namespace tessaline {
namespace {

constexpr int TRACKS = 35;
constexpr int DIRECTORY_TRACK = 18;
constexpr int SECTOR_BYTES = 256;
constexpr int DATA_BYTES = SECTOR_BYTES - 2;  // after the link to the next sector
constexpr int INTERLEAVE = 10;
constexpr std::uint8_t PADDING = 0xA0;  // shifted space: the end of a name
constexpr std::uint8_t CLOSED_PRG = 0x82;

constexpr int sectors_on(int track) {
  return track <= 17 ? 21 : track <= 24 ? 19 : track <= 30 ? 18 : 17;
}

constexpr int first_sector_of(int track) {
  int sectors = 0;
  for (int t = 1; t < track; ++t) sectors += sectors_on(t);
  return sectors;
}
static_assert(first_sector_of(TRACKS + 1) == D64_SECTORS);

// A name as the directory holds it: upper case, at most 16 characters of
// letters, digits, spaces and a few signs, padded.
std::array<std::uint8_t, 16> disk_name(const std::string& name) {
  std::array<std::uint8_t, 16> out;
  out.fill(PADDING);
  std::size_t n = 0;
  for (const char c : name) {
    if (n == out.size()) break;
    const int upper = std::toupper(static_cast<unsigned char>(c));
    const bool plain = (upper >= 'A' && upper <= 'Z') || (upper >= '0' && upper <= '9') ||
                       upper == ' ' || upper == '-' || upper == '+' || upper == '.';
    out[n++] = static_cast<std::uint8_t>(plain ? upper : '-');
  }
  return out;
}

struct Disk {
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(D64_BYTES, 0);
  std::array<std::array<bool, 21>, TRACKS + 1> used{};

  std::uint8_t* sector(int track, int number) {
    return bytes.data() + (first_sector_of(track) + number) * SECTOR_BYTES;
  }
  // The first free sector at or after `from` on the track, or -1.
  int free_from(int track, int from) const {
    for (int k = 0; k < sectors_on(track); ++k) {
      const int s = (from + k) % sectors_on(track);
      if (!used[static_cast<std::size_t>(track)][static_cast<std::size_t>(s)]) return s;
    }
    return -1;
  }
};

Result<std::vector<std::uint8_t>> write_image(const std::vector<std::uint8_t>& program,
                                              const std::string& file_name,
                                              const std::string& disk_title) {
  Disk disk;
  disk.used[DIRECTORY_TRACK][0] = true;
  disk.used[DIRECTORY_TRACK][1] = true;
  // The data tracks, nearest the directory first.
  std::vector<int> order;
  for (int d = 1; d < TRACKS; ++d) {
    if (DIRECTORY_TRACK - d >= 1) order.push_back(DIRECTORY_TRACK - d);
    if (DIRECTORY_TRACK + d <= TRACKS) order.push_back(DIRECTORY_TRACK + d);
  }
  const int blocks =
      std::max<int>(1, static_cast<int>((program.size() + DATA_BYTES - 1) / DATA_BYTES));
  std::vector<std::pair<int, int>> chain;
  std::size_t at = 0;
  int next_sector = 0;
  for (int block = 0; block < blocks; ++block) {
    for (; at < order.size(); ++at) {
      const int s = disk.free_from(order[at], next_sector);
      if (s >= 0) {
        chain.emplace_back(order[at], s);
        disk.used[static_cast<std::size_t>(order[at])][static_cast<std::size_t>(s)] = true;
        next_sector = (s + INTERLEAVE) % sectors_on(order[at]);
        break;
      }
      next_sector = 0;
    }
    if (at == order.size()) return {{}, Error::out_of_memory};  // more than a disk holds
  }
  for (int block = 0; block < blocks; ++block) {
    std::uint8_t* sector = disk.sector(chain[static_cast<std::size_t>(block)].first,
                                       chain[static_cast<std::size_t>(block)].second);
    const std::size_t from = static_cast<std::size_t>(block) * DATA_BYTES;
    const std::size_t count = std::min<std::size_t>(DATA_BYTES, program.size() - from);
    std::copy_n(program.begin() + static_cast<std::ptrdiff_t>(from), count, sector + 2);
    if (block + 1 < blocks) {
      sector[0] = static_cast<std::uint8_t>(chain[static_cast<std::size_t>(block) + 1].first);
      sector[1] = static_cast<std::uint8_t>(chain[static_cast<std::size_t>(block) + 1].second);
    } else {
      sector[0] = 0;
      sector[1] = static_cast<std::uint8_t>(count + 1);  // the last byte used
    }
  }

  std::uint8_t* directory = disk.sector(DIRECTORY_TRACK, 1);
  directory[0] = 0;
  directory[1] = 0xFF;
  directory[2] = CLOSED_PRG;
  directory[3] = static_cast<std::uint8_t>(chain[0].first);
  directory[4] = static_cast<std::uint8_t>(chain[0].second);
  const std::array<std::uint8_t, 16> name = disk_name(file_name);
  std::copy(name.begin(), name.end(), directory + 5);
  directory[30] = static_cast<std::uint8_t>(blocks & 0xFF);
  directory[31] = static_cast<std::uint8_t>(blocks >> 8);

  std::uint8_t* bam = disk.sector(DIRECTORY_TRACK, 0);
  bam[0] = DIRECTORY_TRACK;
  bam[1] = 1;
  bam[2] = 'A';
  for (int track = 1; track <= TRACKS; ++track) {
    std::uint8_t* entry = bam + 4 * track;
    for (int s = 0; s < sectors_on(track); ++s) {
      if (disk.used[static_cast<std::size_t>(track)][static_cast<std::size_t>(s)]) continue;
      ++entry[0];
      entry[1 + s / 8] |= static_cast<std::uint8_t>(1 << (s % 8));
    }
  }
  const std::array<std::uint8_t, 16> title = disk_name(disk_title);
  std::copy(title.begin(), title.end(), bam + 0x90);
  std::fill(bam + 0xA0, bam + 0xAB, PADDING);
  bam[0xA2] = 'T';  // the disk's ID
  bam[0xA3] = 'L';
  bam[0xA5] = '2';  // the DOS type
  bam[0xA6] = 'A';
  return {std::move(disk.bytes)};
}

}  // namespace

Result<std::vector<std::uint8_t>> disk_image(const std::vector<std::uint8_t>& program,
                                             const std::string& file_name,
                                             const std::string& disk_title) {
  return without_throwing([&] { return write_image(program, file_name, disk_title); });
}

}  // namespace tessaline
