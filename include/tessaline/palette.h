// The sixteen VIC-20 colours as 8-bit R, G, B, indexed by VIC colour number
// (the number that colour RAM and the registers $900E/$900F carry).
//
// Two editions exist: A, the later build's table, and B, the earlier one.  In
// edition A "white" is a light grey.  Both are plain data; a program picks one.
// Border and character colours are 0 to 7, background and auxiliary 0 to 15.

#pragma once

#include <array>
#include <cstdint>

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

}  // namespace tessaline
