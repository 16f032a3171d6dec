// The terminal board of tessaline-convert, drawn into a captured standard
// error for a terminal of a given size: it keeps to the rows that fit with a
// summary line for the rest, cuts its lines to the width, and tells each
// failure in full after it ends.

#include "tessaline-convert/progress_board.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessaline::testing {
namespace {

// The pieces of text the board writes between cursor moves and line ends,
// its escape sequences taken out.
std::vector<std::string> pieces(const std::string& output) {
  std::vector<std::string> result(1);
  for (std::size_t i = 0; i < output.size(); ++i) {
    if (output[i] == '\x1b') {
      while (i < output.size() && !std::isalpha(static_cast<unsigned char>(output[i]))) ++i;
      result.emplace_back();
    } else if (output[i] == '\r' || output[i] == '\n') {
      result.emplace_back();
    } else {
      result.back() += output[i];
    }
  }
  return result;
}

struct BoardCase {
  const char* what;
  std::size_t pictures;
  std::size_t rows;
  std::size_t columns;
  std::string last_summary;  // empty: every picture has its own row
};

TEST(ProgressBoard, KeepsToTheTerminal) {
  const BoardCase cases[] = {
      {"all fit", 3, 10, 80, ""},
      {"more pictures than rows", 6, 4, 80, "6 of 6 pictures done, 2 failed; 4 not shown"},
      {"narrow", 6, 4, 12, "6 of 6 pic~"},
  };
  for (const BoardCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < c.pictures; ++i)
      lines.push_back("picture-" + std::to_string(i) + ".png: waiting");
    tools::ProgressBoard board;
    ::testing::internal::CaptureStderr();
    tools::board_start(board, lines, true, c.rows, c.columns);
    for (std::size_t i = 0; i < c.pictures; ++i) {
      tools::board_update(board, i, lines[i] + " and converting, a long line");
      const bool fails = i % 3 == 1;
      tools::board_finish(board, i,
                          fails ? "picture-" + std::to_string(i) +
                                      ".png: not a picture that can be read: a long reason"
                                : "picture-" + std::to_string(i) + ".png: done",
                          fails);
    }
    const std::string drawn = ::testing::internal::GetCapturedStderr();
    ::testing::internal::CaptureStderr();
    tools::board_end(board);
    const std::string after = ::testing::internal::GetCapturedStderr();

    std::size_t newlines = 0;
    for (const char ch : drawn) newlines += ch == '\n';
    EXPECT_EQ(newlines, std::min(c.pictures, c.rows - 1)) << "rows drawn";
    for (const std::string& piece : pieces(drawn)) EXPECT_LT(piece.size(), c.columns) << piece;
    if (!c.last_summary.empty()) {
      EXPECT_NE(drawn.rfind(c.last_summary), std::string::npos) << drawn;
    }
    std::string failures;
    for (std::size_t i = 1; i < c.pictures; i += 3)
      failures +=
          "picture-" + std::to_string(i) + ".png: not a picture that can be read: a long reason\n";
    EXPECT_EQ(after, failures);
  }
}

// Without a board, only failures are printed, once each, in full.
TEST(ProgressBoard, WithoutABoardOnlyFailures) {
  tools::ProgressBoard board;
  ::testing::internal::CaptureStderr();
  tools::board_start(board, {"a: waiting", "b: waiting"}, false);
  tools::board_update(board, 0, "a: cell line 3 of 80");
  tools::board_finish(board, 0, "a: done", false);
  tools::board_finish(board, 1, "b: cannot open: No such file or directory", true);
  tools::board_end(board);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "b: cannot open: No such file or directory\n");
}

}  // namespace
}  // namespace tessaline::testing
