/*
 * Packs the cell-line records into four raw files, in memory first and then on disk;
 * write_screen_files builds all the bytes before it writes the first file and returns false at the
 * first write that fails.
 */
#include "app/screen_data.h"

#include <filesystem>

#include "image/output_file.h"

namespace tessaline {

std::array<std::vector<std::uint8_t>, 4> screen_file_bytes(const ScreenData& screen) {
  std::array<std::vector<std::uint8_t>, 4> files;
  for (const CellLineRecord& record : screen.records) {
    files[0].insert(files[0].end(), record.bitmap_row0.begin(), record.bitmap_row0.end());
    files[0].insert(files[0].end(), record.bitmap_row1.begin(), record.bitmap_row1.end());
    files[1].insert(files[1].end(), record.colour_ram.begin(), record.colour_ram.end());
    files[2].push_back(static_cast<std::uint8_t>(record.auxiliary * 16));
    // The three fields do not overlap as long as border stays within 0 to 7: background 1 and
    // border 3 give 16 + 8 + 3 = 27.
    files[3].push_back(static_cast<std::uint8_t>(record.background * 16 + 8 + record.border));
  }
  return files;
}

bool write_screen_files(const ScreenData& screen, const std::string& folder) {
  const auto files = screen_file_bytes(screen);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::filesystem::path path = std::filesystem::path(folder) / SCREEN_FILE_NAMES[i];
    if (!write_whole_file(path.string(), files[i])) return false;
  }
  return true;
}

}  // namespace tessaline
