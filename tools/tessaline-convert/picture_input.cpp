#include "tessaline-convert/picture_input.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

extern char** environ;

namespace tessaline::tools {
namespace {

// An open file descriptor, closed when it goes.
struct Descriptor {
  int fd = -1;
  Descriptor() = default;
  explicit Descriptor(int value) : fd(value) {}
  Descriptor(Descriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      reset();
      fd = std::exchange(other.fd, -1);
    }
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { reset(); }
  void reset() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
};

std::string cannot_open(const std::string& reason) {
  return std::string(error_text(Error::cannot_open)) + ": " + reason;
}

// The picture's file opened for reading, or nothing with the reason.  It is
// opened without waiting (a FIFO with no writer would block the open) and
// taken only when it is a regular file; "-" is standard input, as it is.
std::optional<Descriptor> open_picture(const std::string& path, std::string& problem) {
  if (path == "-") {
    Descriptor input(fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3));
    if (input.fd < 0) problem = cannot_open(std::strerror(errno));
    if (input.fd < 0) return std::nullopt;
    return input;
  }
  Descriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.fd < 0) {
    problem = cannot_open(std::strerror(errno));
    return std::nullopt;
  }
  struct stat info {};
  if (fstat(file.fd, &info) != 0) {
    problem = cannot_open(std::strerror(errno));
    return std::nullopt;
  }
  if (!S_ISREG(info.st_mode)) {
    problem = cannot_open(S_ISDIR(info.st_mode)    ? "it is a folder"
                          : S_ISFIFO(info.st_mode) ? "it is a FIFO, not a regular file"
                          : S_ISSOCK(info.st_mode) ? "it is a socket, not a regular file"
                                                   : "it is a device, not a regular file");
    return std::nullopt;
  }
  const int flags = fcntl(file.fd, F_GETFL);
  if (flags >= 0) fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK);
  return file;
}

std::string hex_colour(const Rgb& rgb) {
  char text[8];
  std::snprintf(text, sizeof text, "%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
  return text;
}

// A file that already is the converter's input: a binary PPM of 168 x 160
// with maximum 255, no comment, and nothing after the pixels.  Its bytes are
// its pixels, which every decoder would give unchanged; so it is read here,
// without starting a decoding process, bounded by its exact size.
std::optional<Image> screen_sized_ppm(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  constexpr std::size_t PIXEL_BYTES = std::size_t{3} * SCREEN_WIDTH * SCREEN_HEIGHT;
  std::array<char, 32> head{};
  const ssize_t got = pread(fd, head.data(), head.size(), 0);
  if (got < 0) return std::nullopt;
  const std::string_view text(head.data(), static_cast<std::size_t>(got));
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  std::size_t at = 0;
  // "P6", then 168, 160 and 255 each after white space, then one white space.
  if (!text.starts_with("P6")) return std::nullopt;
  at = 2;
  for (const std::string_view number : {"168", "160", "255"}) {
    const std::size_t before = at;
    while (at < text.size() && space(text[at])) ++at;
    if (at == before || text.substr(at, number.size()) != number) return std::nullopt;
    at += number.size();
  }
  if (at >= text.size() || !space(text[at])) return std::nullopt;
  const std::size_t header = at + 1;
  if (static_cast<std::uint64_t>(info.st_size) != header + PIXEL_BYTES) return std::nullopt;
  std::vector<std::uint8_t> pixels(PIXEL_BYTES);
  for (std::size_t done = 0; done < PIXEL_BYTES;) {
    const ssize_t read_now =
        pread(fd, pixels.data() + done, PIXEL_BYTES - done, static_cast<off_t>(header + done));
    if (read_now < 0 && errno == EINTR) continue;
    if (read_now <= 0) return std::nullopt;
    done += static_cast<std::size_t>(read_now);
  }
  Result<Image> picture = image_from_rgb(pixels, SCREEN_WIDTH, SCREEN_HEIGHT);
  if (!picture) return std::nullopt;
  return std::move(*picture);
}

using Clock = std::chrono::steady_clock;

// The decoding program's path, or why there is none.
struct DecoderPlace {
  std::string path;
  std::string problem;
};

// The decoding program beside this one (as in the build folder), else where
// it is installed from this one's folder: both found from the running
// program's own file, never through PATH or the working folder.  Looked for
// once, when the first picture needs it.
const DecoderPlace& decoder_place() {
  static const DecoderPlace place = [] {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) return DecoderPlace{{}, "cannot find this program's own file: " + error.message()};
    const std::array<fs::path, 2> candidates = {
        self.parent_path() / DECODER_PROGRAM,
        (self.parent_path() / INSTALLED_DECODER).lexically_normal()};
    for (const fs::path& candidate : candidates)
      if (fs::is_regular_file(candidate, error) && access(candidate.c_str(), X_OK) == 0)
        return DecoderPlace{candidate.string(), {}};
    return DecoderPlace{{},
                        std::string(DECODER_PROGRAM) +
                            ", which decodes every picture but a plain 168 x 160 PPM, is not "
                            "installed (not at " +
                            candidates[0].string() + " nor " + candidates[1].string() + ")"};
  }();
  return place;
}

// What a decoding process left: its exit, and what it wrote.
struct DecoderRun {
  int status = -1;
  bool timed_out = false;
  std::string output;
  std::string errors;
};

