// Helpers shared by the tests: temporary folders, whole files, running the
// built programs, and SHA-256 digests of outputs.

#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tessaline/error.h"
#include "tessaline/image.h"
#include "tessaline/palette.h"

namespace tessaline {

// Failed expectations on an Error show its words.
void PrintTo(Error error, std::ostream* out);

}  // namespace tessaline

namespace tessaline::testing {

// The test pictures and the reference outputs (tests/data, tests/data/golden).
inline const std::filesystem::path TEST_DATA = TESSALINE_TEST_DATA;
inline const std::filesystem::path GOLDEN = TEST_DATA / "golden";

// The reference outputs' digests from tests/data/golden.sha256, keyed by
// "<picture>-<edition>/<file>".
std::map<std::string, std::string> golden_digests();

// Pixel (x, y) of an RGB picture.
Rgb rgb_at(const Image& image, std::uint32_t x, std::uint32_t y);

// A fresh empty folder, removed with everything in it when this goes away.
struct TempFolder {
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  std::filesystem::path path;
};

std::vector<std::uint8_t> read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
void write_file(const std::filesystem::path& path, const std::string& text);

struct ProgramRun {
  int exit_status = -1;  // -1 when the program did not exit normally
  std::string standard_output;
  std::string standard_error;
};

struct RunOptions {
  // Largest file the program may write (RLIMIT_FSIZE), with SIGXFSZ ignored so
  // that a write beyond it fails as on a full disk.
  std::optional<std::uint64_t> file_size_limit;
  // SIGXFSZ left alone instead, so the program is killed by the write that
  // goes beyond the limit.
  bool killed_at_file_size_limit = false;
  // Largest address space (RLIMIT_AS), to show a refusal needs little memory.
  std::optional<std::uint64_t> memory_limit;
};

// Runs program with arguments in folder and collects what it printed.
ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const std::filesystem::path& folder, const RunOptions& options = {});

// A run that printed nothing on standard output and one line,
// "<program>: ...", holding `message`, on standard error.
void expect_one_line_message(const ProgramRun& run, const std::string& program,
                             const std::string& message);

// Lower-case hex SHA-256 of bytes.
std::string sha256_hex(const std::vector<std::uint8_t>& bytes);

// The 80 progress lines of a complete run.
std::string progress_lines();

// Names of the entries of a folder, sorted.
std::vector<std::string> folder_entries(const std::filesystem::path& folder);

}  // namespace tessaline::testing
