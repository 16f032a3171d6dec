#include "quantiser/reference/cell_line_fitter.h"

namespace tessaline {

std::int64_t fit_cell_line(Conversion& conversion, int row, ErrorRows& errors, ErrorRows& own_rows,
                           RenderMode mode, const Registers& registers) {
  error_rows_copy(own_rows, 0, errors, 0, FULL_ROW_SLOTS);
  CellLineRecord fitted{};
  std::int64_t total = 0;
  for (int cell = 0; cell < CELLS_PER_LINE; ++cell) {
    const int column = CELL_WIDTH * cell;
    std::int64_t best = ERROR_BOUND_CELL;
    int winner = 0;
    for (int value = 0; value < COLOUR_RAM_VALUES; ++value) {
      const std::int64_t error =
          render_cell(conversion, column, row, own_rows, RenderMode::trial, registers, value).error;
      if (error < best) {
        best = error;
        winner = value;
      }
    }
    const RenderedCell committed =
        render_cell(conversion, column, row, own_rows, RenderMode::commit, registers, winner);
    total += committed.error;
    store_cell(fitted, cell, committed, winner);
  }
  if (mode == RenderMode::commit) {
    error_rows_copy(errors, 0, own_rows, 0, FULL_ROW_SLOTS);
    CellLineRecord& record = conversion.screen.records[static_cast<std::size_t>(row / CELL_HEIGHT)];
    record.bitmap_row0 = fitted.bitmap_row0;
    record.bitmap_row1 = fitted.bitmap_row1;
    record.colour_ram = fitted.colour_ram;
  }
  return total;
}

std::int64_t commit_fitted_cell_line(Conversion& conversion, int row, ErrorRows& errors,
                                     const Registers& registers, const ColourRamLine& colour_ram) {
  CellLineRecord& record = conversion.screen.records[static_cast<std::size_t>(row / CELL_HEIGHT)];
  std::int64_t total = 0;
  for (int cell = 0; cell < CELLS_PER_LINE; ++cell) {
    const int value = colour_ram[static_cast<std::size_t>(cell)];
    const RenderedCell committed = render_cell(conversion, CELL_WIDTH * cell, row, errors,
                                               RenderMode::commit, registers, value);
    total += committed.error;
    store_cell(record, cell, committed, value);
  }
  return total;
}

}  // namespace tessaline
