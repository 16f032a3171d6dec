// The emulator test's helper:
//   emulator_fixture worst FOLDER          writes the worst-case screen's four files
//   emulator_fixture colours FOLDER FILE   writes the colour number (0-15) of each of
//                                          the 168 x 160 pixels that FOLDER's files show
//   emulator_fixture resident FOLDER pal|ntsc FILE
//                                          writes the memory from $1201 that FOLDER's
//                                          program holds once its loop is unpacked
// The worst case: 16 different colour-RAM values in every cell line, every cell
// changing from one cell line to the next, both registers changing on every cell
// line, and bitmaps that use every selector.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "program/program_builder.h"
#include "tessaline/tessaline.h"

namespace {

using namespace tessaline;

ScreenData worst_case() {
  ScreenData screen;
  std::uint32_t noise = 12345;
  for (int n = 0; n < CELL_LINES; ++n) {
    CellLineRecord& record = screen.records[static_cast<std::size_t>(n)];
    for (int x = 0; x < CELLS_PER_LINE; ++x) {
      const auto cell = static_cast<std::size_t>(x);
      record.colour_ram[cell] = static_cast<std::uint8_t>((x + 3 * n) % 16);
      noise = noise * 1103515245u + 12345u;
      record.bitmap_row0[cell] = static_cast<std::uint8_t>(0x1B ^ (noise >> 16));
      record.bitmap_row1[cell] = static_cast<std::uint8_t>(0xE4 ^ (noise >> 24));
    }
    record.background = static_cast<std::uint8_t>(n % 16);
    record.border = static_cast<std::uint8_t>(n % 8);
    record.auxiliary = static_cast<std::uint8_t>((n * 7 + 5) % 16);
  }
  return screen;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "emulator_fixture: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "worst") == 0) {
    const Error error = write_screen_files(worst_case(), argv[2]);
    return error == Error::ok ? 0 : fail(std::string(argv[2]) + ": " + error_text(error));
  }
  if (argc == 4 && std::strcmp(argv[1], "colours") == 0) {
    const Result<ScreenData> read = read_screen_files(argv[2]);
    if (!read.ok()) return fail(screen_read_message(read));
    // Drawn with colour n as the grey n, R is the colour number.
    Palette numbers{};
    for (std::size_t n = 0; n < numbers.size(); ++n)
      numbers[n] = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n),
                    static_cast<std::uint8_t>(n)};
    const Result<Image> picture = draw_screen(read.value, numbers, false);
    if (!picture) return fail(error_text(picture.error));
    std::vector<std::uint8_t> colours;
    for (std::uint32_t y = 0; y < static_cast<std::uint32_t>(SCREEN_HEIGHT); ++y)
      for (std::uint32_t x = 0; x < static_cast<std::uint32_t>(SCREEN_WIDTH); ++x)
        colours.push_back(image_row(*picture, y)[3 * x]);
    return write_whole_file(argv[3], colours) ? 0 : fail("cannot write colours");
  }
  if (argc == 5 && std::strcmp(argv[1], "resident") == 0) {
    const Result<ScreenData> read = read_screen_files(argv[2]);
    if (!read.ok()) return fail(screen_read_message(read));
    const VideoStandard standard =
        std::strcmp(argv[3], "ntsc") == 0 ? VideoStandard::ntsc : VideoStandard::pal;
    const Result<BuiltProgram> built =
        build_vic_program(read.value, standard, raster_timing(standard));
    if (!built) return fail(error_text(built.error));
    return write_whole_file(argv[4], built->resident) ? 0 : fail("cannot write the memory");
  }
  return fail(
      "usage: emulator_fixture worst FOLDER | colours FOLDER FILE | resident FOLDER "
      "pal|ntsc FILE");
}
