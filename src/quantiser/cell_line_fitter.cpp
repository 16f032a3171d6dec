#include "quantiser/cell_line_fitter.h"

namespace tessaline {

std::int64_t fit_cell_line(Conversion& conversion, int row, ErrorRows& errors, ErrorRows& own_rows,
                           RenderMode mode, int background, int border, int auxiliary) {
  error_rows_copy(own_rows, 0, errors, 0, FULL_ROW_SLOTS);
  CellLineRecord& record = conversion.screen.records[static_cast<std::size_t>(row / 2)];
  std::int64_t total = 0;
  for (int cell = 0; cell < CELLS_PER_LINE; ++cell) {
    const int column = 8 * cell;
    std::int64_t best = ERROR_BOUND_CELL;
    int winner = 0;
    for (int value = 0; value < 16; ++value) {
      const std::int64_t error = render_cell(conversion, column, row, own_rows, RenderMode::trial,
                                             background, value, border, auxiliary);
      if (error < best) {
        best = error;
        winner = value;
      }
    }
    total += render_cell(conversion, column, row, own_rows, RenderMode::commit, background, winner,
                         border, auxiliary);
    record.colour_ram[static_cast<std::size_t>(cell)] = static_cast<std::uint8_t>(winner);
  }
  if (mode == RenderMode::commit) error_rows_copy(errors, 0, own_rows, 0, FULL_ROW_SLOTS);
  return total;
}

std::int64_t commit_fitted_cell_line(Conversion& conversion, int row, ErrorRows& errors,
                                     int background, int border, int auxiliary,
                                     const CellLineValues& values) {
  CellLineRecord& record = conversion.screen.records[static_cast<std::size_t>(row / 2)];
  std::int64_t total = 0;
  for (int cell = 0; cell < CELLS_PER_LINE; ++cell) {
    const int value = values[static_cast<std::size_t>(cell)];
    total += render_cell(conversion, 8 * cell, row, errors, RenderMode::commit, background, value,
                         border, auxiliary);
    record.colour_ram[static_cast<std::size_t>(cell)] = static_cast<std::uint8_t>(value);
  }
  return total;
}

}  // namespace tessaline
