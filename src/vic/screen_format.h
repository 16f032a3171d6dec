// The facts of the VIC-20 screen format that the converter and the screen
// files share, each stated once: the cell sizes, the preview's swatch
// columns, the bits of colour RAM and of the registers, what each bit pair of
// a multicolour cell shows, and the numbering of register combinations.  The
// records and the files themselves are described in tessaline/screen.h.

#pragma once

#include <array>
#include <cstdint>

#include "tessaline/screen.h"

namespace tessaline {

inline constexpr int CELL_WIDTH = 8;
inline constexpr int CELL_HEIGHT = 2;  // pixel rows of a cell line
static_assert(CELLS_PER_LINE * CELL_WIDTH == SCREEN_WIDTH);
static_assert(CELL_LINES * CELL_HEIGHT == SCREEN_HEIGHT);

// The preview's columns right of the picture: black, then the cell line's
// background, border and auxiliary colour, each this wide.
inline constexpr int SWATCH_WIDTH = 8;
inline constexpr int BLACK_COLUMN = SCREEN_WIDTH;
inline constexpr int BACKGROUND_SWATCH_COLUMN = BLACK_COLUMN + SWATCH_WIDTH;
inline constexpr int BORDER_SWATCH_COLUMN = BACKGROUND_SWATCH_COLUMN + SWATCH_WIDTH;
inline constexpr int AUXILIARY_SWATCH_COLUMN = BORDER_SWATCH_COLUMN + SWATCH_WIDTH;
static_assert(AUXILIARY_SWATCH_COLUMN + SWATCH_WIDTH == PREVIEW_WIDTH);

// Colour RAM: the character colour in bits 0-2, bit 3 set for multicolour.
inline constexpr int MULTICOLOUR_BIT = 8;
inline constexpr int CHARACTER_COLOUR_BITS = 7;
inline constexpr int COLOUR_RAM_VALUES = 16;

constexpr bool is_multicolour(int colour_ram) { return (colour_ram & MULTICOLOUR_BIT) != 0; }
constexpr int character_colour(int colour_ram) { return colour_ram & CHARACTER_COLOUR_BITS; }

// $900F: background in bits 4-7, bit 3 set for normal (not reversed)
// display, border in bits 0-2.  $900E: auxiliary colour in bits 4-7, the
// volume (left 0) in bits 0-3.
inline constexpr std::uint8_t NORMAL_DISPLAY_BIT = 8;
inline constexpr int BORDER_COLOURS = 8;
inline constexpr int COLOURS = 16;

constexpr std::uint8_t register_900e(int auxiliary) {
  return static_cast<std::uint8_t>(auxiliary << 4);
}
constexpr std::uint8_t register_900f(int background, int border) {
  return static_cast<std::uint8_t>(background << 4 | NORMAL_DISPLAY_BIT | border);
}

// Whether the registers and colour RAM can hold a cell line's colours: a
// border of 0-7, the other colours and colour-RAM values 0-15.
constexpr bool colours_in_range(const CellLineRecord& record) {
  if (record.background >= COLOURS || record.border >= BORDER_COLOURS ||
      record.auxiliary >= COLOURS)
    return false;
  for (const std::uint8_t value : record.colour_ram)
    if (value >= COLOUR_RAM_VALUES) return false;
  return true;
}

constexpr bool colours_in_range(const ScreenData& screen) {
  for (const CellLineRecord& record : screen.records)
    if (!colours_in_range(record)) return false;
  return true;
}

// A cell line's register colours.
struct Registers {
  int background = 0;
  int border = 0;
  int auxiliary = 0;
};

// The combinations of background (0..15), border (0..7) and auxiliary colour
// (0..15), numbered background * 128 + border * 16 + auxiliary: the order in
// which the search tries them and breaks ties.
inline constexpr int COMBINATIONS = COLOURS * BORDER_COLOURS * COLOURS;

constexpr int combination_index(const Registers& registers) {
  return (registers.background * BORDER_COLOURS + registers.border) * COLOURS + registers.auxiliary;
}
constexpr Registers registers_of(int index) {
  return {index / (BORDER_COLOURS * COLOURS), index / COLOURS % BORDER_COLOURS, index % COLOURS};
}

constexpr Registers registers_of(const CellLineRecord& record) {
  return {record.background, record.border, record.auxiliary};
}

// The four colours a cell can show, by selector: 0 background, 1 character
// colour, 2 border, 3 auxiliary.  A hires cell uses selectors 0 and 1.
using CellColours = std::array<int, 4>;

constexpr CellColours cell_colours(const Registers& registers, int colour_ram) {
  return {registers.background, character_colour(colour_ram), registers.border,
          registers.auxiliary};
}

// The bit pair of a multicolour pixel for each selector, and the selector of
// each bit pair: 00 background, 01 border, 10 character colour, 11 auxiliary.
inline constexpr std::array<std::uint8_t, 4> MULTICOLOUR_CODE = {0b00, 0b10, 0b01, 0b11};
inline constexpr std::array<std::uint8_t, 4> SELECTOR_OF_CODE = {0, 2, 1, 3};
static_assert(SELECTOR_OF_CODE[MULTICOLOUR_CODE[1]] == 1 &&
              SELECTOR_OF_CODE[MULTICOLOUR_CODE[2]] == 2);

}  // namespace tessaline
