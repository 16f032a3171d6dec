#include "quantiser/reference/error_rows.h"

namespace tessaline {

ErrorRows error_rows_create(int row_count, int slot_count) {
  ErrorRows errors{row_count, slot_count, {}};
  errors.sums.resize(static_cast<std::size_t>(row_count) * slot_count * CHANNELS);
  return errors;
}

void error_rows_clear(ErrorRows& errors) { std::fill(errors.sums.begin(), errors.sums.end(), 0); }

void error_rows_copy(ErrorRows& destination, int destination_slot, const ErrorRows& source,
                     int source_slot, int slot_count) {
  for (int r = 0; r < destination.row_count; ++r)
    std::copy_n(error_row(source, r) + source_slot * CHANNELS, slot_count * CHANNELS,
                error_row(destination, r) + destination_slot * CHANNELS);
}

void error_rows_shift(ErrorRows& errors) {
  std::int32_t* row0 = error_row(errors, 0);
  const std::int32_t* row2 = error_row(errors, 2);
  std::copy_n(row2, errors.slot_count * CHANNELS, row0);
  std::fill_n(error_row(errors, 1), 2 * errors.slot_count * CHANNELS, 0);
}

}  // namespace tessaline
