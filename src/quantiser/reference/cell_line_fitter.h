// Fitting one cell line for given registers: the 21 cells from left to
// right, each taking the colour-RAM value 0..15 of least error (the lowest
// value on a tie, so hires beats multicolour), the committed error of each
// cell carried into the next.

#pragma once

#include <array>
#include <cstdint>

#include "quantiser/reference/cell_renderer.h"

namespace tessaline {

// The colour-RAM values of a fitted cell line, cell by cell.
using ColourRamLine = std::array<std::uint8_t, CELLS_PER_LINE>;

// Fits cell line row / 2 and returns its total error.  The cells are rendered
// on `own_rows`, a 3 x 170 set that the caller prepares once and that this
// overwrites with a copy of `errors`.  A trial writes nothing else; a commit
// copies the result back into `errors` and stores the winners' colour-RAM
// values and bitmap bytes in the cell line's record.
std::int64_t fit_cell_line(Conversion& conversion, int row, ErrorRows& errors, ErrorRows& own_rows,
                           RenderMode mode, const Registers& registers);

// Commits cell line row / 2 as fit_cell_line does, when the values it would
// choose are already known: each cell is rendered once, with its value,
// straight into `errors`.  Returns the cell line's total error.
std::int64_t commit_fitted_cell_line(Conversion& conversion, int row, ErrorRows& errors,
                                     const Registers& registers, const ColourRamLine& colour_ram);

}  // namespace tessaline
