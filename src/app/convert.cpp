/*
 * Runs one conversion from start to finish and builds RGB pictures from raw bytes. The picture is
 * checked first, then working memory, preview and linear-light copies are set up, and only then
 * are the cell lines searched. Each search call and the closing redither work through the same
 * Conversion, which ties them to the result being returned.
 */
#include "app/convert.h"

#include <algorithm>
#include <memory>

#include "quantiser/final_redither.h"

namespace tessaline {

bool is_convertible(const Image& picture) {
  return picture.width == PICTURE_WIDTH && picture.height == PICTURE_HEIGHT &&
         picture.kind == PIXEL_RGB;
}

std::optional<ConvertedPicture> convert_picture(const Image& picture, const Palette& palette,
                                                ProgressFunction progress, void* context,
                                                CellLineSearch search) {
  if (!is_convertible(picture)) return std::nullopt;
  // Everything the search needs is allocated here, before the first cell line;
  // its working memory is kept off the stack, which may be a small thread's.
  const auto rows = std::make_unique<SearchRows>();
  std::optional<Image> preview = image_create(PREVIEW_WIDTH, PREVIEW_HEIGHT, PIXEL_RGB);
  // An empty return tells the caller the picture is not convertible, so a preview that cannot be
  // made is thrown instead.
  if (!preview) throw std::bad_alloc();
  ConvertedPicture result{ScreenData{}, std::move(*preview)};
  const LinearPalette linear_palette = linear_palette_of(palette);
  const LinearImage linear = linear_image_of(picture);
  // Cleared once, ahead of the loop: the rows carry diffused error from one cell line to the next,
  // so clearing them per line would lose it.
  error_rows_clear(rows->errors);

  Conversion conversion{result.screen, result.preview, linear, palette, linear_palette};
  for (int cell_line = 0; cell_line < CELL_LINES; ++cell_line) {
    if (progress) progress(cell_line, context);
    search(conversion, *rows, cell_line);
  }
  final_redither(conversion);
  return result;
}

std::optional<ConvertedPicture> convert_picture(const Image& picture, Edition edition,
                                                ProgressFunction progress, void* context) {
  return convert_picture(picture, palette_of(edition), progress, context);
}

std::optional<Image> image_from_rgb(std::span<const std::uint8_t> rgb, std::uint32_t width,
                                    std::uint32_t height) {
  // Compared by division, since 3 * width * height can pass 64 bits.
  const std::size_t pixels = rgb.size() / 3;
  // For 168 x 160, 80640 bytes make 26880 pixels, and 26880 / 168 = 160. A zero width or height
  // takes only an empty block, and testing it first keeps width 0 out of the division.
  const bool fits =
      rgb.size() % 3 == 0 &&
      (width == 0 || height == 0 ? pixels == 0 : pixels % width == 0 && pixels / width == height);
  if (!fits) return std::nullopt;
  std::optional<Image> image = image_create(width, height, PIXEL_RGB);
  if (!image) return std::nullopt;
  std::copy(rgb.begin(), rgb.end(), image->pixels.begin());
  return image;
}

}  // namespace tessaline
