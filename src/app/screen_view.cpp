/*
 * Turns the four raw screen files back into cell-line records and paints such records as a
 * picture. read_screen_files loads each file through read_limited, while screen_data_from_files
 * takes bytes already in memory; both hand them to decode, which checks the lengths and display
 * bits before it builds a record. A failure travels back as text in ScreenRead, with no screen
 * beside it. draw_screen works from the records alone, wherever they came from.
 */
#include "app/screen_view.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>

#include "image/stream.h"

namespace tessaline {
namespace {

// Same order as SCREEN_FILE_NAMES, since one index picks both the name and the expected size;
// reordering one list alone would make good files fail the length check.
constexpr std::array<std::size_t, 4> FILE_SIZES = {
    std::size_t{2} * CELL_LINES * CELLS_PER_LINE,  // bitmap.bin: two pixel rows per cell line
    std::size_t{CELL_LINES} * CELLS_PER_LINE,      // colour.bin
    CELL_LINES,                                    // 900e.bin
    CELL_LINES,                                    // 900f.bin
};

constexpr std::uint8_t NORMAL_DISPLAY_BIT = 8;

std::string size_problem(std::size_t size, std::size_t expected) {
  return "is " + std::to_string(size) + " bytes long, expected " + std::to_string(expected);
}

// Reads at most limit + 1 bytes of the file, enough to tell a file that is too
// long without reading all of it.  Gives the problem in words on failure.
std::optional<std::vector<std::uint8_t>> read_limited(const std::filesystem::path& path,
                                                      std::size_t limit, std::string& problem) {
  errno = 0;
  Stream stream(std::fopen(path.c_str(), "rb"));
  if (!stream) {
    problem = std::string("cannot open: ") + std::strerror(errno);
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes(limit + 1);
  // Cleared again so that a nonzero value after fread belongs to this read; C does not oblige
  // fread to set errno, hence the fallback text.
  errno = 0;
  const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), stream.get());
  if (std::ferror(stream.get())) {
    // A folder opens but cannot be read.
    problem = std::string("cannot read: ") + (errno ? std::strerror(errno) : "read error");
    return std::nullopt;
  }
  bytes.resize(got);
  return bytes;
}

ScreenRead decode(const std::array<std::vector<std::uint8_t>, 4>& files,
                  const std::array<std::string, 4>& labels) {
  // Lengths come first because the loops below index the vectors without bounds checks of their
  // own.
  for (std::size_t i = 0; i < files.size(); ++i)
    if (files[i].size() != FILE_SIZES[i])
      return {std::nullopt, labels[i] + ": " + size_problem(files[i].size(), FILE_SIZES[i])};
  // Bit 3 is tested in all 80 bytes before anything is decoded: 27 (binary 11011) passes, 19
  // (binary 10011) is refused.
  for (int n = 0; n < CELL_LINES; ++n)
    if (!(files[3][n] & NORMAL_DISPLAY_BIT))
      return {std::nullopt, labels[3] + ": byte " + std::to_string(n) +
                                " asks for reverse display (bit 3 clear), which is not drawn"};

  ScreenData screen;
  for (int n = 0; n < CELL_LINES; ++n) {
    CellLineRecord& record = screen.records[n];
    // Each cell line takes 42 bitmap bytes, its upper pixel row first: for n = 1, row0 starts at
    // offset 42 and row1 at 63.
    const std::uint8_t* row0 = files[0].data() + 2 * n * CELLS_PER_LINE;
    const std::uint8_t* row1 = row0 + CELLS_PER_LINE;
    const std::uint8_t* colour = files[1].data() + n * CELLS_PER_LINE;
    for (int x = 0; x < CELLS_PER_LINE; ++x) {
      record.bitmap_row0[x] = row0[x];
      record.bitmap_row1[x] = row1[x];
      record.colour_ram[x] = colour[x] & 15;  // colour RAM keeps only four bits
    }
    record.auxiliary = files[2][n] >> 4;
    // Undoes the packing of screen_file_bytes: 27 gives background 27 >> 4 = 1 and border 27 & 7 =
    // 3.
    record.background = files[3][n] >> 4;
    record.border = files[3][n] & 7;
  }
  return {screen, {}};
}

}  // namespace

