/*
 * Keeps a board of text lines on standard error and rewrites single lines in place with terminal
 * escape codes. The functions that start, update and fail a line hold the board's lock throughout,
 * and redraw relies on its caller holding it.
 */
#include "tessaline-convert/progress_board.h"

#include <cstdio>

namespace tessaline::tools {
namespace {

// Rewrites line i in place: up to it, clear it, write, and back down below the board.
void redraw(ProgressBoard& board, std::size_t i) {
  // The cursor rests on the row below the last line: with 3 lines and i = 1, up is 2.
  const std::size_t up = board.lines.size() - i;
  std::fprintf(stderr, "\x1b[%zuA\r\x1b[2K%s\x1b[%zuB\r", up, board.lines[i].c_str(), up);
  std::fflush(stderr);
}

}  // namespace

void board_start(ProgressBoard& board, std::vector<std::string> lines, bool shown) {
  const std::lock_guard<std::mutex> hold(board.lock);
  board.lines = std::move(lines);
  board.shown = shown;
  if (!shown) return;
  for (const std::string& line : board.lines) std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

void board_update(ProgressBoard& board, std::size_t i, const std::string& text) {
  const std::lock_guard<std::mutex> hold(board.lock);
  board.lines[i] = text;
  if (board.shown) redraw(board, i);
}

void board_fail(ProgressBoard& board, std::size_t i, const std::string& message) {
  const std::lock_guard<std::mutex> hold(board.lock);
  board.lines[i] = message;
  if (board.shown) {
    redraw(board, i);
  } else {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
  }
}

}  // namespace tessaline::tools
