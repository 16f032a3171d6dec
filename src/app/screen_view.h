// What a VIC-20 shows for a set of screen data, and reading that screen data
// back from its four files.
//
// The bytes are decoded as the VIC reads them.  A bitmap byte is one pixel row
// of a cell, leftmost pixel in bit 7.  Colour RAM holds four bits: bits 0-2 are
// the character colour, bit 3 set makes the cell multicolour.  A hires cell
// shows bit 1 in the character colour and bit 0 in the background; a
// multicolour cell shows each bit pair as one double-wide pixel:
//   00 background   01 border   10 character colour   11 auxiliary
// $900E bits 4-7 are the auxiliary colour (bits 0-3, the volume, do not show);
// $900F bits 4-7 are the background, bits 0-2 the border, and bit 3 set means
// normal display.  Reverse display (bit 3 clear) is refused rather than drawn,
// since the converter never writes it.

#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/screen_data.h"
#include "colour/palette.h"
#include "image/image.h"

namespace tessaline {

struct ScreenRead {
  std::optional<ScreenData> screen;
  std::string problem;  // when there is no screen: "<file>: <what is wrong>"
};

// Decodes the contents of the four files, given in the order of
// SCREEN_FILE_NAMES; a problem names the file by its bare name.
ScreenRead screen_data_from_files(const std::array<std::vector<std::uint8_t>, 4>& files);

// Reads the four files from folder and decodes them; a problem names the file
// by its path in folder.
ScreenRead read_screen_files(const std::filesystem::path& folder);

inline constexpr std::uint32_t SCREEN_WIDTH = 168;
inline constexpr std::uint32_t SCREEN_HEIGHT = 160;
inline constexpr std::uint32_t SCREEN_WITH_SWATCHES_WIDTH = 200;

// The picture the VIC-20 shows, 168 x 160 RGB in the palette's colours.  With
// swatches it is the converter's 200 x 160 preview layout: columns 168..175
// black, then eight columns each of the cell line's background, border and
// auxiliary colour.  Throws std::bad_alloc when memory runs out.
Image draw_screen(const ScreenData& screen, const Palette& palette, bool swatches);

}  // namespace tessaline
