// What scoring one cell starts from, the same for every register combination
// that reaches the cell carrying the same error.
//
// Within a cell line every combination's fit carries exactly one thing from a
// cell into the next: the error e of the first row's last pixel (or pair),
// which adds 7e and e to the next cell's first column in rows 0 and 1.  The
// rest of the window is the same for every combination (what the cell line
// above left in rows 0 and 1).  So all combinations whose fits reach a cell with
// the same e score it from the same state, and they share work: see
// hires_scorer.h and multicolour_tree.h.

#pragma once

#include <array>
#include <cstdint>

#include "quantiser/reference/conversion.h"
#include "quantiser/reference/error_rows.h"

namespace tessaline {

// The error a render carries into the next cell: its first row's last error.
using Carry = std::array<std::int32_t, 3>;

using ColourMask = std::uint16_t;  // bit i: palette colour i

// The cell's input that is the same for all combinations.
struct CellInput {
  std::array<std::int32_t, 2 * 8 * 3> picture{};  // linear picture, row 0 then row 1, pixel j
  std::array<std::int32_t, 10 * 3> row0{};        // error rows 0 and 1 over the window, slots 0..9,
  std::array<std::int32_t, 10 * 3> row1{};        // before any cell of this cell line adds to them
};

// The input of cell `cell` (0..20) of the cell line whose first row is `row`,
// from the picture and the error rows as the cell line above left them.
CellInput cell_input(const Conversion& conversion, const ErrorRows& errors, int row, int cell);

}  // namespace tessaline
