#include "quantiser/kernels/cell_input.h"

#include <algorithm>

namespace tessaline {

CellInput cell_input(const Conversion& conversion, const ErrorRows& errors, int row, int cell) {
  CellInput input;
  const int column = CELL_WIDTH * cell;
  for (int p = 0; p < 2; ++p)
    std::copy_n(linear_row(conversion.linear, row + p) + 3 * column, 24,
                input.picture.data() + 24 * p);
  std::copy_n(error_row(errors, 0) + column * CHANNELS, input.row0.size(), input.row0.data());
  std::copy_n(error_row(errors, 1) + column * CHANNELS, input.row1.size(), input.row1.data());
  return input;
}

}  // namespace tessaline
