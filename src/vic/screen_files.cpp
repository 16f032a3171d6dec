// The four screen data files, both ways: the bytes of a ScreenData, and a
// ScreenData from the bytes (read from a folder or given).

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "error/no_throw.h"
#include "io/stream.h"
#include "tessaline/output_file.h"
#include "vic/screen_format.h"

namespace tessaline {
namespace {

Result<ScreenData> read_failure(Error error, int file, ErrorDetail detail = {}) {
  Result<ScreenData> read;
  read.error = error;
  read.detail = detail;
  read.detail.file = file;
  return read;
}

// Reads at most limit + 1 bytes of the file, enough to tell a file that is too
// long without reading all of it.
Result<ScreenData> read_limited(const std::filesystem::path& path, int file, std::size_t limit,
                                std::vector<std::uint8_t>& bytes) {
  errno = 0;
  Stream stream(std::fopen(path.c_str(), "rb"));
  if (!stream) return read_failure(Error::cannot_open, file, {.system_error = errno});
  bytes.resize(limit + 1);
  errno = 0;
  const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), stream.get());
  if (std::ferror(stream.get()))  // a folder opens but cannot be read
    return read_failure(Error::cannot_read, file, {.system_error = errno ? errno : EIO});
  bytes.resize(got);
  if (got > limit) {
    // Name the real length when the file system can tell it.
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    return read_failure(Error::wrong_file_length, file,
                        {.number = error ? limit : size, .more_than = bool(error)});
  }
  return {};
}

}  // namespace

Error check_screen(const ScreenData& screen) {
  return colours_in_range(screen) ? Error::ok : Error::colour_out_of_range;
}

Result<ScreenFiles> screen_file_bytes(const ScreenData& screen) {
  if (const Error error = check_screen(screen); error != Error::ok) return {{}, error};
  return without_throwing([&]() -> Result<ScreenFiles> {
    ScreenFiles files;
    for (std::size_t i = 0; i < files.size(); ++i) files[i].reserve(SCREEN_FILE_LENGTHS[i]);
    for (const CellLineRecord& record : screen.records) {
      files[0].insert(files[0].end(), record.bitmap_row0.begin(), record.bitmap_row0.end());
      files[0].insert(files[0].end(), record.bitmap_row1.begin(), record.bitmap_row1.end());
      files[1].insert(files[1].end(), record.colour_ram.begin(), record.colour_ram.end());
      files[2].push_back(register_900e(record.auxiliary));
      files[3].push_back(register_900f(record.background, record.border));
    }
    return {std::move(files)};
  });
}

Error write_screen_files(const ScreenData& screen, const std::string& folder) {
  return without_throwing([&] {
    const Result<ScreenFiles> files = screen_file_bytes(screen);
    if (!files) return files.error;
    for (std::size_t i = 0; i < files->size(); ++i) {
      const std::filesystem::path path = std::filesystem::path(folder) / SCREEN_FILE_NAMES[i];
      if (const Result<void> written = write_whole_file(path.string(), (*files)[i]); !written)
        return written.error;
    }
    return Error::ok;
  });
}

Result<ScreenData> screen_data_from_files(const ScreenFiles& files) {
  for (std::size_t i = 0; i < files.size(); ++i)
    if (files[i].size() != SCREEN_FILE_LENGTHS[i])
      return read_failure(Error::wrong_file_length, static_cast<int>(i),
                          {.number = files[i].size()});
  for (int n = 0; n < CELL_LINES; ++n)
    if (!(files[3][static_cast<std::size_t>(n)] & NORMAL_DISPLAY_BIT))
      return read_failure(Error::reverse_display, 3, {.number = static_cast<std::uintmax_t>(n)});

  Result<ScreenData> read;
  for (int n = 0; n < CELL_LINES; ++n) {
    CellLineRecord& record = read.value.records[static_cast<std::size_t>(n)];
    const std::uint8_t* row0 = files[0].data() + 2 * n * CELLS_PER_LINE;
    const std::uint8_t* row1 = row0 + CELLS_PER_LINE;
    const std::uint8_t* colour = files[1].data() + n * CELLS_PER_LINE;
    for (std::size_t x = 0; x < CELLS_PER_LINE; ++x) {
      record.bitmap_row0[x] = row0[x];
      record.bitmap_row1[x] = row1[x];
      record.colour_ram[x] = colour[x] % COLOUR_RAM_VALUES;  // colour RAM keeps only four bits
    }
    record.auxiliary = files[2][static_cast<std::size_t>(n)] >> 4;
    record.background = files[3][static_cast<std::size_t>(n)] >> 4;
    record.border = files[3][static_cast<std::size_t>(n)] % BORDER_COLOURS;
  }
  return read;
}

Result<ScreenData> read_screen_files(const std::filesystem::path& folder) {
  const auto read = [&] {
    ScreenFiles files;
    for (std::size_t i = 0; i < files.size(); ++i) {
      Result<ScreenData> failure = read_limited(folder / SCREEN_FILE_NAMES[i], static_cast<int>(i),
                                                SCREEN_FILE_LENGTHS[i], files[i]);
      if (!failure.ok()) return failure;
    }
    return screen_data_from_files(files);
  };
  return without_throwing(read);
}

std::string screen_read_message(const Result<ScreenData>& read,
                                const std::filesystem::path& folder) {
  // A result made by hand may carry any number: only 0..3 name a file.
  const int index = read.detail.file;
  const bool named = index >= 0 && static_cast<std::size_t>(index) < SCREEN_FILE_NAMES.size();
  const std::string file =
      named            ? (folder / SCREEN_FILE_NAMES[static_cast<std::size_t>(index)]).string()
      : folder.empty() ? "screen data"
                       : folder.string();
  switch (read.error) {
    case Error::cannot_open:
    case Error::cannot_read:
      return file + ": " + error_text(read.error) + ": " + std::strerror(read.detail.system_error);
    case Error::wrong_file_length: {
      const std::string length =
          (read.detail.more_than ? "more than " : "") + std::to_string(read.detail.number);
      if (!named) return file + ": is " + length + " bytes long, " + error_text(read.error);
      return file + ": is " + length + " bytes long, expected " +
             std::to_string(SCREEN_FILE_LENGTHS[static_cast<std::size_t>(index)]);
    }
    case Error::reverse_display:
      return file + ": byte " + std::to_string(read.detail.number) + " " + error_text(read.error);
    default:
      return file + ": " + error_text(read.error);
  }
}

}  // namespace tessaline
