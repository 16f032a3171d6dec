// Times the plain exhaustive register search against the fast one on the
// bundled test pictures, in one process, and prints the ratio.  Both must give
// the same bytes; the benchmark checks that too.
//
//   search_bench [--palette NAME|FILE] [--fast-only] [PICTURE_BASE ...]
//
// The pictures are by default the test pictures and noise, the palette
// edition A's; another is a bundled palette's name or a palette file.
// --fast-only converts each picture once with the fast search and times
// nothing, for counting its instructions with callgrind.
//
// "noise" names a picture the benchmark makes itself: every byte drawn from a
// fixed-seed generator, the slowest kind of picture for the fast search.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "convert/search_choice.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Timed {
  double seconds;
  tessaline::Result<tessaline::ConvertedPicture> result;
};

Timed time_conversion(const tessaline::Image& picture, const tessaline::Palette& palette,
                      tessaline::Search search) {
  const auto start = Clock::now();
  auto result = tessaline::convert_picture_with(picture, palette, search);
  return {std::chrono::duration<double>(Clock::now() - start).count(), std::move(result)};
}

// The same noise on every run and every standard library: mt19937's sequence
// is fixed by the standard, and its top bytes are taken without a distribution.
tessaline::Result<tessaline::Image> noise_picture() {
  constexpr std::uint32_t WIDTH = 168, HEIGHT = 160;
  std::mt19937 random(17);
  std::vector<std::uint8_t> rgb(std::size_t{WIDTH} * HEIGHT * 3);
  for (std::uint8_t& byte : rgb) byte = static_cast<std::uint8_t>(random() >> 24);
  return tessaline::image_from_rgb(rgb, WIDTH, HEIGHT);
}

bool same(const tessaline::ConvertedPicture& a, const tessaline::ConvertedPicture& b) {
  return tessaline::screen_file_bytes(a.screen).value ==
             tessaline::screen_file_bytes(b.screen).value &&
         a.preview.pixels == b.preview.pixels;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> bases(argv + 1, argv + argc);
  std::string palette_name = "a";
  if (bases.size() >= 2 && bases[0] == "--palette") {
    palette_name = bases[1];
    bases.erase(bases.begin(), bases.begin() + 2);
  }
  const tessaline::PaletteRead palette = tessaline::choose_palette(palette_name);
  if (!palette.ok()) {
    std::fprintf(stderr, "%s\n", tessaline::palette_read_message(palette, palette_name).c_str());
    return 1;
  }
  const bool fast_only = !bases.empty() && bases[0] == "--fast-only";
  if (fast_only) bases.erase(bases.begin());
  if (bases.empty())
    bases = {TESSALINE_TEST_DATA "/coffee", TESSALINE_TEST_DATA "/gradient",
             TESSALINE_TEST_DATA "/tissue", "noise"};
  constexpr int FAST_RUNS = 5;
  int status = 0;
  std::printf("%-40s %10s %10s %8s\n", ("picture (palette " + palette_name + ")").c_str(),
              "plain s", "fast s", "ratio");
  for (const std::string& base : bases) {
    const auto picture = base == "noise" ? noise_picture() : tessaline::image_read(base);
    if (!picture || !tessaline::is_convertible(*picture)) {
      std::fprintf(stderr, "%s: not a 168 x 160 RGB picture\n", base.c_str());
      return 1;
    }
    if (fast_only) {
      if (!time_conversion(*picture, palette.palette, tessaline::Search::fast).result) status = 1;
      continue;
    }
    const Timed plain = time_conversion(*picture, palette.palette, tessaline::Search::exhaustive);
    double fast_best = 1e9;
    bool identical = true;
    for (int run = 0; run < FAST_RUNS; ++run) {
      const Timed fast = time_conversion(*picture, palette.palette, tessaline::Search::fast);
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
