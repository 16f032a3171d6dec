// The sixteen VIC-20 colours as 8-bit R, G, B, indexed by VIC colour number
// (the number that colour RAM and the registers $900E/$900F carry).
//
// Any 16 colours make a palette.  Bundled, by name: the converter's two
// editions, A (the later build's table, whose "white" is a light grey) and B
// (the earlier one), and the VICE emulator's default PAL and NTSC colours as it
// shows them.  Palette files (VICE .vpl, GIMP .gpl, or 16 lines of #rrggbb) are
// read by read_palette_file.  Border and character colours are 0 to 7,
// background and auxiliary 0 to 15.

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "tessaline/error.h"

namespace tessaline {

using Rgb = std::array<std::uint8_t, 3>;
using Palette = std::array<Rgb, 16>;

enum class Edition { A, B };

inline constexpr Palette PALETTE_EDITION_A = {{
    {0, 0, 0},
    {217, 218, 216},
    {173, 0, 0},
    {23, 200, 237},
    {213, 1, 128},
    {1, 210, 97},
    {37, 1, 254},
    {169, 211, 0},
    {211, 52, 0},
    {222, 132, 144},
    {212, 113, 166},
    {125, 224, 192},
    {216, 120, 219},
    {121, 222, 128},
    {117, 130, 235},
    {226, 218, 116},
}};

inline constexpr Palette PALETTE_EDITION_B = {{
    {0, 0, 0},
    {255, 255, 255},
    {182, 31, 33},
    {77, 240, 255},
    {180, 63, 255},
    {68, 226, 55},
    {26, 52, 255},
    {220, 215, 27},
    {202, 84, 0},
    {233, 176, 114},
    {231, 146, 147},
    {154, 247, 253},
    {224, 159, 255},
    {143, 228, 147},
    {130, 144, 255},
    {229, 222, 133},
}};

constexpr const Palette& palette_of(Edition edition) {
  return edition == Edition::B ? PALETTE_EDITION_B : PALETTE_EDITION_A;
}

// VICE xvic's default PAL colours, read from its frames (the emulator tests
// measure them with tests/emulator/measure_palette.cjs).
inline constexpr Palette PALETTE_VICE_PAL = {{
    {0x00, 0x00, 0x00},
    {0xff, 0xff, 0xff},
    {0x8b, 0x35, 0x18},
    {0x78, 0xd1, 0xff},
    {0xaa, 0x43, 0xa9},
    {0x63, 0xd1, 0x7d},
    {0x4f, 0x2e, 0xa9},
    {0xd1, 0xe7, 0x5b},
    {0xab, 0x76, 0x16},
    {0xe2, 0xb5, 0xb1},
    {0xd5, 0xa1, 0xc2},
    {0xbd, 0xf8, 0xde},
    {0xd3, 0xaa, 0xfb},
    {0xc0, 0xef, 0xa1},
    {0xa2, 0xa3, 0xd9},
    {0xfe, 0xf5, 0xbe},
}};

// VICE xvic's default NTSC colours, measured the same way.
inline constexpr Palette PALETTE_VICE_NTSC = {{
    {0x00, 0x00, 0x00},
    {0xff, 0xff, 0xff},
    {0x6b, 0x38, 0x1b},
    {0x95, 0xc8, 0xe5},
    {0x8a, 0x50, 0x62},
    {0x76, 0xb0, 0x9e},
    {0x37, 0x2e, 0x6b},
    {0xd1, 0xda, 0x9d},
    {0x91, 0x6e, 0x3e},
    {0xe4, 0xae, 0x98},
    {0xd5, 0x9a, 0x9c},
    {0xb3, 0xee, 0xec},
    {0xd3, 0xa8, 0xd5},
    {0xbd, 0xe8, 0xbb},
    {0x80, 0x96, 0xce},
    {0xff, 0xf2, 0xba},
}};

struct BundledPalette {
  std::string_view name;
  const Palette* colours;
  std::string_view about;  // a few words for a list of choices
};

inline constexpr std::array<BundledPalette, 4> BUNDLED_PALETTES = {{
    {"a", &PALETTE_EDITION_A, "edition A (the default)"},
    {"b", &PALETTE_EDITION_B, "edition B"},
    {"vice-pal", &PALETTE_VICE_PAL, "the VICE emulator's PAL colours"},
    {"vice-ntsc", &PALETTE_VICE_NTSC, "the VICE emulator's NTSC colours"},
}};

// The bundled palette of that name ("a", "b", "vice-pal", "vice-ntsc", in
// any case), or null.
constexpr const Palette* bundled_palette(std::string_view name) {
  for (const BundledPalette& bundled : BUNDLED_PALETTES) {
    bool same = name.size() == bundled.name.size();
    for (std::size_t i = 0; same && i < name.size(); ++i) {
      const char c =
          name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] - 'A' + 'a') : name[i];
      same = c == bundled.name[i];
    }
    if (same) return bundled.colours;
  }
  return nullptr;
}

// A palette read from a file's text, or what is wrong with it: the error
// (Error::wrong_colour_count, bad_colour_number, colour_value_out_of_range,
// or the file's cannot_open, cannot_read, file_too_long), the line it is on
// (1 for the first; 0 when it is not one line's), and the words on that line
// that are wrong.
struct PaletteRead {
  Palette palette{};
  Error error = Error::ok;
  std::size_t line = 0;
  std::string detail;
  std::string system_text;  // the system's words for a file that cannot be opened or read

  bool ok() const { return error == Error::ok; }
};

// The palette in a file's text.  The form is told by the text and the file's
// name: a first line "GIMP Palette" is a GIMP palette (lines of three decimal
// numbers and a name); a name ending in ".vpl" a VICE palette (lines of three
// or four hexadecimal numbers, red, green, blue and VICE's dither value);
// anything else 16 lines of "#rrggbb", each perhaps followed by a name.  All
// three skip empty lines and, except the "#rrggbb" form, lines starting '#'.
PaletteRead palette_from_text(std::string_view text, std::string_view file_name = {});

// The palette file at path.
PaletteRead read_palette_file(const std::filesystem::path& path);

// The bundled palette of that name, else the palette file of that path.
PaletteRead choose_palette(std::string_view name_or_file);

// A read's failure in one line, "<file>, line <n>: <what is wrong>", for
// instance "mine.gpl, line 7: a colour value out of range (0 to 255): 300".
std::string palette_read_message(const PaletteRead& read, std::string_view file);

}  // namespace tessaline
