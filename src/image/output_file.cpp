#include "image/output_file.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>

namespace tessaline {
namespace {

struct CloseStream {
  void operator()(std::FILE* stream) const { std::fclose(stream); }
};
using Stream = std::unique_ptr<std::FILE, CloseStream>;

// A seed that differs between processes writing into the same folder.
std::uint64_t temporary_seed() {
  std::uint64_t seed = static_cast<std::uint64_t>(
      std::chrono::steady_clock::now().time_since_epoch().count());
  try {
    std::random_device device;
    seed ^= (static_cast<std::uint64_t>(device()) << 32) ^ device();
  } catch (...) {
    // The clock alone still makes a collision unlikely, and "wbx" catches it.
  }
  return seed;
}

}  // namespace

bool write_whole_file(const std::string& path, std::span<const std::uint8_t> bytes) {
  static std::mt19937_64 names(temporary_seed());
  constexpr int ATTEMPTS = 100;
  std::string temporary;
  Stream stream;
  for (int attempt = 0; attempt < ATTEMPTS && !stream; ++attempt) {
    temporary = path + ".tmp-" + std::to_string(names() % 1000000000u);
    // "x": create only; never truncate or follow into an existing file.
    stream.reset(std::fopen(temporary.c_str(), "wbx"));
    if (!stream && errno != EEXIST) return false;
  }
  if (!stream) return false;

  bool complete = bytes.empty() ||
                  std::fwrite(bytes.data(), 1, bytes.size(), stream.get()) == bytes.size();
  complete = std::fflush(stream.get()) == 0 && complete;
  complete = std::ferror(stream.get()) == 0 && complete;
  complete = std::fclose(stream.release()) == 0 && complete;
  if (complete && std::rename(temporary.c_str(), path.c_str()) == 0) return true;
  std::remove(temporary.c_str());
  return false;
}

}  // namespace tessaline
