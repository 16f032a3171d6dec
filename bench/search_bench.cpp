// Times the plain exhaustive register search against the fast one on the
// bundled test pictures, in one process, and prints the ratio.  Both must give
// the same bytes; the benchmark checks that too.
//
//   search_bench [PICTURE_BASE ...]     (default: the test pictures)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "convert/search_choice.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Timed {
  double seconds;
  tessaline::Result<tessaline::ConvertedPicture> result;
};

Timed time_conversion(const tessaline::Image& picture, tessaline::Search search) {
  const auto start = Clock::now();
  auto result = tessaline::convert_picture_with(picture, tessaline::PALETTE_EDITION_A, search);
  return {std::chrono::duration<double>(Clock::now() - start).count(), std::move(result)};
}

bool same(const tessaline::ConvertedPicture& a, const tessaline::ConvertedPicture& b) {
  return tessaline::screen_file_bytes(a.screen).value ==
             tessaline::screen_file_bytes(b.screen).value &&
         a.preview.pixels == b.preview.pixels;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> bases(argv + 1, argv + argc);
  if (bases.empty()) bases = {TESSALINE_TEST_DATA "/coffee", TESSALINE_TEST_DATA "/gradient"};
  constexpr int FAST_RUNS = 5;
  int status = 0;
  std::printf("%-40s %10s %10s %8s\n", "picture (edition A)", "plain s", "fast s", "ratio");
  for (const std::string& base : bases) {
    const auto picture = tessaline::image_read(base);
    if (!picture || !tessaline::is_convertible(*picture)) {
      std::fprintf(stderr, "%s: not a 168 x 160 RGB picture\n", base.c_str());
      return 1;
    }
    const Timed plain = time_conversion(*picture, tessaline::Search::exhaustive);
    double fast_best = 1e9;
    bool identical = true;
    for (int run = 0; run < FAST_RUNS; ++run) {
      const Timed fast = time_conversion(*picture, tessaline::Search::fast);
      fast_best = std::min(fast_best, fast.seconds);
      identical = identical && same(*plain.result, *fast.result);
    }
    const std::string name = base.substr(base.find_last_of('/') + 1);
    std::printf("%-40s %10.3f %10.3f %7.1fx%s\n", name.c_str(), plain.seconds, fast_best,
                plain.seconds / fast_best, identical ? "" : "  OUTPUTS DIFFER");
    if (!identical) status = 1;
  }
  return status;
}
