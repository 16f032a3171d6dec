/*
 * Builds the data placed ahead of the display loop: the BASIC line that starts the program, and
 * the characters with both screen matrices, filled alike so that the halves differ in colour RAM
 * alone.
 */
#include "program/memory_map.h"

#include <string>

namespace tessaline {

std::vector<std::uint8_t> low_image(const ScreenData& screen) {
  // build appends the loop right behind this image, so it must end at LOOP_ORIGIN.
  std::vector<std::uint8_t> image(LOW_IMAGE_END - LOW_IMAGE, 0);
  for (int cell = 0; cell < SCREEN_CELLS; ++cell) {
    const int row = cell / CELLS_PER_LINE;
    const int column = cell % CELLS_PER_LINE;
    const int code = character_code(cell);
    for (int y = 0; y < CHARACTER_BYTES; ++y) {
      const CellLineRecord& record =
          screen.records[static_cast<std::size_t>(row * CELL_LINES_PER_ROW + y / 2)];
      const auto& bitmap = y % 2 == 0 ? record.bitmap_row0 : record.bitmap_row1;
      image[static_cast<std::size_t>(CHARACTER_MEMORY - LOW_IMAGE + code * CHARACTER_BYTES + y)] =
          bitmap[static_cast<std::size_t>(column)];
    }
    for (const int matrix : SCREEN_MATRIX)
      image[static_cast<std::size_t>(matrix - LOW_IMAGE + cell)] = static_cast<std::uint8_t>(code);
  }
  return image;
}

std::vector<std::uint8_t> basic_stub(int sys_address) {
  const std::string digits = std::to_string(sys_address);
  // Address of the closing zero link, past this line's own end byte: with four digits, $1201 + 10
  // = $120B.
  const int next_line = BASIC_START + 2 + 2 + 1 + static_cast<int>(digits.size()) + 1;
  std::vector<std::uint8_t> stub = {static_cast<std::uint8_t>(next_line & 0xFF),
                                    static_cast<std::uint8_t>(next_line >> 8), 10, 0,
                                    0x9E};  // line 10, the SYS token
  for (const char digit : digits) stub.push_back(static_cast<std::uint8_t>(digit));
  for (int end = 0; end < 3; ++end) stub.push_back(0);  // end of line, end of program
  return stub;
}

}  // namespace tessaline
