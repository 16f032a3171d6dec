// The VIC-20 screen the converter builds, and its four raw files.
//
// One CellLineRecord per cell line n (pixel rows 2n and 2n + 1), 66 bytes:
//   0..20   bitmap_row0  cell x's 8 pixels in row 2n, leftmost pixel in bit 7
//   21..41  bitmap_row1  the same for row 2n + 1
//   42..62  colour_ram   cell x's colour-RAM value: bits 0-2 the character
//                        colour, bit 3 multicolour
//   63      background   64 border (0-7)   65 auxiliary
//
// Files, written in this order, raw bytes with no header:
//   "bitmap.bin"  3360 bytes: pixel row r (0..159), cell x at offset 21r + x
//   "colour.bin"  1680 bytes: cell line n, cell x at offset 21n + x
//   "900e.bin"      80 bytes: auxiliary * 16 (volume bits left 0)
//   "900f.bin"      80 bytes: background * 16 + 8 (normal, not reversed)
//                             + border

#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tessaline {

inline constexpr int CELLS_PER_LINE = 21;
inline constexpr int CELL_LINES = 80;

struct CellLineRecord {
  std::array<std::uint8_t, CELLS_PER_LINE> bitmap_row0;
  std::array<std::uint8_t, CELLS_PER_LINE> bitmap_row1;
  std::array<std::uint8_t, CELLS_PER_LINE> colour_ram;
  std::uint8_t background;
  std::uint8_t border;
  std::uint8_t auxiliary;
};
static_assert(sizeof(CellLineRecord) == 66);

struct ScreenData {
  std::array<CellLineRecord, CELL_LINES> records{};
};

inline constexpr const char* SCREEN_FILE_NAMES[4] = {"bitmap.bin", "colour.bin", "900e.bin",
                                                     "900f.bin"};

// The contents of the four files, in the order of SCREEN_FILE_NAMES.
std::array<std::vector<std::uint8_t>, 4> screen_file_bytes(const ScreenData& screen);

// Writes the four files into folder (the current folder when empty), one after
// the other.  The first that cannot be written completely stops the writing:
// it and the later ones keep what they held before.
bool write_screen_files(const ScreenData& screen, const std::string& folder = "");

}  // namespace tessaline
