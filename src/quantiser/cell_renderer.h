// Dithering one character cell: 8 columns x 2 pixel rows of one cell line.
//
// A cell shows four colours, by selector: 0 background, 1 character colour
// (colour RAM & 7), 2 border, 3 auxiliary.  Colour RAM 0..7 makes a hires cell
// (each pixel background or character colour, bit 7 - j for pixel j); 8..15 a
// multicolour cell (double-wide pixels from all four, the bit pair at bits
// 7 - 2m and 6 - 2m holding 00 background, 10 character, 01 border,
// 11 auxiliary).  The bit order is the same whichever way a row is swept.
//
// Each pixel takes the candidate of least colour error, the lower selector on a
// tie.  The renderer dithers inside a 3 x 10-slot window of the caller's rows
// (the cell's columns and one on each side): a trial only scores the cell, a
// commit also writes the window back.

#pragma once

#include <array>
#include <cstdint>

#include "quantiser/conversion.h"
#include "quantiser/error_rows.h"

namespace tessaline {

enum class RenderMode { trial, commit };

// Palette indices by selector.
using CellColours = std::array<int, 4>;

constexpr CellColours cell_colours(int background, int colour_ram, int border, int auxiliary) {
  return {background, colour_ram & 7, border, auxiliary};
}

constexpr bool is_multicolour(int colour_ram) { return colour_ram >= 8; }

// The multicolour bit pair of a selector, as a 2-bit number.
constexpr int multicolour_code(int selector) { return (selector & 1) * 2 + (selector >> 1); }

struct CellRow {
  std::uint8_t byte = 0;
  std::int64_t error = 0;
};

// Dithers one pixel row of one cell in direction d.  `values` is the linear
// picture row at the cell's first column; `current` and `next` are error rows
// placed so that slot j + 1 is cell pixel j.  Paints the preview row at the
// cell's first column when `preview` is not null.
CellRow render_cell_row(const std::int32_t* values, std::int32_t* current, std::int32_t* next,
                        int d, const CellColours& colours, bool multicolour,
                        const LinearPalette& linear_palette, const Palette& palette,
                        std::uint8_t* preview);

// Renders the cell whose first column is `column` on cell line row / 2 (row
// even).  Writes the two bitmap bytes and the 16 preview pixels in either mode;
// the window goes back into `errors` only in commit mode.  Returns the error.
std::int64_t render_cell(Conversion& conversion, int column, int row, ErrorRows& errors,
                         RenderMode mode, int background, int colour_ram, int border,
                         int auxiliary);

}  // namespace tessaline
