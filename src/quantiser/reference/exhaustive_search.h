// Choosing each cell line's register colours: background 0..15, border 0..7
// and auxiliary 0..15.  Of the 2048 combinations the one whose fitted cell line
// has the least total error wins; on equal totals the first in the order
// background, border, auxiliary (each ascending) stays.  The winner is then
// committed and recorded, and the error rows move on to the next cell line.
//
// search_registers_exhaustive is the definition of that result; the fast
// search (quantiser/search) must give the same.

#pragma once

#include "quantiser/reference/cell_line_fitter.h"
#include "quantiser/reference/error_rows.h"

namespace tessaline {

// The error rows every search carries through the picture, prepared once so
// that no cell line allocates: `errors` carries the error from one cell line
// to the next (row 0 the cell line's first row, row 2 the next cell line's
// first row); `own_rows` is the fitter's private copy.
struct CarriedRows {
  ErrorRows errors = error_rows_create(3, FULL_ROW_SLOTS);
  ErrorRows own_rows = error_rows_create(3, FULL_ROW_SLOTS);
};

// Commits the winning registers for cell line `cell_line`: fits it for real
// (or renders it with its colour-RAM values, when the search knows them),
// stores the registers and moves the error rows on.
void commit_cell_line(Conversion& conversion, CarriedRows& rows, int cell_line,
                      const Registers& winner, const ColourRamLine* colour_ram = nullptr);

// Searches and commits cell line `cell_line`, trying all 2048 combinations with
// the plain fitter, each from the same carried-in error.
void search_registers_exhaustive(Conversion& conversion, CarriedRows& rows, int cell_line);

}  // namespace tessaline
