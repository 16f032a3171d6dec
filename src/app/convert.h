// The whole conversion of one picture, in memory: a 168 x 160 RGB picture in,
// the VIC-20 screen data and the 200 x 160 preview out.
//
//   1. the palette and the picture go to linear light;
//   2. cell line by cell line, top to bottom, the register search picks the
//      background, border and auxiliary colours and every cell's colour-RAM
//      value, carrying the diffused error down from one cell line to the next;
//   3. the final pass dithers the whole picture again with those colours.
//
// The preview shows the picture in columns 0..167, black in 168..175 and the
// cell line's background, border and auxiliary colours in 176..199.

#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "app/screen_data.h"
#include "colour/palette.h"
#include "image/image.h"
#include "quantiser/register_search.h"

namespace tessaline {

struct ConvertedPicture {
  ScreenData screen;
  Image preview;
};

// Called before each cell line is searched, with its number 0..79.
using ProgressFunction = void (*)(int cell_line, void* context);

// One cell line's search; the programs use search_registers.
using CellLineSearch = void (*)(Conversion& conversion, SearchRows& rows, int cell_line);

// Whether the picture is one the converter takes: 168 x 160 RGB.
bool is_convertible(const Image& picture);

// Converts the picture, or gives nothing when it is not convertible.  Throws
// std::bad_alloc when memory runs out.
std::optional<ConvertedPicture> convert_picture(const Image& picture, const Palette& palette,
                                                ProgressFunction progress = nullptr,
                                                void* context = nullptr,
                                                CellLineSearch search = search_registers);

// The same with the palette edition chosen at run time, for tools that embed
// the converter; the search is the programs' own.
std::optional<ConvertedPicture> convert_picture(const Image& picture, Edition edition,
                                                ProgressFunction progress = nullptr,
                                                void* context = nullptr);

// An RGB picture from a block of width * height R, G, B bytes, row after row
// from the top, or nothing when the block is not exactly that long.
std::optional<Image> image_from_rgb(std::span<const std::uint8_t> rgb, std::uint32_t width,
                                    std::uint32_t height);

}  // namespace tessaline
