// A VIC-20 program that shows a screen: the bytes of a .prg file, made by the
// library itself (no assembler), for a PAL (6561) or an NTSC (6560) machine
// with an 8K or larger RAM expansion.
//
// The file loads at $1201 (where BASIC starts with 8K or more) and stays
// there, so that RUN shows the picture again:
//   $1201-      BASIC line 0 (the expansion check: "NEEDS +8K EXPANSION" or
//               +16K, then NEW), line 1 SYS, the standard check (raster
//               lines past 261 are PAL's), the raster sync
//   $12C0-$1FFF the characters of 8 x 16 pixels in their places (codes
//               44-191, 206-223, 238-255), and under the two screen matrices
//               ($1C00, $1E00) the characters of codes 0-25
//   $2000-      the unpacker, start-up code, the way back to BASIC, the
//               wrong-standard line, the colour-RAM start table
//   after it    the display loop, packed (LZ77, see src/program/packer.h):
//               one block of straight code per cell line, the vertical-blank
//               block, and a run of bytes its delays enter
//   after that  the work area (not in the file), where the machine's state
//               waits
// On the right machine the unpacker runs first, once: it writes the loop out
// over its packed bytes (a few bytes above them, from the top down), points
// the standard check's jump at the start-up code, so that RUN shows the
// picture again without unpacking, and moves BASIC's end of program above the
// work area, so that BASIC's variables leave the loop alone.
// Start-up keeps the VIC's registers, the VIAs' interrupt enables and
// keyboard port, $1000-$11A3 (the KERNAL's screen) and colour RAM, blanks the
// screen, moves codes 0-25 to $1000, fills both matrices and colour-RAM
// halves, waits for no key and syncs.  A key puts it all back and returns.
// The report says which expansion holds program and work area: +8K (RAM to
// $3FFF) when they fit, else +16K (to $5FFF).
//
// Timing: every block takes exactly two raster lines (142 cycles on PAL, 130
// on NTSC) and the vertical-blank block the rest of a frame, so the loop
// stays locked to the raster after one sync at start-up, with interrupts off.
// Even cell lines show colour RAM $9400 with the matrix at $1C00, odd ones
// $9600 with $1E00: bit 7 of $9002 picks the pair.  A block opens with the
// stores of $9002, $900E and $900F for its cell line, in the horizontal blank
// before the line's first raster line, then writes the next cell line's
// colour-RAM values into the hidden half: only the cells that differ from
// what that half holds (the cell line two before).  X holds the next $9002
// value and Y the next $900F value all the while, and A's last load is the
// next $900E value: colour RAM keeps a byte's low four bits, so those loads
// also serve the values 5, 8 + border and 0.  A block needs at most
// 12 + 6 + 21 * 4 + 13 * 2 = 128 cycles; NOPs fill the rest.
//
// Above and below the picture the frame takes cell line 0's $900F value.
// The report gives the sizes, the expansion, the cycles each cell line's
// block uses and the cell lines not shown exactly (by construction none).

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tessaline/error.h"
#include "tessaline/screen.h"

namespace tessaline {

enum class VideoStandard { pal, ntsc };

struct ProgramReport {
  VideoStandard standard = VideoStandard::pal;
  std::size_t file_bytes = 0;         // the .prg file, load address included
  std::size_t loop_bytes = 0;         // the display loop's code
  std::size_t packed_loop_bytes = 0;  // the same, packed as the file carries it
  std::size_t startup_bytes = 0;      // start-up code, sync and tables
  std::uint16_t highest_address = 0;  // the last byte the program needs in RAM
  int expansion_kb = 16;              // 8 or 16
  int cycles_per_cell_line = 142;     // the budget: two raster lines
  // Cycles of each cell line's block spent on register and colour-RAM work
  // (the rest is NOPs); entry n is the block that shows cell line n and
  // writes cell line n + 1.  The last one, in the vertical blank, writes cell
  // line 0.
  std::array<int, CELL_LINES> cycles{};
  std::array<int, CELL_LINES> colour_stores{};  // colour-RAM stores in each block
  std::vector<int> inexact_cell_lines;          // cell lines not shown exactly
};

struct VicProgram {
  std::vector<std::uint8_t> bytes;  // the .prg file: load address, then the program
  ProgramReport report;
};

// The program that shows the screen on the standard's machine.
// The error of check_screen for a screen it refuses (as screen_file_bytes),
// Error::unknown_video_standard for a value that is neither.
Result<VicProgram> make_vic_program(const ScreenData& screen, VideoStandard standard);

// A 1541 disk image (.d64, 35 tracks, 683 sectors of 256 bytes) holding
// `program` (a .prg file's bytes, load address first) as the one program
// file `file_name` on a disk called `disk_title`; names are kept to 16
// characters, upper case.  LOAD"*",8 loads it.  Error::out_of_memory also
// for a program larger than a disk holds.
inline constexpr int D64_SECTORS = 683;
inline constexpr std::size_t D64_BYTES = std::size_t{D64_SECTORS} * 256;
Result<std::vector<std::uint8_t>> disk_image(const std::vector<std::uint8_t>& program,
                                             const std::string& file_name,
                                             const std::string& disk_title);

// The report as a few lines of text: the standard, sizes, expansion, the
// busiest and the average cell line, and the cell lines not shown exactly.
std::string program_report_text(const ProgramReport& report);

}  // namespace tessaline
