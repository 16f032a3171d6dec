#include "quantiser/register_search.h"

namespace tessaline {

void commit_cell_line(Conversion& conversion, SearchRows& rows, int cell_line,
                      const Registers& winner) {
  const int row = 2 * cell_line;
  fit_cell_line(conversion, row, rows.errors, rows.own_rows, RenderMode::commit, winner.background,
                winner.border, winner.auxiliary);
  CellLineRecord& record = conversion.screen.records[static_cast<std::size_t>(cell_line)];
  record.background = static_cast<std::uint8_t>(winner.background);
  record.border = static_cast<std::uint8_t>(winner.border);
  record.auxiliary = static_cast<std::uint8_t>(winner.auxiliary);

  constexpr Rgb BLACK = {0, 0, 0};
  for (int y = row; y < row + 2; ++y)
    for (int x = 0; x < 8; ++x) {
      paint_rgb(preview_pixel(conversion, y, 168 + x), BLACK);
      paint_rgb(preview_pixel(conversion, y, 176 + x), conversion.palette[winner.background]);
      paint_rgb(preview_pixel(conversion, y, 184 + x), conversion.palette[winner.border]);
      paint_rgb(preview_pixel(conversion, y, 192 + x), conversion.palette[winner.auxiliary]);
    }
  error_rows_shift(rows.errors);
}

void search_registers_exhaustive(Conversion& conversion, SearchRows& rows, int cell_line) {
  std::int64_t best = ERROR_BOUND_CELL_LINE;
  Registers winner{-1, -1, -1};
  for (int background = 0; background < 16; ++background)
    for (int border = 0; border < 8; ++border)
      for (int auxiliary = 0; auxiliary < 16; ++auxiliary) {
        const std::int64_t total =
            fit_cell_line(conversion, 2 * cell_line, rows.errors, rows.own_rows, RenderMode::trial,
                          background, border, auxiliary);
        if (total < best) {
          best = total;
          winner = {background, border, auxiliary};
        }
      }
  commit_cell_line(conversion, rows, cell_line, winner);
}

}  // namespace tessaline
