// Times the plain exhaustive register search against the fast one on the
// bundled test pictures, in one process: the fast search on 1, 2, 4, 8 and all
// threads, each with its wall time, its speedup over one thread and the
// processor time all its threads took.  Every conversion must give the plain
// search's bytes; the benchmark checks that too.
//
//   search_bench [-r ROUNDS] [-t 1,2,4 ...] [--no-plain] [--palette NAME|FILE]
//                [--fast-only] [PICTURE_BASE ...]
//
// (default: the test pictures and noise, 5 rounds, 1, 2, 4, 8 and all
// threads, palette edition A's colours; another palette is a bundled one's
// name or a palette file.)  --fast-only converts each picture once with the
// fast search on the first thread count given (one by default) and times
// nothing, for counting its instructions with callgrind.  Each round times
// every thread count once, the counts in an order that turns by one each
// round, so that a busy spell of the shared machine falls on all of them
// alike; the medians are printed.
//
// "noise" names a picture the benchmark makes itself: every byte drawn from a
// fixed-seed generator, the slowest kind of picture for the fast search.

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "convert/search_choice.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Timed {
  double seconds;      // wall time
  double cpu_seconds;  // of all the process's threads
  tessaline::Result<tessaline::ConvertedPicture> result;
};

double process_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

Timed time_conversion(const tessaline::Image& picture, const tessaline::Palette& palette,
                      tessaline::Search search, unsigned threads) {
  const double cpu_start = process_cpu_seconds();
  const auto start = Clock::now();
  auto result =
      tessaline::convert_picture_with(picture, palette, search, nullptr, nullptr, threads);
  return {std::chrono::duration<double>(Clock::now() - start).count(),
          process_cpu_seconds() - cpu_start, std::move(result)};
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

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::vector<unsigned> thread_list(const std::string& text) {
  std::vector<unsigned> counts;
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t comma = std::min(text.find(',', at), text.size());
    counts.push_back(static_cast<unsigned>(std::stoul(text.substr(at, comma - at))));
    at = comma + 1;
  }
  return counts;
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
  std::vector<unsigned> counts = {1, 2, 4, 8, processors};
  int rounds = 5;
  bool plain = true;
  bool fast_only = false;
  std::string palette_name = "a";
  std::vector<std::string> bases;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "-r" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (argument == "-t" && i + 1 < argc) {
      counts = thread_list(argv[++i]);
    } else if (argument == "--no-plain") {
      plain = false;
    } else if (argument == "--fast-only") {
      fast_only = true;
    } else if (argument == "--palette" && i + 1 < argc) {
      palette_name = argv[++i];
    } else {
      bases.push_back(argument);
    }
  }
  if (bases.empty())
    bases = {TESSALINE_TEST_DATA "/coffee", TESSALINE_TEST_DATA "/gradient",
             TESSALINE_TEST_DATA "/tissue", "noise"};
  const tessaline::PaletteRead read = tessaline::choose_palette(palette_name);
  if (!read.ok()) {
    std::fprintf(stderr, "%s\n", tessaline::palette_read_message(read, palette_name).c_str());
    return 1;
  }
  const tessaline::Palette& palette = read.palette;
  if (fast_only) {
    for (const std::string& base : bases) {
      const auto picture = base == "noise" ? noise_picture() : tessaline::image_read(base);
      if (!picture || !tessaline::is_convertible(*picture)) return 1;
      if (!time_conversion(*picture, palette, tessaline::Search::fast, counts[0]).result) return 1;
    }
    return 0;
  }
  int status = 0;
  std::printf("palette %s, %u processors, medians of %d rounds\n", palette_name.c_str(), processors,
              rounds);
  std::printf("%-10s %8s %8s %8s %8s %8s %8s\n", "picture", "plain s", "threads", "fast s",
              "speedup", "cpu s", "vs plain");
  for (const std::string& base : bases) {
    const auto picture = base == "noise" ? noise_picture() : tessaline::image_read(base);
    if (!picture || !tessaline::is_convertible(*picture)) {
      std::fprintf(stderr, "%s: not a 168 x 160 RGB picture\n", base.c_str());
      return 1;
    }
    const std::string name = base.substr(base.find_last_of('/') + 1);
    Timed reference = time_conversion(*picture, palette, tessaline::Search::fast, 1);
    double plain_seconds = 0;
    if (plain) {
      Timed exhaustive = time_conversion(*picture, palette, tessaline::Search::exhaustive, 1);
      plain_seconds = exhaustive.seconds;
      if (!same(*exhaustive.result, *reference.result)) {
        std::printf("%-10s the fast search's bytes differ from the plain search's\n", name.c_str());
        status = 1;
      }
    }
    std::vector<std::vector<double>> wall(counts.size()), cpu(counts.size());
    bool identical = true;
    for (int round = 0; round < rounds; ++round)
      for (std::size_t k = 0; k < counts.size(); ++k) {
        const std::size_t c = (k + static_cast<std::size_t>(round)) % counts.size();
        const Timed fast = time_conversion(*picture, palette, tessaline::Search::fast, counts[c]);
        wall[c].push_back(fast.seconds);
        cpu[c].push_back(fast.cpu_seconds);
        identical = identical && same(*reference.result, *fast.result);
      }
    const double one = median(wall[0]);
    for (std::size_t c = 0; c < counts.size(); ++c) {
      const double seconds = median(wall[c]);
      std::printf("%-10s %8s %8u %8.3f %7.2fx %8.3f %7.1fx\n", c == 0 ? name.c_str() : "",
                  c == 0 && plain ? std::to_string(plain_seconds).substr(0, 6).c_str() : "",
                  counts[c], seconds, one / seconds, median(cpu[c]),
                  plain ? plain_seconds / seconds : 0.0);
    }
    if (!identical) {
      std::printf("%-10s OUTPUTS DIFFER between thread counts\n", name.c_str());
      status = 1;
    }
  }
  return status;
}
