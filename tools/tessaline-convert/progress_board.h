// One line per picture on a terminal, each updated in place as its picture
// is converted, whatever order the threads finish in.  Without a board (not
// a terminal, or quiet), only failures are printed, one line each.

#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace tessaline::tools {

struct ProgressBoard {
  bool shown = false;  // lines are drawn and updated in place
  std::vector<std::string> lines;
  std::mutex lock;
};

// Starts a board of the given lines, drawn when `shown`.
void board_start(ProgressBoard& board, std::vector<std::string> lines, bool shown);

// Replaces line i with text (on the board when shown).
void board_update(ProgressBoard& board, std::size_t i, const std::string& text);

// A failure: replaces line i on a board, else printed as a line of its own.
void board_fail(ProgressBoard& board, std::size_t i, const std::string& message);

}  // namespace tessaline::tools
