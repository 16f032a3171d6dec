// The program builder's insides, for the tests: the program for any raster
// timing, and where its parts went.

#pragma once

#include "program/memory_map.h"
#include "tessaline/program.h"

namespace tessaline {

struct ProgramLayout {
  int loop_end = 0;                                // one past the display loop
  int startup = 0;                                 // the start-up code's address
  int startup_end = 0;                             // one past its tables
  int source = 0;                                  // where the image starts in the loaded file
  int mover = 0;                                   // the mover's address
  int file_end = 0;                                // one past the last loaded byte
  std::array<int, CELL_LINES + 1> block_starts{};  // the blocks, then the loop's end
};

struct BuiltProgram {
  VicProgram program;
  ProgramLayout layout;
};

Result<BuiltProgram> build_vic_program(const ScreenData& screen, VideoStandard standard,
                                       const RasterTiming& timing);

}  // namespace tessaline
