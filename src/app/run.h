// The program: tessaline INPUT PREVIEW.
//
// Reads INPUT.pgm, INPUT.ppm or INPUT.pfm (the first that opens with its own
// magic), which must be a 168 x 160 RGB picture, converts it with one
// "Cell-Line %d ...\n" line on standard error per cell line, writes the preview
// to PREVIEW.ppm and the four screen data files to the current folder.  Exit
// status 0 when the screen data files were written, 1 on every failure; a
// preview that cannot be written is skipped silently.  No failure has a
// message and nothing goes to standard output.

#pragma once

#include "colour/palette.h"

namespace tessaline {

int run(int argc, const char* const* argv, Edition edition);

}  // namespace tessaline
