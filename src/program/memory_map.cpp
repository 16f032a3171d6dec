#include "program/memory_map.h"

#include <string>
#include <string_view>

namespace tessaline {

std::vector<std::uint8_t> file_image(const ScreenData& screen) {
  std::vector<std::uint8_t> image(LOW_IMAGE_END - CHARACTER_MEMORY, 0);
  for (int cell = 0; cell < SCREEN_CELLS; ++cell) {
    const int row = cell / CELLS_PER_LINE;
    const int column = cell % CELLS_PER_LINE;
    const int code = character_code(cell);
    for (int y = 0; y < CHARACTER_BYTES; ++y) {
      const CellLineRecord& record =
          screen.records[static_cast<std::size_t>(row * CELL_LINES_PER_ROW + y / 2)];
      const auto& bitmap = y % 2 == 0 ? record.bitmap_row0 : record.bitmap_row1;
      const int offset = code * CHARACTER_BYTES + y;
      const int address = code < MOVED_CODES ? moved_source(offset) : CHARACTER_MEMORY + offset;
      image[static_cast<std::size_t>(address - CHARACTER_MEMORY)] =
          bitmap[static_cast<std::size_t>(column)];
    }
  }
  return image;
}

namespace {

// CBM BASIC's tokens for the words the lines use.
constexpr std::uint8_t TOKEN_NEW = 0xA2, TOKEN_SYS = 0x9E, TOKEN_IF = 0x8B, TOKEN_PEEK = 0xC2,
                       TOKEN_OR = 0xB0, TOKEN_THEN = 0xA7, TOKEN_PRINT = 0x99, TOKEN_GREATER = 0xB1,
                       TOKEN_LESS = 0xB3;
constexpr std::uint8_t CLEAR_SCREEN = 0x93;

void add_text(std::vector<std::uint8_t>& line, std::string_view text) {
  for (const char c : text) line.push_back(static_cast<std::uint8_t>(c));
}

}  // namespace

std::vector<std::uint8_t> basic_stub(int sys_address, int expansion_kb) {
  // BASIC's start (high byte at 44) and the top of its memory (high byte at 56).
  const int top_page = (0x2000 + expansion_kb * 1024) >> 8;
  std::vector<std::uint8_t> check = {TOKEN_IF, TOKEN_PEEK};
  add_text(check, "(44)");
  check.insert(check.end(), {TOKEN_LESS, TOKEN_GREATER});
  add_text(check, std::to_string(BASIC_START >> 8));
  check.insert(check.end(), {TOKEN_OR, TOKEN_PEEK});
  add_text(check, "(56)");
  check.push_back(TOKEN_LESS);
  add_text(check, std::to_string(top_page));
  check.insert(check.end(), {TOKEN_THEN, TOKEN_PRINT, '"', CLEAR_SCREEN});
  add_text(check, "NEEDS +" + std::to_string(expansion_kb) + "K EXPANSION\":");
  check.push_back(TOKEN_NEW);
  std::vector<std::uint8_t> run = {TOKEN_SYS};
  add_text(run, std::to_string(sys_address));

  std::vector<std::uint8_t> stub;
  int at = BASIC_START;
  for (const auto& [number, body] : {std::pair{0, check}, std::pair{1, run}}) {
    at += 4 + static_cast<int>(body.size()) + 1;  // link, line number, body, end of line
    stub.insert(stub.end(),
                {static_cast<std::uint8_t>(at & 0xFF), static_cast<std::uint8_t>(at >> 8),
                 static_cast<std::uint8_t>(number), 0});
    stub.insert(stub.end(), body.begin(), body.end());
    stub.push_back(0);
  }
  stub.insert(stub.end(), {0, 0});  // end of program
  return stub;
}

}  // namespace tessaline
