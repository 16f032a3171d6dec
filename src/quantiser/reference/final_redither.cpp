#include "quantiser/reference/final_redither.h"

#include "quantiser/reference/cell_renderer.h"
#include "quantiser/reference/error_rows.h"

namespace tessaline {

void final_redither(Conversion& conversion) {
  // Row y takes the error diffused into picture row y; row 160 only receives.
  ErrorRows rows = error_rows_create(SCREEN_HEIGHT + 1, FULL_ROW_SLOTS);
  error_rows_clear(rows);
  for (int y = 0; y < SCREEN_HEIGHT; ++y) {
    const int d = y % 2 == 0 ? 1 : -1;
    CellLineRecord& record = conversion.screen.records[static_cast<std::size_t>(y / CELL_HEIGHT)];
    auto& bitmap = y % 2 == 0 ? record.bitmap_row0 : record.bitmap_row1;
    const Registers registers = registers_of(record);
    for (int step = 0; step < CELLS_PER_LINE; ++step) {
      const int cell = d > 0 ? step : CELLS_PER_LINE - 1 - step;
      const int column = CELL_WIDTH * cell;
      const int colour_ram = record.colour_ram[static_cast<std::size_t>(cell)];
      const CellRow done = render_cell_row(
          linear_row(conversion.linear, y) + 3 * column, error_row(rows, y) + column * CHANNELS,
          error_row(rows, y + 1) + column * CHANNELS, d, cell_colours(registers, colour_ram),
          is_multicolour(colour_ram), conversion.linear_palette);
      bitmap[static_cast<std::size_t>(cell)] = done.byte;
    }
  }
}

}  // namespace tessaline
