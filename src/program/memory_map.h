// Where the program puts things in the VIC-20's memory, and the VIC's view of
// them: the character codes of the 210 cells, the two screen matrices with
// their colour-RAM halves, the register values that choose them, and the
// raster timing of each standard.

#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "tessaline/program.h"
#include "tessaline/screen.h"
#include "vic/screen_format.h"

namespace tessaline {

inline constexpr int CHARACTER_ROWS = 10;  // of 8 x 16 pixels
inline constexpr int CELL_LINES_PER_ROW = 8;
inline constexpr int SCREEN_CELLS = CELLS_PER_LINE * CHARACTER_ROWS;
static_assert(CHARACTER_ROWS * CELL_LINES_PER_ROW == CELL_LINES);

// The VIC sees only the internal RAM at $1000-$1FFF, where BASIC's program
// starts too ($1201 with 8K or more).  The file is loaded there and stays
// where it is loaded, so that RUN shows the picture again: its bytes from
// $12C0 on are the characters in their places, except under the two screen
// matrices, where the file holds the characters of codes 0-25.  Those go to
// $1000-$11A3, over the KERNAL's screen (kept in the work area meanwhile),
// and come back when a key ends the show.
inline constexpr int CHARACTER_MEMORY = 0x1000;
inline constexpr int CHARACTER_BYTES = 16;
// Half 0 serves even cell lines, half 1 odd ones.
inline constexpr std::array<int, 2> SCREEN_MATRIX = {0x1C00, 0x1E00};
inline constexpr std::array<int, 2> COLOUR_RAM = {0x9400, 0x9600};
inline constexpr int BASIC_START = 0x1201;  // with 8K or more
inline constexpr int FRONT_END = 0x12C0;    // the BASIC lines and the first code end below it
inline constexpr int MOVED_CODES = 26;      // codes 0-25, kept under the matrices in the file
inline constexpr int MOVED_TARGET = CHARACTER_MEMORY;
inline constexpr int MOVED_BYTES = 2 * SCREEN_CELLS;  // what goes to $1000-$11A3
inline constexpr int LOW_IMAGE_END = 0x2000;
inline constexpr int EXPANSION_START = 0x2000;  // start-up code, then the packed loop
inline constexpr int EXPANSION_8K_END = 0x4000;
inline constexpr int EXPANSION_16K_END = 0x6000;
inline constexpr int EXPANSION_24K_END = 0x8000;

// VIC registers.  $9002: columns in bits 0-6, bit 7 the matrix's (and colour
// RAM's) address bit 9.  $9003: rows x 2, bit 0 for 8 x 16 characters.
// $9005: matrix at $1C00 (high nibble 15), characters at $1000 (low 12).
inline constexpr int VIC = 0x9000;
inline constexpr int VIC_COLUMNS = 0x9002;
inline constexpr int VIC_RASTER = 0x9004;
inline constexpr int VIC_ROWS = 0x9003;  // bit 7 is raster line bit 0
inline constexpr int VIC_MEMORY = 0x9005;
inline constexpr int VIC_AUXILIARY = 0x900E;
inline constexpr int VIC_COLOURS = 0x900F;
inline constexpr std::array<std::uint8_t, 2> COLUMNS_VALUE = {CELLS_PER_LINE,
                                                              0x80 | CELLS_PER_LINE};
inline constexpr std::uint8_t ROWS_VALUE = CHARACTER_ROWS * 2 | 1;
inline constexpr std::uint8_t MEMORY_VALUE = 0xFC;

// VIA 2 drives the keyboard: port B the columns, port A the rows.
inline constexpr int KEYBOARD_COLUMNS = 0x9120;
inline constexpr int KEYBOARD_ROWS = 0x9121;
inline constexpr int KEYBOARD_COLUMNS_DIRECTION = 0x9122;
inline constexpr int KEYBOARD_ROWS_DIRECTION = 0x9123;
inline constexpr std::array<int, 2> VIA_INTERRUPT_FLAGS = {0x911D, 0x912D};
inline constexpr std::array<int, 2> VIA_INTERRUPT_ENABLE = {0x911E, 0x912E};
inline constexpr int KEYBOARD_BUFFER_COUNT = 0xC6;  // the KERNAL's count of typed keys
// BASIC's pointers to the end of the program, of its variables and of its
// arrays: BASIC keeps its variables above them.
inline constexpr std::array<int, 3> BASIC_END_POINTERS = {0x2D, 0x2F, 0x31};
inline constexpr int KERNAL_CHROUT = 0xFFD2;

// The character code of screen cell p (row * 21 + column): 0-25 (moved in at
// start), then 44-191, 206-223 and 238-255, the codes whose bytes miss the
// BASIC lines and both matrices.
constexpr int character_code(int cell) {
  return cell < MOVED_CODES ? cell : cell < 174 ? cell + 18 : cell < 192 ? cell + 32 : cell + 46;
}
// Where the file keeps byte `offset` of the 420 bytes moved to $1000.
constexpr int moved_source(int offset) {
  return SCREEN_MATRIX[offset < SCREEN_CELLS ? 0 : 1] + offset % SCREEN_CELLS;
}

constexpr int colour_half(int cell_line) { return cell_line % 2; }
constexpr int colour_address(int cell_line, int cell) {
  return COLOUR_RAM[static_cast<std::size_t>(colour_half(cell_line))] +
         cell_line / CELL_LINES_PER_ROW * CELLS_PER_LINE + cell;
}

// The raster: cycles a line and lines a frame, the screen origin written to
// $9000 / $9001 (the KERNAL's own values), and when the first raster line of
// the picture starts.  A block's $9002 store lands `register_phase` cycles
// after the start of its cell line's first raster line (negative: in the line
// before), and $900E / $900F 4 and 8 cycles later.
struct RasterTiming {
  int cycles_per_line;
  int lines_per_frame;
  std::uint8_t origin_x;
  std::uint8_t origin_y;
  int register_phase;
  constexpr int cell_line_cycles() const { return 2 * cycles_per_line; }
  constexpr int frame_cycles() const { return cycles_per_line * lines_per_frame; }
  constexpr int first_picture_line() const { return 2 * origin_y; }
};

// The origins centre the window in the frame the emulator shows; the phases
// were found in the emulator with the worst-case screen, each in the middle
// of the range of phases at which every picture pixel was right.
inline constexpr RasterTiming PAL_TIMING = {71, 312, 0x0D, 0x2D, -2};
inline constexpr RasterTiming NTSC_TIMING = {65, 261, 0x05, 0x20, 30};

constexpr const RasterTiming& raster_timing(VideoStandard standard) {
  return standard == VideoStandard::ntsc ? NTSC_TIMING : PAL_TIMING;
}

// $1000-$1FFF as the file holds it: the characters in their places, codes
// 0-25 under the matrices, zero elsewhere.
std::vector<std::uint8_t> file_image(const ScreenData& screen);

// The BASIC lines for $1201: line 0 prints what expansion the program needs
// and ends with NEW where BASIC does not start at $1201 or memory ends
// before the expansion's end; line 1 is SYS <address>.  Line 0, because
// without the expansion the file loads over the screen: RUN typed on a line
// of its bytes reads them as RUN's line number, which is 0 unless they
// start with a digit.  The lines fit the 22 columns.
std::vector<std::uint8_t> basic_stub(int sys_address, int expansion_kb);

}  // namespace tessaline
