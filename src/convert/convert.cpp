// The whole conversion of one picture, in memory: a 168 x 160 RGB picture in,
// the VIC-20 screen data and the 200 x 160 preview out.
//
//   1. the palette and the picture go to linear light;
//   2. cell line by cell line, top to bottom, the register search picks the
//      background, border and auxiliary colours and every cell's colour-RAM
//      value, carrying the diffused error down from one cell line to the next;
//   3. the final pass dithers the whole picture again with those colours;
//   4. the preview is drawn from the screen data.

#include <memory>

#include "convert/search_choice.h"
#include "error/no_throw.h"
#include "quantiser/reference/final_redither.h"
#include "quantiser/search/register_search.h"

namespace tessaline {
namespace {

bool stopped(const std::atomic<bool>* stop) {
  return stop && stop->load(std::memory_order_acquire);
}

}  // namespace

bool is_convertible(const Image& picture) {
  return picture.width == SCREEN_WIDTH && picture.height == SCREEN_HEIGHT &&
         picture.kind == PIXEL_RGB && picture.pixels.size() == row_bytes(picture) * SCREEN_HEIGHT;
}

Result<ConvertedPicture> convert_picture_with(const Image& picture, const Palette& palette,
                                              Search search, ProgressFunction progress,
                                              void* context, unsigned threads,
                                              const std::atomic<bool>* stop) {
  if (!is_convertible(picture)) return {{}, Error::not_convertible};
  if (stopped(stop)) return {{}, Error::conversion_stopped};
  return without_throwing([&]() -> Result<ConvertedPicture> {
    // Everything the search needs is allocated here, before the first cell
    // line; its working memory is kept off the stack, which may be a small
    // thread's.  The search's threads live until the conversion ends.
    const auto rows = std::make_unique<CarriedRows>();
    const auto fast = search == Search::fast ? std::make_unique<FastSearch>(threads) : nullptr;
    ConvertedPicture result;
    const LinearPalette linear_palette = linear_palette_of(palette);
    const LinearImage linear = linear_image_of(picture);
    error_rows_clear(rows->errors);

    // A stop is seen at the next cell line; the search's threads end as it
    // returns.
    Conversion conversion{result.screen, linear, linear_palette};
    for (int cell_line = 0; cell_line < CELL_LINES; ++cell_line) {
      if (progress) progress(cell_line, context);
      if (stopped(stop)) return {{}, Error::conversion_stopped};
      if (fast)
        search_registers(conversion, *rows, *fast, cell_line);
      else
        search_registers_exhaustive(conversion, *rows, cell_line);
    }
    if (stopped(stop)) return {{}, Error::conversion_stopped};
    final_redither(conversion);

    Result<Image> preview = draw_screen(result.screen, palette, true);
    if (!preview) return {{}, preview.error};
    result.preview = std::move(*preview);
    return {std::move(result)};
  });
}

Result<ConvertedPicture> convert_picture(const Image& picture, const ConvertOptions& options,
                                         ProgressFunction progress, void* context) {
  return convert_picture_with(picture, options.palette, Search::fast, progress, context,
                              options.threads, options.stop);
}

Result<ConvertedPicture> convert_picture(const Image& picture, Edition edition,
                                         ProgressFunction progress, void* context) {
  if (edition != Edition::A && edition != Edition::B) return {{}, Error::unknown_edition};
  return convert_picture_with(picture, palette_of(edition), Search::fast, progress, context);
}

}  // namespace tessaline
