// Converts a picture held in memory and checks the result.  Each cell line of
// the picture is one exact colour of palette edition B, so a conversion with
// that edition must show the picture unchanged.
#include <tessaline.h>

#include <cstdio>
#include <vector>

int main() {
  const tessaline::Palette& palette = tessaline::palette_of(tessaline::Edition::B);
  std::vector<std::uint8_t> rgb;  // 168 x 160 pixels of R, G, B, row after row
  for (int y = 0; y < 160; ++y)
    for (int x = 0; x < 168; ++x)
      rgb.insert(rgb.end(), palette[y / 2 % 16].begin(), palette[y / 2 % 16].end());

  const std::optional<tessaline::Image> picture = tessaline::image_from_rgb(rgb, 168, 160);
  const std::optional<tessaline::ConvertedPicture> converted =
      tessaline::convert_picture(*picture, tessaline::Edition::B);
  if (!converted) return std::fprintf(stderr, "the picture was refused\n"), 1;

  // The preview's columns 0..167 are the picture; 176..199 the palette
  // colours of each cell line's background, border and auxiliary colour.
  const tessaline::Image& preview = converted->preview;
  for (std::uint32_t y = 0; y < 160; ++y) {
    const std::uint8_t* row = tessaline::image_row(preview, y);
    for (std::uint32_t x = 0; x < 168; ++x)
      for (int c = 0; c < 3; ++c)
        if (row[3 * x + c] != rgb[(168 * y + x) * 3 + c])
          return std::fprintf(stderr, "preview differs at (%u, %u)\n", x, y), 1;
    const tessaline::CellLineRecord& record = converted->screen.records[y / 2];
    const int registers[3] = {record.background, record.border, record.auxiliary};
    for (std::uint32_t x = 176; x < 200; ++x)
      for (int c = 0; c < 3; ++c)
        if (row[3 * x + c] != palette[registers[(x - 176) / 8]][c])
          return std::fprintf(stderr, "swatch differs at (%u, %u)\n", x, y), 1;
  }

  // The contents of the four screen data files, and what the VIC-20 shows for them.
  const auto files = tessaline::screen_file_bytes(converted->screen);
  if (files[0].size() != 3360 || files[1].size() != 1680 || files[2].size() != 80 ||
      files[3].size() != 80)
    return std::fprintf(stderr, "screen data files of the wrong size\n"), 1;
  const tessaline::Image shown = tessaline::draw_screen(converted->screen, palette, true);
  if (shown.pixels != preview.pixels)
    return std::fprintf(stderr, "the screen shows another picture\n"), 1;
  std::printf("converted: 80 cell lines, %zu bytes of screen data\n",
              files[0].size() + files[1].size() + files[2].size() + files[3].size());
  return 0;
}
