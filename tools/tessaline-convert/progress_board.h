// One line per picture on a terminal, each updated in place as its picture
// is converted, whatever order the threads finish in.  The board keeps to
// the terminal's rows: with more pictures than fit, it shows those around
// the first unfinished one and a summary line for the rest, and it cuts its
// lines to the terminal's width.  Failures' full messages go to standard
// error after the board ends; without a board (not a terminal, or quiet)
// they are printed at once, one line each, and nothing else is.

#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace tessaline::tools {

struct ProgressBoard {
  bool shown = false;  // lines are drawn and updated in place
  std::vector<std::string> lines;
  std::vector<bool> finished;
  std::vector<bool> failed;
  std::size_t rows = 0;     // lines of pictures drawn (a window when fewer than lines)
  std::size_t columns = 0;  // the terminal's width
  std::size_t first = 0;    // the picture at the window's top
  bool summary = false;     // a summary line below the window
  std::mutex lock;
};

// Starts a board of the given lines, drawn when `shown` (on a terminal of the
// given size; 0 x 0: asked of standard error).
void board_start(ProgressBoard& board, std::vector<std::string> lines, bool shown,
                 std::size_t terminal_rows = 0, std::size_t terminal_columns = 0);

// Replaces line i with text (on the board when shown).
void board_update(ProgressBoard& board, std::size_t i, const std::string& text);

// Picture i is done: its last line, and whether it failed.  Without a board a
// failure's line is printed at once.
void board_finish(ProgressBoard& board, std::size_t i, const std::string& text, bool failed);

// Ends the board: on a terminal, the final summary and then every failure's
// whole message.
void board_end(ProgressBoard& board);

}  // namespace tessaline::tools
