// The WebAssembly module's threads, checked and timed in node: converts a
// picture on one thread and on N, and says whether the bytes are the same.
//
//   node node/tessaline-threads.js PICTURE_BASE N [ROUNDS]
//
// Prints one line per thread count with the median time of ROUNDS (default
// 3) conversions; exit status 0 when every conversion gave the one-thread
// bytes, 1 otherwise, 2 for bad usage.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tessaline/tessaline.h"

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

int main(int argc, char** argv) {
  using namespace tessaline;
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: tessaline-threads PICTURE_BASE N [ROUNDS]\n");
    return 2;
  }
  const Result<Image> picture = image_read(argv[1]);
  const int threads = std::atoi(argv[2]);
  const int rounds = argc == 4 ? std::max(1, std::atoi(argv[3])) : 3;
  if (!picture || !is_convertible(*picture) || threads < 1) {
    std::fprintf(stderr, "tessaline-threads: no 168 x 160 picture at %s, or no thread count\n",
                 argv[1]);
    return 2;
  }
  std::vector<std::vector<std::uint8_t>> reference;
  int status = 0;
  for (const int count : {1, threads}) {
    std::vector<double> seconds;
    for (int round = 0; round < rounds; ++round) {
      const Clock::time_point start = Clock::now();
      const Result<ConvertedPicture> converted = convert_picture(
          *picture, ConvertOptions{PALETTE_EDITION_A, static_cast<unsigned>(count)});
      seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
      if (!converted) return 1;
      ScreenFiles files = screen_file_bytes(converted->screen).value;
      std::vector<std::uint8_t> bytes;
      for (const auto& file : files) bytes.insert(bytes.end(), file.begin(), file.end());
      bytes.insert(bytes.end(), converted->preview.pixels.begin(), converted->preview.pixels.end());
      if (reference.empty()) reference.push_back(bytes);
      if (bytes != reference.front()) status = 1;
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("%2d threads: %.3f s%s\n", count, seconds[seconds.size() / 2],
                status ? "  BYTES DIFFER" : "");
  }
  return status;
}
