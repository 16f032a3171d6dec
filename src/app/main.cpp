// tessaline: converts a 168 x 160 picture into VIC-20 screen data.  The palette
// edition is fixed when the program is built.

#include <exception>

#include "app/run.h"

#ifndef TESSALINE_EDITION_B
#define TESSALINE_EDITION_B 0
#endif

int main(int argc, char** argv) {
  constexpr tessaline::Edition EDITION =
      TESSALINE_EDITION_B ? tessaline::Edition::B : tessaline::Edition::A;
  try {
    return tessaline::run(argc, argv, EDITION);
  } catch (...) {
    return 1;  // out of memory: end the run as every other failure does
  }
}
