// What the VIC-20 shows for a ScreenData, decoded as the VIC reads the bytes.

#include <algorithm>

#include "error/no_throw.h"
#include "vic/screen_format.h"

namespace tessaline {

Result<Image> draw_screen(const ScreenData& screen, const Palette& palette, bool swatches) {
  if (const Error error = check_screen(screen); error != Error::ok) return {{}, error};
  Result<Image> image =
      image_create(swatches ? PREVIEW_WIDTH : SCREEN_WIDTH, SCREEN_HEIGHT, PIXEL_RGB);
  if (!image) return image;
  for (std::uint32_t y = 0; y < SCREEN_HEIGHT; ++y) {
    const CellLineRecord& record = screen.records[y / CELL_HEIGHT];
    const auto& bitmap = y % 2 == 0 ? record.bitmap_row0 : record.bitmap_row1;
    std::uint8_t* row = image_row(*image, y);
    const auto paint = [&](int x, int colour) {
      const Rgb& rgb = palette[static_cast<std::size_t>(colour % COLOURS)];
      std::copy(rgb.begin(), rgb.end(), row + 3 * x);
    };
    const Registers registers = registers_of(record);
    for (int cell = 0; cell < CELLS_PER_LINE; ++cell) {
      const std::uint8_t byte = bitmap[static_cast<std::size_t>(cell)];
      const int colour_ram = record.colour_ram[static_cast<std::size_t>(cell)];
      const CellColours colours = cell_colours(registers, colour_ram);
      const int left = CELL_WIDTH * cell;
      if (is_multicolour(colour_ram)) {
        for (int m = 0; m < 4; ++m) {
          const int colour = colours[SELECTOR_OF_CODE[(byte >> (6 - 2 * m)) & 3]];
          paint(left + 2 * m, colour);
          paint(left + 2 * m + 1, colour);
        }
      } else {
        for (int j = 0; j < CELL_WIDTH; ++j) paint(left + j, colours[(byte >> (7 - j)) & 1]);
      }
    }
    if (swatches) {
      std::fill(row + 3 * BLACK_COLUMN, row + 3 * BACKGROUND_SWATCH_COLUMN, std::uint8_t{0});
      for (int x = 0; x < SWATCH_WIDTH; ++x) {
        paint(BACKGROUND_SWATCH_COLUMN + x, registers.background);
        paint(BORDER_SWATCH_COLUMN + x, registers.border);
        paint(AUXILIARY_SWATCH_COLUMN + x, registers.auxiliary);
      }
    }
  }
  return image;
}

}  // namespace tessaline
