// The last pass: with every cell's colours fixed, the whole picture is
// dithered once more as one serpentine sweep (even rows left to right, odd
// rows right to left) with a full-width error row per picture row, starting
// from zero error, so the error flows freely across cells and cell lines.  It
// rewrites every bitmap byte.

#pragma once

#include "quantiser/reference/conversion.h"

namespace tessaline {

void final_redither(Conversion& conversion);

}  // namespace tessaline
