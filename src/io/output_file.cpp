#include "tessaline/output_file.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "io/stream.h"

namespace tessaline {
namespace {

// A seed that differs between processes and threads writing into the same
// folder.
std::uint64_t temporary_seed() {
  std::uint64_t seed =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      std::hash<std::thread::id>{}(std::this_thread::get_id()) * 0x9E3779B97F4A7C15u;
  try {
    std::random_device device;
    seed ^= (static_cast<std::uint64_t>(device()) << 32) ^ device();
  } catch (...) {
    // The clock alone still makes a collision unlikely, and "wbx" catches it.
  }
  return seed;
}

// The longest file name most file systems take (NAME_MAX on Linux and the BSDs).
constexpr std::size_t LONGEST_NAME = 255;

// "<path>.tmp-<number>", its file name cut short where needed so that it is a
// valid name whenever the target's is.
std::string temporary_path(const std::string& path, std::uint64_t number) {
  const std::string suffix = ".tmp-" + std::to_string(number);
  const std::size_t slash = path.rfind('/');
  const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t name_length = path.size() - name_start;
  if (name_length + suffix.size() <= LONGEST_NAME) return path + suffix;
  return path.substr(0, name_start + (LONGEST_NAME - suffix.size())) + suffix;
}

Result<void> cannot_write(int reason) {
  Result<void> result;
  result.error = Error::cannot_write;
  result.detail.system_error = reason;
  return result;
}

}  // namespace

Result<void> write_whole_file(const std::string& path, std::span<const std::uint8_t> bytes) {
  // A NUL would end the name early and write another file than the one named.
  if (path.find('\0') != std::string::npos) return cannot_write(EINVAL);
  // One generator per thread: a shared one would be a data race.
  thread_local std::mt19937_64 names(temporary_seed());
  constexpr int ATTEMPTS = 100;
  std::string temporary;
  Stream stream;
  for (int attempt = 0; attempt < ATTEMPTS && !stream; ++attempt) {
    temporary = temporary_path(path, names() % 1000000000u);
    // "x": create only; never truncate or follow into an existing file.
    stream.reset(std::fopen(temporary.c_str(), "wbx"));
    if (!stream && errno != EEXIST) return cannot_write(errno);
  }
  if (!stream) return cannot_write(EEXIST);

  // The first failure's errno is what the caller is told, not the cleanup's.
  int reason = 0;
  const auto check = [&](bool done) {
    if (!done && reason == 0) reason = errno ? errno : EIO;
    return done;
  };
  errno = 0;
  bool complete = check(bytes.empty() ||
                        std::fwrite(bytes.data(), 1, bytes.size(), stream.get()) == bytes.size());
  complete = check(std::fflush(stream.get()) == 0) && complete;
  complete = check(std::ferror(stream.get()) == 0) && complete;
  complete = check(std::fclose(stream.release()) == 0) && complete;
  if (complete && check(std::rename(temporary.c_str(), path.c_str()) == 0)) return {};
  std::remove(temporary.c_str());
  return cannot_write(reason);
}

}  // namespace tessaline
