/*
 * Works out which colour-RAM cells each block must rewrite and which register carries each value,
 * so that loads made for the next block's VIC registers double as colour stores. plan_blocks walks
 * the blocks in display order over one running copy of both halves, seeded by frame_start_halves.
 * Each plan depends on the ones before it, so the loop's order cannot change.
 */
#include "program/cell_line_scheduler.h"

#include <algorithm>

namespace tessaline {

RegisterValues register_values(const ScreenData& screen, int cell_line) {
  const CellLineRecord& record = screen.records[static_cast<std::size_t>(cell_line)];
  return {COLUMNS_VALUE[static_cast<std::size_t>(colour_half(cell_line))],
          register_900e(record.auxiliary), register_900f(record.background, record.border)};
}

int BlockPlan::stores() const {
  int count = static_cast<int>(x_stores.size() + y_stores.size());
  for (const StoreGroup& group : a_groups) count += static_cast<int>(group.addresses.size());
  return count;
}

// emit_loop sizes its delay from this count and marks the code broken if the instructions it
// writes disagree. With no changed cell the A group for next.auxiliary remains, giving 12 + 4 + 2
// = 18 cycles.
int BlockPlan::work_cycles() const {
  // STX / STA / STY of the registers, LDX and LDY of the next ones, then an
  // LDA for each A group and four cycles for every colour store.
  return 3 * 4 + 2 * 2 + 2 * static_cast<int>(a_groups.size()) + 4 * stores();
}

ColourHalves frame_start_halves(const ScreenData& screen) {
  ColourHalves halves{};
  for (int cell = 0; cell < SCREEN_CELLS; ++cell) {
    const int row = cell / CELLS_PER_LINE;
    const auto column = static_cast<std::size_t>(cell % CELLS_PER_LINE);
    const int last_even = row * CELL_LINES_PER_ROW + CELL_LINES_PER_ROW - 2;
    const int even = row == 0 ? 0 : last_even;
    halves[0][static_cast<std::size_t>(cell)] =
        screen.records[static_cast<std::size_t>(even)].colour_ram[column] & 0x0F;
    halves[1][static_cast<std::size_t>(cell)] =
        screen.records[static_cast<std::size_t>(last_even + 1)].colour_ram[column] & 0x0F;
  }
  return halves;
}

std::array<BlockPlan, CELL_LINES> plan_blocks(const ScreenData& screen) {
  std::array<BlockPlan, CELL_LINES> plans{};
  ColourHalves halves = frame_start_halves(screen);
  for (int block = 0; block < CELL_LINES; ++block) {
    BlockPlan& plan = plans[static_cast<std::size_t>(block)];
    plan.shown = block;
    plan.written = (block + 1) % CELL_LINES;
    plan.next = register_values(screen, plan.written);
    const int x_value = plan.next.columns & 0x0F;
    const int y_value = plan.next.colours & 0x0F;
    const int last_a_value = plan.next.auxiliary & 0x0F;
    std::array<std::vector<int>, 16> by_value;
    auto& half = halves[static_cast<std::size_t>(colour_half(plan.written))];
    const CellLineRecord& record = screen.records[static_cast<std::size_t>(plan.written)];
    const int row = plan.written / CELL_LINES_PER_ROW;
    for (int column = 0; column < CELLS_PER_LINE; ++column) {
      const auto cell = static_cast<std::size_t>(row * CELLS_PER_LINE + column);
      const int value = record.colour_ram[static_cast<std::size_t>(column)] & 0x0F;
      if (half[cell] == value) continue;
      half[cell] = static_cast<std::uint8_t>(value);
      by_value[static_cast<std::size_t>(value)].push_back(colour_address(plan.written, column));
    }
    for (int value = 0; value < 16; ++value) {
      std::vector<int>& addresses = by_value[static_cast<std::size_t>(value)];
      // The nibble of next.auxiliary is held back for the final group, even when X or Y carries it
      // too, so that A ends on that byte.
      if (addresses.empty() || value == last_a_value) continue;
      if (value == x_value) {
        plan.x_stores = addresses;
      } else if (value == y_value) {
        plan.y_stores = addresses;
      } else {
        plan.a_groups.push_back({static_cast<std::uint8_t>(value), addresses});
      }
    }
    // Added even with no addresses: the next block stores A to $900E and relies on this load.
    plan.a_groups.push_back(
        {plan.next.auxiliary, by_value[static_cast<std::size_t>(last_a_value)]});
  }
  return plans;
}

}  // namespace tessaline
