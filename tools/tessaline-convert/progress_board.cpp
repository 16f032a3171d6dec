#include "tessaline-convert/progress_board.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace tessaline::tools {
namespace {

// The text cut to less than the width, at a character boundary (UTF-8): a
// line that fills the last column would wrap on some terminals.
std::string fitted(const std::string& text, std::size_t columns) {
  const auto starts = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; };
  const auto length = static_cast<std::size_t>(std::count_if(text.begin(), text.end(), starts));
  if (columns < 2 || length < columns) return text;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (starts(text[i]) && kept++ == columns - 2) return text.substr(0, i) + "~";
  return text;
}

std::string summary_line(const ProgressBoard& board) {
  const auto done =
      static_cast<std::size_t>(std::count(board.finished.begin(), board.finished.end(), true));
  const auto failed =
      static_cast<std::size_t>(std::count(board.failed.begin(), board.failed.end(), true));
  return std::to_string(done) + " of " + std::to_string(board.lines.size()) + " pictures done" +
         (failed ? ", " + std::to_string(failed) + " failed" : "") + "; " +
         std::to_string(board.lines.size() - board.rows) + " not shown";
}

// The drawn lines, top to bottom: the window's pictures, then the summary.
std::size_t drawn(const ProgressBoard& board) { return board.rows + (board.summary ? 1 : 0); }

// Rewrites drawn line j in place: up to it, clear it, write, and back down.
void redraw_line(const ProgressBoard& board, std::size_t j, const std::string& text) {
  const std::size_t up = drawn(board) - j;
  std::fprintf(stderr, "\x1b[%zuA\r\x1b[2K%s\x1b[%zuB\r", up, fitted(text, board.columns).c_str(),
               up);
}

void redraw_all(const ProgressBoard& board) {
  for (std::size_t j = 0; j < board.rows; ++j) redraw_line(board, j, board.lines[board.first + j]);
  if (board.summary) redraw_line(board, board.rows, summary_line(board));
  std::fflush(stderr);
}

// Moves the window so that its top is the first unfinished picture, as far
// as the pictures go.
bool move_window(ProgressBoard& board) {
  if (!board.summary) return false;
  std::size_t first = 0;
  while (first < board.lines.size() && board.finished[first]) ++first;
  first = std::min(first, board.lines.size() - board.rows);
  if (first == board.first) return false;
  board.first = first;
  return true;
}

void show(ProgressBoard& board, std::size_t i) {
  if (!board.shown) return;
  if (move_window(board)) {
    redraw_all(board);
    return;
  }
  if (i >= board.first && i < board.first + board.rows)
    redraw_line(board, i - board.first, board.lines[i]);
  if (board.summary) redraw_line(board, board.rows, summary_line(board));
  std::fflush(stderr);
}

}  // namespace

void board_start(ProgressBoard& board, std::vector<std::string> lines, bool shown,
                 std::size_t terminal_rows, std::size_t terminal_columns) {
  const std::lock_guard<std::mutex> hold(board.lock);
  board.lines = std::move(lines);
  board.finished.assign(board.lines.size(), false);
  board.failed.assign(board.lines.size(), false);
  board.shown = shown;
  if (!shown) return;
  if (terminal_rows == 0) {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0) {
      terminal_rows = size.ws_row;
      terminal_columns = size.ws_col;
    }
  }
  board.columns = terminal_columns;
  // One row stays free for the cursor below the board.
  const std::size_t room = terminal_rows > 1 ? terminal_rows - 1 : board.lines.size();
  if (board.lines.size() <= room) {
    board.rows = board.lines.size();
  } else {
    board.rows = room > 1 ? room - 1 : 0;
    board.summary = true;
  }
  for (std::size_t j = 0; j < board.rows; ++j)
    std::fprintf(stderr, "%s\n", fitted(board.lines[j], board.columns).c_str());
  if (board.summary)
    std::fprintf(stderr, "%s\n", fitted(summary_line(board), board.columns).c_str());
  std::fflush(stderr);
}

void board_update(ProgressBoard& board, std::size_t i, const std::string& text) {
  const std::lock_guard<std::mutex> hold(board.lock);
  board.lines[i] = text;
  show(board, i);
}

void board_finish(ProgressBoard& board, std::size_t i, const std::string& text, bool failed) {
  const std::lock_guard<std::mutex> hold(board.lock);
  board.lines[i] = text;
  board.finished[i] = true;
  board.failed[i] = failed;
  if (board.shown) {
    show(board, i);
  } else if (failed) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
  }
}

void board_end(ProgressBoard& board) {
  const std::lock_guard<std::mutex> hold(board.lock);
  if (!board.shown) return;
  // The board's lines may have been cut or scrolled away: each failure is
  // told once more in full, below it.
  for (std::size_t i = 0; i < board.lines.size(); ++i)
    if (board.failed[i]) std::fprintf(stderr, "%s\n", board.lines[i].c_str());
  std::fflush(stderr);
}

}  // namespace tessaline::tools
