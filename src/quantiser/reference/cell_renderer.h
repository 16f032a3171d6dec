// Dithering one character cell: 8 columns x 2 pixel rows of one cell line.
//
// A cell shows the four colours of its CellColours, by selector: 0
// background, 1 character colour, 2 border, 3 auxiliary.  A hires cell (colour
// RAM bit 3 clear) chooses each pixel from selectors 0 and 1, bit 7 - j for
// pixel j; a multicolour cell chooses each double-wide pixel from all four, its
// bit pair at bits 7 - 2m and 6 - 2m (MULTICOLOUR_CODE).  The bit order is the
// same whichever way a row is swept.
//
// Each pixel takes the candidate of least colour error, the lower selector on a
// tie.  The renderer dithers inside a 3 x 10-slot window of the caller's rows
// (the cell's columns and one on each side): a trial only scores the cell, a
// commit also writes the window back.  Neither writes the screen data: the
// caller keeps the bytes of the render it commits.

#pragma once

#include <array>
#include <cstdint>

#include "quantiser/reference/conversion.h"
#include "quantiser/reference/error_rows.h"

namespace tessaline {

enum class RenderMode { trial, commit };

struct CellRow {
  std::uint8_t byte = 0;
  std::int64_t error = 0;
};

// Dithers one pixel row of one cell in direction d.  `picture` is the linear
// picture row at the cell's first column; `current` and `next` are error rows
// placed so that slot j + 1 is cell pixel j.
CellRow render_cell_row(const std::int32_t* picture, std::int32_t* current, std::int32_t* next,
                        int d, const CellColours& colours, bool multicolour,
                        const LinearPalette& linear_palette);

// A rendered cell: its bitmap bytes for both pixel rows, and its error.
struct RenderedCell {
  std::array<std::uint8_t, 2> bytes{};
  std::int64_t error = 0;
};

// Renders the cell whose first column is `column` on cell line row / 2 (row
// even) with the cell line's registers and the colour-RAM value; in commit
// mode the window goes back into `errors`.
RenderedCell render_cell(const Conversion& conversion, int column, int row, ErrorRows& errors,
                         RenderMode mode, const Registers& registers, int colour_ram);

// Stores a rendered cell's bytes and colour-RAM value in its cell line's record.
void store_cell(CellLineRecord& record, int cell, const RenderedCell& rendered, int colour_ram);

}  // namespace tessaline
