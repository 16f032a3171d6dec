// The program builder's insides, for the tests: the program for any raster
// timing, and where its parts went.

#pragma once

#include "program/memory_map.h"
#include "tessaline/program.h"

namespace tessaline {

struct ProgramLayout {
  int entry = 0;                                   // the SYS address: the standard check
  int start_jump = 0;                              // the check's jump on: its operand
  int sync = 0;                                    // the raster sync, after the check
  int front_end = 0;                               // one past the check and the sync
  int loop_end = 0;                                // one past the display loop and its delays
  int unpacker = 0;                                // the unpacker's entry, first in the expansion
  std::array<int, 3> unpacker_pointers{};          // its read, write and copy operands
  int startup = 0;                                 // the start-up code's address
  int exit = 0;                                    // where a key leaves the loop for BASIC
  int colour_table = 0;                            // both halves' first values, a byte a cell
  int stream = 0;                                  // the packed loop, after the colour table
  int margin = 0;                                  // the unpacked loop's start above it
  int file_end = 0;                                // one past the last loaded byte
  int work = 0;                                    // the work area, after the file and loop
  int work_end = 0;                                // one past it
  std::array<int, CELL_LINES + 1> block_starts{};  // the blocks, then the loop's end
};

// The work area: what the program keeps of the machine while it shows the
// picture, to give it back.
inline constexpr int WORK_VIC = 0;                     // $9000-$900F
inline constexpr int WORK_VIA = 16;                    // $911E, $912E, $9120, $9122, $9123
inline constexpr int WORK_SCREEN = 21;                 // $1000-$11A3
inline constexpr int WORK_COLOURS = 21 + MOVED_BYTES;  // colour RAM, odd half in the high nibble
inline constexpr int WORK_BYTES = WORK_COLOURS + SCREEN_CELLS;

struct BuiltProgram {
  VicProgram program;
  ProgramLayout layout;
  // $1201 up to the loop's end as the unpacker leaves it; from then on RUN
  // and the way back leave it so.
  std::vector<std::uint8_t> resident;
};

Result<BuiltProgram> build_vic_program(const ScreenData& screen, VideoStandard standard,
                                       const RasterTiming& timing);

}  // namespace tessaline
