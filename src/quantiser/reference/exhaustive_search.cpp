#include "quantiser/reference/exhaustive_search.h"

namespace tessaline {

void commit_cell_line(Conversion& conversion, CarriedRows& rows, int cell_line,
                      const Registers& winner, const ColourRamLine* colour_ram) {
  const int row = CELL_HEIGHT * cell_line;
  if (colour_ram)
    commit_fitted_cell_line(conversion, row, rows.errors, winner, *colour_ram);
  else
    fit_cell_line(conversion, row, rows.errors, rows.own_rows, RenderMode::commit, winner);
  CellLineRecord& record = conversion.screen.records[static_cast<std::size_t>(cell_line)];
  record.background = static_cast<std::uint8_t>(winner.background);
  record.border = static_cast<std::uint8_t>(winner.border);
  record.auxiliary = static_cast<std::uint8_t>(winner.auxiliary);
  error_rows_shift(rows.errors);
}

void search_registers_exhaustive(Conversion& conversion, CarriedRows& rows, int cell_line) {
  std::int64_t best = ERROR_BOUND_CELL_LINE;
  Registers winner{-1, -1, -1};
  for (int index = 0; index < COMBINATIONS; ++index) {
    const Registers registers = registers_of(index);
    const std::int64_t total = fit_cell_line(conversion, CELL_HEIGHT * cell_line, rows.errors,
                                             rows.own_rows, RenderMode::trial, registers);
    if (total < best) {
      best = total;
      winner = registers;
    }
  }
  commit_cell_line(conversion, rows, cell_line, winner);
}

}  // namespace tessaline
