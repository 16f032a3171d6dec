// The VIC-20 screen the converter builds, its four raw files, and the picture
// the VIC-20 shows for it.
//
// The screen is 21 character cells across and 80 cell lines down; a cell is
// 8 pixels wide and 2 pixel rows high, so the picture is 168 x 160.  Cell line
// n covers pixel rows 2n and 2n + 1 and has its own three register colours.
//
// One CellLineRecord per cell line, 66 bytes:
//   0..20   bitmap_row0  cell x's 8 pixels in row 2n, leftmost pixel in bit 7
//   21..41  bitmap_row1  the same for row 2n + 1
//   42..62  colour_ram   cell x's colour-RAM value: bits 0-2 the character
//                        colour, bit 3 multicolour
//   63      background (0-15)   64 border (0-7)   65 auxiliary (0-15)
//
// A hires cell (colour RAM bit 3 clear) shows bit 1 in the character colour and
// bit 0 in the background.  A multicolour cell shows each bit pair, bits 7-6
// leftmost, as one double-wide pixel:
//   00 background   01 border   10 character colour   11 auxiliary
//
// Files, in this order, raw bytes with no header:
//   "bitmap.bin"  3360 bytes: pixel row r (0..159), cell x at offset 21r + x
//   "colour.bin"  1680 bytes: cell line n, cell x at offset 21n + x
//   "900e.bin"      80 bytes: register $900E, auxiliary * 16 (volume bits 0)
//   "900f.bin"      80 bytes: register $900F, background * 16 + 8 (bit 3 set:
//                             normal display, not reversed) + border
// Reading them back keeps the four bits colour RAM has, and refuses a $900F
// byte that asks for reverse display, which the converter never writes.

#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tessaline/error.h"
#include "tessaline/image.h"
#include "tessaline/palette.h"

namespace tessaline {

inline constexpr int CELLS_PER_LINE = 21;
inline constexpr int CELL_LINES = 80;

// The picture the screen shows, and the preview: the picture, eight black
// columns, and eight columns each of every cell line's background, border and
// auxiliary colour.
inline constexpr int SCREEN_WIDTH = 168;
inline constexpr int SCREEN_HEIGHT = 160;
inline constexpr int PREVIEW_WIDTH = 200;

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

inline constexpr std::array<const char*, 4> SCREEN_FILE_NAMES = {"bitmap.bin", "colour.bin",
                                                                 "900e.bin", "900f.bin"};
inline constexpr std::array<std::size_t, 4> SCREEN_FILE_LENGTHS = {
    std::size_t{2} * CELL_LINES * CELLS_PER_LINE, std::size_t{CELL_LINES} * CELLS_PER_LINE,
    CELL_LINES, CELL_LINES};

// The contents of the four files, in the order of SCREEN_FILE_NAMES.
using ScreenFiles = std::array<std::vector<std::uint8_t>, 4>;

// Whether the registers and colour RAM can hold every record's colours:
// Error::colour_out_of_range for a border above 7, or a background, auxiliary
// colour or colour-RAM value above 15.  screen_file_bytes, draw_screen and
// make_vic_program take exactly the screens this takes.
Error check_screen(const ScreenData& screen);

// The four files' bytes, or the error of check_screen.
Result<ScreenFiles> screen_file_bytes(const ScreenData& screen);

// Writes the four files into folder (the current folder when empty), one after
// the other.  The first that cannot be written completely stops the writing:
// it and the later ones keep what they held before.
Error write_screen_files(const ScreenData& screen, const std::string& folder = "");

// Reading screen data gives the screen, or what is wrong with the files in
// the result's detail: which file (0..3, in the order of SCREEN_FILE_NAMES),
// for a file of the wrong length its length (or, when the system cannot tell
// it, the length it is more than), for reverse display the byte that asks for
// it, and for a file that cannot be opened or read the system's reason.

// Decodes the four files' contents.
Result<ScreenData> screen_data_from_files(const ScreenFiles& files);

// Reads the four files from folder and decodes them.
Result<ScreenData> read_screen_files(const std::filesystem::path& folder);

// A read's failure in one line, "<file>: <what is wrong>", the file named by
// its path in `folder` (by default its bare name), for instance
// "frame1/900f.bin: is 79 bytes long, expected 80".
std::string screen_read_message(const Result<ScreenData>& read,
                                const std::filesystem::path& folder = {});

// The picture the VIC-20 shows, 168 x 160 RGB in the palette's colours, or
// with swatches the 200 x 160 preview.  A screen that check_screen refuses gives its
// error.
Result<Image> draw_screen(const ScreenData& screen, const Palette& palette, bool swatches);

}  // namespace tessaline