// Runs the decoding process with the picture as its standard input, for at
// most `seconds`, collecting both of its outputs.
std::optional<DecoderRun> run_decoder(const std::string& program, int input,
                                      const PictureInput& settings, std::string& problem) {
  std::array<int, 2> out{-1, -1};
  std::array<int, 2> err{-1, -1};
  if (pipe2(out.data(), O_CLOEXEC) != 0) {
    problem = std::strerror(errno);
    return std::nullopt;
  }
  Descriptor out_read(out[0]), out_write(out[1]);
  if (pipe2(err.data(), O_CLOEXEC) != 0) {
    problem = std::strerror(errno);
    return std::nullopt;
  }
  Descriptor err_read(err[0]), err_write(err[1]);

  const PictureLimits& limits = settings.limits;
  const std::array<std::string, 9> words = {
      DECODER_PROGRAM,
      DECODER_MARK,
      settings.fit == Fit::crop  ? "crop"
      : settings.fit == Fit::pad ? "pad"
                                 : "stretch",
      hex_colour(settings.background),
      std::to_string(limits.pixels),
      std::to_string(limits.side),
      std::to_string(limits.memory_mb),
      std::to_string(limits.seconds),
      settings.crop
          ? std::to_string(settings.crop->left) + "," + std::to_string(settings.crop->top) + "," +
                std::to_string(settings.crop->width) + "," + std::to_string(settings.crop->height)
          : "whole",
  };
  std::array<char*, words.size() + 1> argv{};
  for (std::size_t i = 0; i < words.size(); ++i) argv[i] = const_cast<char*>(words[i].c_str());

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out_write.fd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_write.fd, STDERR_FILENO);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    problem = std::strerror(spawned);
    return std::nullopt;
  }
  out_write.reset();
  err_write.reset();

  DecoderRun run;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(limits.seconds);
  std::array<char, 1 << 16> chunk;
  while (out_read.fd >= 0 || err_read.fd >= 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      run.timed_out = true;
      kill(child, SIGKILL);
      break;
    }
    std::array<pollfd, 2> watched = {{{out_read.fd, POLLIN, 0}, {err_read.fd, POLLIN, 0}}};
    const int ready =
        poll(watched.data(), watched.size(), static_cast<int>(std::min<long long>(left, 1000)));
    if (ready < 0 && errno != EINTR) break;
    for (std::size_t i = 0; i < watched.size(); ++i) {
      if (watched[i].fd < 0 || watched[i].revents == 0) continue;
      Descriptor& from = i == 0 ? out_read : err_read;
      const ssize_t got = read(from.fd, chunk.data(), chunk.size());
      if (got > 0)
        (i == 0 ? run.output : run.errors).append(chunk.data(), static_cast<std::size_t>(got));
      else if (got == 0 || errno != EINTR)
        from.reset();
    }
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  run.status = status;
  return run;
}

}  // namespace

LoadedPicture load_picture(const std::string& path, const PictureInput& input) {
  LoadedPicture loaded;
  std::optional<Descriptor> file = open_picture(path, loaded.problem);
  if (!file) return loaded;
  // A crop changes even a picture of the screen's size: it goes the long way.
  if (std::optional<Image> ready = input.crop ? std::nullopt : screen_sized_ppm(file->fd)) {
    loaded.picture = std::move(*ready);
    return loaded;
  }
  const DecoderPlace& decoder = decoder_place();
  if (decoder.path.empty()) {
    loaded.problem = "cannot decode it: " + decoder.problem;
    return loaded;
  }
  std::string problem;
  const std::optional<DecoderRun> run = run_decoder(decoder.path, file->fd, input, problem);
  if (!run) {
    loaded.problem = "cannot start the decoding process: " + problem;
    return loaded;
  }
  const PictureLimits& limits = input.limits;
  if (run->timed_out) {
    loaded.problem = "took longer than the time limit of " + std::to_string(limits.seconds) +
                     " s (--time-limit)";
  } else if (WIFEXITED(run->status) && WEXITSTATUS(run->status) == 0) {
    Result<Image> picture = image_from_rgb(
        {reinterpret_cast<const std::uint8_t*>(run->output.data()), run->output.size()},
        SCREEN_WIDTH, SCREEN_HEIGHT);
    if (picture)
      loaded.picture = std::move(*picture);
    else
      loaded.problem = "the decoding process gave no picture";
  } else if (WIFEXITED(run->status) && !run->errors.empty()) {
    loaded.problem = first_line(run->errors);
  } else if (run->errors.find("alloc") != std::string::npos ||
             (WIFSIGNALED(run->status) &&
              (WTERMSIG(run->status) == SIGABRT || WTERMSIG(run->status) == SIGTRAP))) {
    // GLib ends the process when an allocation fails.
    loaded.problem = "decoding needs more than the memory limit of " + megabytes(limits.memory_mb) +
                     " (--max-memory)";
  } else if (WIFSIGNALED(run->status)) {
    loaded.problem =
        "the decoding process crashed (signal " + std::to_string(WTERMSIG(run->status)) + ")";
  } else {
    loaded.problem =
        "the decoding process failed (status " + std::to_string(WEXITSTATUS(run->status)) + ")";
  }
  return loaded;
}

}  // namespace tessaline::tools