ScreenRead screen_data_from_files(const std::array<std::vector<std::uint8_t>, 4>& files) {
  std::array<std::string, 4> labels;
  for (std::size_t i = 0; i < labels.size(); ++i) labels[i] = SCREEN_FILE_NAMES[i];
  return decode(files, labels);
}

ScreenRead read_screen_files(const std::filesystem::path& folder) {
  std::array<std::vector<std::uint8_t>, 4> files;
  std::array<std::string, 4> labels;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::filesystem::path path = folder / SCREEN_FILE_NAMES[i];
    labels[i] = path.string();
    std::string problem;
    std::optional<std::vector<std::uint8_t>> bytes = read_limited(path, FILE_SIZES[i], problem);
    if (!bytes) return {std::nullopt, labels[i] + ": " + problem};
    // read_limited stops one byte past the limit, so bytes->size() shows here that the file is too
    // long, but not by how much. A file that is too short passes on to decode, which sees its
    // exact length.
    if (bytes->size() > FILE_SIZES[i]) {
      // Name the real size when the file system can tell it.
      std::error_code error;
      const std::uintmax_t size = std::filesystem::file_size(path, error);
      const std::string actual =
          error ? "more than " + std::to_string(FILE_SIZES[i]) : std::to_string(size);
      return {std::nullopt, labels[i] + ": is " + actual + " bytes long, expected " +
                                std::to_string(FILE_SIZES[i])};
    }
    files[i] = std::move(*bytes);
  }
  return decode(files, labels);
}

Image draw_screen(const ScreenData& screen, const Palette& palette, bool swatches) {
  const std::uint32_t width = swatches ? SCREEN_WITH_SWATCHES_WIDTH : SCREEN_WIDTH;
  std::optional<Image> image = image_create(width, SCREEN_HEIGHT, PIXEL_RGB);
  if (!image) throw std::bad_alloc();
  for (std::uint32_t y = 0; y < SCREEN_HEIGHT; ++y) {
    // Two pixel rows share one record: y = 5 uses record 2 and, being odd, its bitmap_row1.
    const CellLineRecord& record = screen.records[y / 2];
    const auto& bitmap = y % 2 == 0 ? record.bitmap_row0 : record.bitmap_row1;
    std::uint8_t* row = image_row(*image, y);
    const auto paint = [&](std::uint32_t x, std::uint8_t colour) {
      const Rgb& rgb = palette[colour & 15];
      std::copy(rgb.begin(), rgb.end(), row + 3 * x);
    };
    for (int cell = 0; cell < CELLS_PER_LINE; ++cell) {
      const std::uint8_t byte = bitmap[cell];
      const std::uint8_t character = record.colour_ram[cell] & 7;
      const std::uint32_t left = 8 * static_cast<std::uint32_t>(cell);
      if (record.colour_ram[cell] & 8) {
        // Bit pair value -> colour: 00 background, 01 border, 10 character, 11 auxiliary.
        const std::array<std::uint8_t, 4> colours = {record.background, record.border, character,
                                                     record.auxiliary};
        for (std::uint32_t m = 0; m < 4; ++m) {
          // The pairs come out from the left: for byte 27 (binary 00011011) the shifts 6, 4, 2 and
          // 0 give 0, 1, 2 and 3, so each of the four colours fills two pixels in turn.
          const std::uint8_t colour = colours[(byte >> (6 - 2 * m)) & 3];
          paint(left + 2 * m, colour);
          paint(left + 2 * m + 1, colour);
        }
      } else {
        for (std::uint32_t j = 0; j < 8; ++j)
          paint(left + j, (byte >> (7 - j)) & 1 ? character : record.background);
      }
    }
    if (swatches) {
      // Bytes 504 to 527 of the row, the three channels of columns 168 to 175.
      std::fill(row + 3 * SCREEN_WIDTH, row + 3 * 176, std::uint8_t{0});
      for (std::uint32_t x = 176; x < 184; ++x) paint(x, record.background);
      for (std::uint32_t x = 184; x < 192; ++x) paint(x, record.border);
      for (std::uint32_t x = 192; x < 200; ++x) paint(x, record.auxiliary);
    }
  }
  return std::move(*image);
}

}  // namespace tessaline
