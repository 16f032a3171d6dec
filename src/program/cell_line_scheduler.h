// What each cell line's block does: the register values of the cell line it
// opens, and the colour-RAM stores of the cell line after it into the hidden
// half, grouped by the register that carries each value.  Only cells whose
// value differs from what the half already holds are stored; the halves'
// contents are followed through the frame, so a frame leaves them as it
// found them.

#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "program/memory_map.h"
#include "tessaline/screen.h"

namespace tessaline {

// The two colour-RAM halves' visible cells, low four bits.
using ColourHalves = std::array<std::array<std::uint8_t, SCREEN_CELLS>, 2>;

struct RegisterValues {
  std::uint8_t columns;    // $9002
  std::uint8_t auxiliary;  // $900E
  std::uint8_t colours;    // $900F
};

RegisterValues register_values(const ScreenData& screen, int cell_line);

// Stores of one value from one register.
struct StoreGroup {
  std::uint8_t value;  // the loaded byte; colour RAM takes its low four bits
  std::vector<int> addresses;
};

struct BlockPlan {
  int shown = 0;                     // the cell line whose registers the block stores first
  int written = 0;                   // the cell line whose colours it writes
  RegisterValues next{};             // the registers of `written`, loaded for the next block
  std::vector<int> x_stores;         // low nibble of next.columns
  std::vector<int> y_stores;         // low nibble of next.colours
  std::vector<StoreGroup> a_groups;  // each loaded into A; the last is next.auxiliary
  int stores() const;
  int work_cycles() const;  // register stores, loads and colour stores
};

// The halves as the display loop finds them at the top of every frame: each
// row of the even half holds the row's last even cell line but row 0, which
// holds cell line 0; the odd half holds each row's last odd cell line.
ColourHalves frame_start_halves(const ScreenData& screen);

// The 80 blocks' plans: block n shows cell line n and writes cell line
// n + 1 (block 79, in the vertical blank, writes cell line 0).
std::array<BlockPlan, CELL_LINES> plan_blocks(const ScreenData& screen);

}  // namespace tessaline
