#include "quantiser/reference/cell_renderer.h"

namespace tessaline {
namespace {

constexpr int WINDOW_SLOTS = 10;
constexpr int WINDOW_ROW = WINDOW_SLOTS * CHANNELS;

}  // namespace

CellRow render_cell_row(const std::int32_t* picture, std::int32_t* current, std::int32_t* next,
                        int d, const CellColours& colours, bool multicolour,
                        const LinearPalette& linear_palette) {
  CellRow out;
  if (!multicolour) {
    for (int step = 0; step < 8; ++step) {
      const int j = d > 0 ? step : 7 - step;
      const int s = j + 1;
      std::int32_t t[3];
      for (int c = 0; c < 3; ++c) t[c] = pixel_target(picture[3 * j + c], current[3 * s + c]);
      std::int64_t best = ERROR_BOUND_PIXEL;
      int choice = 0;
      for (int selector = 0; selector < 2; ++selector) {
        const std::int64_t error = colour_error(t, linear_palette[colours[selector]]);
        if (error < best) {
          best = error;
          choice = selector;
        }
      }
      out.error += best;
      out.byte = static_cast<std::uint8_t>(out.byte | (choice << (7 - j)));
      const LinearColour& p = linear_palette[colours[choice]];
      const std::int32_t e[3] = {t[0] - p[0], t[1] - p[1], t[2] - p[2]};
      diffuse_pixel(current, next, s, d, e);
    }
    return out;
  }
  for (int step = 0; step < 4; ++step) {
    const int j = d > 0 ? 2 * step : 7 - 2 * step;  // first pixel in the sweep
    const int j2 = j + d;
    const int s1 = j + 1;
    const int s2 = j2 + 1;
    std::int32_t t1[3];
    for (int c = 0; c < 3; ++c) t1[c] = pixel_target(picture[3 * j + c], current[3 * s1 + c]);
    std::int64_t best = ERROR_BOUND_PAIR;
    int choice = 0;
    for (int selector = 0; selector < 4; ++selector) {
      const LinearColour& p = linear_palette[colours[selector]];
      std::int32_t t2[3];
      for (int c = 0; c < 3; ++c)
        t2[c] = pixel_target(picture[3 * j2 + c], current[3 * s2 + c] + 7 * (t1[c] - p[c]));
      const std::int64_t error = colour_error(t1, p) + colour_error(t2, p);
      if (error < best) {
        best = error;
        choice = selector;
      }
    }
    out.error += best;
    const int m = (j < j2 ? j : j2) / 2;
    out.byte = static_cast<std::uint8_t>(
        out.byte | (MULTICOLOUR_CODE[static_cast<std::size_t>(choice)] << (6 - 2 * m)));
    const LinearColour& p = linear_palette[colours[choice]];
    std::int32_t e1[3];
    std::int32_t e2[3];
    for (int c = 0; c < 3; ++c) {
      e1[c] = t1[c] - p[c];
      e2[c] = pixel_target(picture[3 * j2 + c], current[3 * s2 + c] + 7 * e1[c]) - p[c];
    }
    diffuse_pair(current, next, s1, d, e1, e2);
  }
  return out;
}

RenderedCell render_cell(const Conversion& conversion, int column, int row, ErrorRows& errors,
                         RenderMode mode, const Registers& registers, int colour_ram) {
  std::array<std::int32_t, 3 * WINDOW_ROW> window;
  for (int r = 0; r < 3; ++r)
    std::copy_n(error_row(errors, r) + column * CHANNELS, WINDOW_ROW,
                window.data() + r * WINDOW_ROW);

  const CellColours colours = cell_colours(registers, colour_ram);
  RenderedCell rendered;
  for (int p = 0; p < CELL_HEIGHT; ++p) {
    const int y = row + p;
    const int d = y % 2 == 0 ? 1 : -1;
    const CellRow done =
        render_cell_row(linear_row(conversion.linear, y) + 3 * column,
                        window.data() + p * WINDOW_ROW, window.data() + (p + 1) * WINDOW_ROW, d,
                        colours, is_multicolour(colour_ram), conversion.linear_palette);
    rendered.bytes[static_cast<std::size_t>(p)] = done.byte;
    rendered.error += done.error;
  }

  if (mode == RenderMode::commit)
    for (int r = 0; r < 3; ++r)
      std::copy_n(window.data() + r * WINDOW_ROW, WINDOW_ROW,
                  error_row(errors, r) + column * CHANNELS);
  return rendered;
}

void store_cell(CellLineRecord& record, int cell, const RenderedCell& rendered, int colour_ram) {
  const auto x = static_cast<std::size_t>(cell);
  record.bitmap_row0[x] = rendered.bytes[0];
  record.bitmap_row1[x] = rendered.bytes[1];
  record.colour_ram[x] = static_cast<std::uint8_t>(colour_ram);
}

}  // namespace tessaline
