// Converts a picture held in memory and checks the result.  Each cell line of
// the picture is one exact colour of palette edition B, so a conversion with
// that edition must show the picture unchanged.
#include <tessaline/tessaline.h>

#include <cstdio>
#include <vector>

int main() {
  using namespace tessaline;
  const Palette& palette = palette_of(Edition::B);
  std::vector<std::uint8_t> rgb;  // 168 x 160 pixels of R, G, B, row after row
  for (int y = 0; y < 160; ++y)
    for (int x = 0; x < 168; ++x)
      rgb.insert(rgb.end(), palette[y / 2 % 16].begin(), palette[y / 2 % 16].end());

  const Result<Image> picture = image_from_rgb(rgb, 168, 160);
  const Result<ConvertedPicture> converted = convert_picture(*picture, Edition::B);
  if (!converted) return std::fprintf(stderr, "%s\n", error_text(converted.error)), 1;

  // The preview's columns 0..167 are the picture; 176..199 the palette
  // colours of each cell line's background, border and auxiliary colour.
  const Image& preview = converted->preview;
  for (std::uint32_t y = 0; y < 160; ++y) {
    const std::uint8_t* row = image_row(preview, y);
    for (std::uint32_t x = 0; x < 168; ++x)
      for (int c = 0; c < 3; ++c)
        if (row[3 * x + c] != rgb[(168 * y + x) * 3 + c])
          return std::fprintf(stderr, "preview differs at (%u, %u)\n", x, y), 1;
    const CellLineRecord& record = converted->screen.records[y / 2];
    const int registers[3] = {record.background, record.border, record.auxiliary};
    for (std::uint32_t x = 176; x < 200; ++x)
      for (int c = 0; c < 3; ++c)
        if (row[3 * x + c] != palette[registers[(x - 176) / 8]][c])
          return std::fprintf(stderr, "swatch differs at (%u, %u)\n", x, y), 1;
  }

  // The contents of the four screen data files, and what the VIC-20 shows for them.
  const Result<ScreenFiles> files = screen_file_bytes(converted->screen);
  if (!files) return std::fprintf(stderr, "%s\n", error_text(files.error)), 1;
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < files->size(); ++i) {
    if ((*files)[i].size() != SCREEN_FILE_LENGTHS[i])
      return std::fprintf(stderr, "%s has the wrong size\n", SCREEN_FILE_NAMES[i]), 1;
    bytes += (*files)[i].size();
  }
  const Result<Image> shown = draw_screen(converted->screen, palette, true);
  if (!shown || shown->pixels != preview.pixels)
    return std::fprintf(stderr, "the screen shows another picture\n"), 1;

  // Reading the files back gives the same screen.
  const Result<ScreenData> read = screen_data_from_files(*files);
  if (!read.ok()) return std::fprintf(stderr, "%s\n", screen_read_message(read).c_str()), 1;
  if (screen_file_bytes(read.value)->at(1) != (*files)[1])
    return std::fprintf(stderr, "colour RAM read back differs\n"), 1;
  std::printf("converted: 80 cell lines, %zu bytes of screen data\n", bytes);
  return 0;
}
