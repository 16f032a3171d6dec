// The VIC-20 program, checked without an emulator: a small 6502 that runs the
// generated code with the cycle counts of the instruction table, so that the
// timing of every store, the colour RAM each cell line finds, the memory map
// and the loader can be checked for any screen.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "program/cell_line_scheduler.h"
#include "program/code_emitter.h"
#include "program/program_builder.h"
#include "tessaline/tessaline.h"
#include "test_support.h"

namespace tessaline::testing {
namespace {

struct Store {
  long cycle;
  int address;
  std::uint8_t value;
};

// Runs 6502 code in 64K of RAM.  Reads of $9121 (the keyboard's rows) give
// `keyboard_rows`: $FF, no key, unless a test presses one.  Counts cycles and
// records stores.
struct Cpu {
  std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(0x10000, 0);
  int pc = 0, a = 0, x = 0, y = 0, s = 0xFF;
  bool n = false, z = false, c = false;
  long cycle = 0;
  std::vector<Store> stores;
  bool unknown = false;
  int keyboard_rows = 0xFF;

  int read(int address) const {
    return address == 0x9121 ? keyboard_rows : memory[address & 0xFFFF];
  }
  int word(int address) const { return read(address) | read(address + 1) << 8; }
  void flags(int value) {
    n = (value & 0x80) != 0;
    z = (value & 0xFF) == 0;
  }
  void step() {
    const std::optional<Instruction> found = decode_instruction(memory[pc]);
    if (!found) {
      unknown = true;
      return;
    }
    const Instruction& in = *found;
    const int operand = operand_length(in.mode) == 2 ? word(pc + 1) : read(pc + 1);
    const int next = pc + 1 + operand_length(in.mode);
    int cycles = in.cycles;
    int address = 0;
    switch (in.mode) {
      case Mode::zero_page:
      case Mode::absolute:
        address = operand;
        break;
      case Mode::absolute_x:
        address = operand + x;
        break;
      case Mode::absolute_y:
        address = operand + y;
        break;
      case Mode::indirect_y:
        address = word(operand) + y;
        break;
      default:
        break;
    }
    const int base = in.mode == Mode::indirect_y ? word(operand) : operand;
    if (in.page_penalty && !same_page(base, address)) ++cycles;
    const auto value = [&] { return in.mode == Mode::immediate ? operand : read(address); };
    const auto store = [&](int byte) {
      memory[address & 0xFFFF] = static_cast<std::uint8_t>(byte);
      stores.push_back({cycle + cycles - 1, address, static_cast<std::uint8_t>(byte)});
    };
    const auto branch = [&](bool taken) {
      const int target = next + static_cast<std::int8_t>(operand);
      cycles = branch_cycles(pc, target, taken);
      return taken ? target : next;
    };
    int to = next;
    switch (in.op) {
      case Op::lda:
        flags(a = value());
        break;
      case Op::ldx:
        flags(x = value());
        break;
      case Op::ldy:
        flags(y = value());
        break;
      case Op::sta:
        store(a);
        break;
      case Op::stx:
        store(x);
        break;
      case Op::sty:
        store(y);
        break;
      case Op::bit:
        n = (value() & 0x80) != 0;
        z = (value() & a) == 0;
        break;
      case Op::cmp:
      case Op::cpx: {
        const int left = in.op == Op::cmp ? a : x;
        c = left >= value();
        flags(left - value());
        break;
      }
      case Op::nop:
      case Op::sei:
      case Op::cld:
        break;
      case Op::dex:
        flags(x = (x - 1) & 0xFF);
        break;
      case Op::dey:
        flags(y = (y - 1) & 0xFF);
        break;
      case Op::inx:
        flags(x = (x + 1) & 0xFF);
        break;
      case Op::iny:
        flags(y = (y + 1) & 0xFF);
        break;
      case Op::inc: {
        const int byte = (read(address) + 1) & 0xFF;
        memory[address] = static_cast<std::uint8_t>(byte);
        flags(byte);
        break;
      }
      case Op::txs:
        s = x;
        break;
      case Op::bne:
        to = branch(!z);
        break;
      case Op::beq:
        to = branch(z);
        break;
      case Op::bpl:
        to = branch(!n);
        break;
      case Op::bmi:
        to = branch(n);
        break;
      case Op::jmp:
        to = in.mode == Mode::indirect ? word(operand) : operand;
        break;
    }
    cycle += cycles;
    pc = to;
  }
};

// The program loaded at $1201 and run from its SYS address until it reads
// the raster ($9004, the sync): the mover and the start-up code have run.
Cpu loaded(const BuiltProgram& built) {
  Cpu cpu;
  const std::vector<std::uint8_t>& bytes = built.program.bytes;
  std::copy(bytes.begin() + 2, bytes.end(), cpu.memory.begin() + BASIC_START);
  cpu.pc = built.layout.mover;
  for (int steps = 0; steps < 1'000'000 && !cpu.unknown; ++steps) {
    const std::optional<Instruction> next = decode_instruction(cpu.memory[cpu.pc]);
    if (next && next->mode == Mode::absolute && cpu.word(cpu.pc + 1) == VIC_RASTER) break;
    cpu.step();
  }
  return cpu;
}

ScreenData screen_of(const char* golden) {
  const Result<ScreenData> read = read_screen_files(GOLDEN / golden);
  EXPECT_TRUE(read.ok()) << golden;
  return read.value;
}

// 16 different colour-RAM values in every cell line, every cell changing
// from one cell line to the next and both registers changing every time.
ScreenData worst_case() {
  ScreenData screen;
  for (int line = 0; line < CELL_LINES; ++line) {
    CellLineRecord& record = screen.records[static_cast<std::size_t>(line)];
    for (int x = 0; x < CELLS_PER_LINE; ++x) {
      record.colour_ram[static_cast<std::size_t>(x)] =
          static_cast<std::uint8_t>((x + 3 * line) % 16);
      record.bitmap_row0[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(line * 7 + x);
      record.bitmap_row1[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(x * 13 + line);
    }
    record.background = static_cast<std::uint8_t>(line % 16);
    record.border = static_cast<std::uint8_t>(line % 8);
    record.auxiliary = static_cast<std::uint8_t>((line * 7 + 5) % 16);
  }
  return screen;
}

ScreenData random_screen(unsigned seed) {
  ScreenData screen;
  unsigned noise = seed;
  const auto next = [&](int range) {
    noise = noise * 1103515245u + 12345u;
    return static_cast<std::uint8_t>((noise >> 16) % static_cast<unsigned>(range));
  };
  for (CellLineRecord& record : screen.records) {
    for (int x = 0; x < CELLS_PER_LINE; ++x) {
      record.colour_ram[static_cast<std::size_t>(x)] = next(16);
      record.bitmap_row0[static_cast<std::size_t>(x)] = next(256);
      record.bitmap_row1[static_cast<std::size_t>(x)] = next(256);
    }
    record.background = next(16);
    record.border = next(8);
    record.auxiliary = next(16);
  }
  return screen;
}

struct Case {
  const char* name;
  ScreenData screen;
};

std::vector<Case> cases() {
  return {{"coffee-A", screen_of("coffee-A")},
          {"coffee-B", screen_of("coffee-B")},
          {"gradient-A", screen_of("gradient-A")},
          {"gradient-B", screen_of("gradient-B")},
          {"worst case", worst_case()},
          {"random", random_screen(7)},
          {"all black", ScreenData{}}};
}

constexpr std::array<VideoStandard, 2> STANDARDS = {VideoStandard::pal, VideoStandard::ntsc};

// Two frames of the display loop from its entry, as the sync leaves it.
// Every cell line's three register stores land at their cycles in every
// frame, every colour-RAM store goes to the half not shown, and when a
// cell line's half is switched in it holds exactly that cell line's values.
TEST(VicProgram, EveryStoreLandsInItsWindowOnEveryFrame) {
  for (const VideoStandard standard : STANDARDS) {
    const RasterTiming& timing = raster_timing(standard);
    for (const Case& c : cases()) {
      SCOPED_TRACE(std::string(c.name) + (standard == VideoStandard::pal ? " PAL" : " NTSC"));
      const Result<BuiltProgram> built = build_vic_program(c.screen, standard, timing);
      ASSERT_TRUE(built.ok());
      Cpu cpu = loaded(*built);
      ASSERT_FALSE(cpu.unknown);
      const RegisterValues first = register_values(c.screen, 0);
      cpu.a = first.auxiliary;
      cpu.x = first.columns;
      cpu.y = first.colours;
      // The colour RAM as the start-up code left it.
      std::array<std::vector<std::uint8_t>, 2> halves;
      for (int half = 0; half < 2; ++half)
        halves[static_cast<std::size_t>(half)].assign(
            cpu.memory.begin() + COLOUR_RAM[static_cast<std::size_t>(half)],
            cpu.memory.begin() + COLOUR_RAM[static_cast<std::size_t>(half)] + SCREEN_CELLS);
      cpu.pc = LOOP_ORIGIN;
      cpu.cycle = 0;
      cpu.stores.clear();
      const long frame = timing.frame_cycles();
      const long line = timing.cell_line_cycles();
      while (cpu.cycle < 2 * frame && !cpu.unknown) cpu.step();
      ASSERT_FALSE(cpu.unknown);
      EXPECT_EQ(cpu.cycle, 2 * frame);  // the loop takes exactly one frame
      EXPECT_EQ(cpu.pc, LOOP_ORIGIN);

      int shown = -1;  // the half last switched in
      std::vector<Store> registers;
      for (const Store& store : cpu.stores) {
        if (store.address == VIC_AUXILIARY || store.address == VIC_COLOURS) {
          registers.push_back(store);
        } else if (store.address == VIC_COLUMNS) {
          registers.push_back(store);
          shown = store.value >> 7;
          const long cell_line = store.cycle % frame / line;
          const auto& half = halves[static_cast<std::size_t>(shown)];
          const CellLineRecord& record = c.screen.records[static_cast<std::size_t>(cell_line)];
          for (int x = 0; x < CELLS_PER_LINE; ++x)
            ASSERT_EQ(half[static_cast<std::size_t>(cell_line / 8 * CELLS_PER_LINE + x)],
                      record.colour_ram[static_cast<std::size_t>(x)])
                << "cell line " << cell_line << " cell " << x;
        } else {
          const int half = store.address >= COLOUR_RAM[1] ? 1 : 0;
          const int cell = store.address - COLOUR_RAM[static_cast<std::size_t>(half)];
          ASSERT_TRUE(cell >= 0 && cell < SCREEN_CELLS) << store.address;
          ASSERT_NE(half, shown) << "a store into the shown half at cycle " << store.cycle;
          halves[static_cast<std::size_t>(half)][static_cast<std::size_t>(cell)] =
              store.value & 0x0F;
        }
      }
      ASSERT_EQ(registers.size(), std::size_t{3 * 2 * CELL_LINES});
      for (std::size_t i = 0; i < registers.size(); ++i) {
        const long cell_line = static_cast<long>(i / 3) % CELL_LINES;
        const long frame_start = static_cast<long>(i / 3 / CELL_LINES) * frame;
        const RegisterValues want = register_values(c.screen, static_cast<int>(cell_line));
        const std::array<std::pair<int, int>, 3> order = {{{VIC_COLUMNS, want.columns},
                                                           {VIC_AUXILIARY, want.auxiliary},
                                                           {VIC_COLOURS, want.colours}}};
        EXPECT_EQ(registers[i].address, order[i % 3].first);
        EXPECT_EQ(registers[i].value, order[i % 3].second);
        EXPECT_EQ(registers[i].cycle,
                  frame_start + cell_line * line + 3 + 4 * static_cast<long>(i % 3))
            << "cell line " << cell_line;
      }
    }
  }
}

// A key hands the machine back: within a frame of the key going down, the
// loop jumps through the reset vector; with no key it runs on.
TEST(VicProgram, AKeyResetsTheMachine) {
  constexpr int RESET = 0xFD22;  // where the KERNAL's reset starts
  for (const VideoStandard standard : STANDARDS) {
    SCOPED_TRACE(standard == VideoStandard::pal ? "PAL" : "NTSC");
    const RasterTiming& timing = raster_timing(standard);
    const Result<BuiltProgram> built = build_vic_program(screen_of("coffee-A"), standard, timing);
    ASSERT_TRUE(built.ok());
    for (const int rows : {0xFF, 0xFE, 0x7F}) {
      SCOPED_TRACE(::testing::Message() << "keyboard rows " << rows);
      Cpu cpu = loaded(*built);
      cpu.memory[RESET_VECTOR] = RESET & 0xFF;
      cpu.memory[RESET_VECTOR + 1] = RESET >> 8;
      cpu.pc = LOOP_ORIGIN;
      cpu.cycle = 0;
      cpu.keyboard_rows = rows;
      while (cpu.cycle < 3 * timing.frame_cycles() && cpu.pc != RESET && !cpu.unknown) cpu.step();
      ASSERT_FALSE(cpu.unknown);
      if (rows == 0xFF) {
        EXPECT_NE(cpu.pc, RESET);
      } else {
        EXPECT_EQ(cpu.pc, RESET);
        EXPECT_LE(cpu.cycle, timing.frame_cycles());
      }
    }
  }
}

// After the mover and the start-up code: each screen cell's character holds
// the cell's 16 bitmap rows, the two matrices agree, no character's bytes
// fall in a matrix, and the parts of the memory map neither overlap nor pass
// the expansion the report names.
TEST(VicProgram, MemoryMapHoldsTheScreenAndFitsItsExpansion) {
  for (const VideoStandard standard : STANDARDS) {
    for (const Case& c : cases()) {
      SCOPED_TRACE(c.name);
      const Result<BuiltProgram> built =
          build_vic_program(c.screen, standard, raster_timing(standard));
      ASSERT_TRUE(built.ok());
      const ProgramLayout& layout = built->layout;
      const ProgramReport& report = built->program.report;
      const Cpu cpu = loaded(*built);
      ASSERT_FALSE(cpu.unknown);
      for (int cell = 0; cell < SCREEN_CELLS; ++cell) {
        const int code = cpu.memory[static_cast<std::size_t>(SCREEN_MATRIX[0] + cell)];
        EXPECT_EQ(cpu.memory[static_cast<std::size_t>(SCREEN_MATRIX[1] + cell)], code);
        const int start = CHARACTER_MEMORY + CHARACTER_BYTES * code;
        for (const int matrix : SCREEN_MATRIX)
          EXPECT_TRUE(start + CHARACTER_BYTES <= matrix || start >= matrix + SCREEN_CELLS) << code;
        for (int y = 0; y < CHARACTER_BYTES; ++y) {
          const CellLineRecord& record =
              c.screen.records[static_cast<std::size_t>(cell / CELLS_PER_LINE * 8 + y / 2)];
          const auto& row = y % 2 == 0 ? record.bitmap_row0 : record.bitmap_row1;
          ASSERT_EQ(cpu.memory[static_cast<std::size_t>(start + y)],
                    row[static_cast<std::size_t>(cell % CELLS_PER_LINE)]);
        }
      }
      EXPECT_EQ(layout.block_starts[0], LOOP_ORIGIN);
      EXPECT_LE(layout.loop_end, layout.startup);
      EXPECT_LE(layout.startup_end, layout.mover);  // the copy never reaches the mover
      const int copied_end = LOW_IMAGE + (layout.mover - layout.source + 255) / 256 * 256;
      EXPECT_LE(copied_end, layout.mover);
      EXPECT_EQ(layout.file_end - BASIC_START + 2, static_cast<int>(report.file_bytes));
      EXPECT_EQ(report.highest_address, layout.file_end - 1);
      EXPECT_EQ(report.expansion_kb, layout.file_end <= EXPANSION_8K_END ? 8 : 16);
      EXPECT_LE(layout.file_end, EXPANSION_16K_END);
      // The BASIC line: 10 SYS <the mover>.
      const std::vector<std::uint8_t>& bytes = built->program.bytes;
      EXPECT_EQ(bytes[0] | bytes[1] << 8, BASIC_START);
      const std::string sys(bytes.begin() + 7, bytes.begin() + 7 + 5);
      EXPECT_EQ(bytes[6], 0x9E);
      EXPECT_EQ(std::stoi(sys), layout.mover);
    }
  }
}

// Every cell line's block, the worst case's included, fits its two raster
// lines with room to spare, and the report says so.
TEST(VicProgram, TheWorstCaseSchedulesOnBothStandards) {
  for (const VideoStandard standard : STANDARDS) {
    const Result<VicProgram> program = make_vic_program(worst_case(), standard);
    ASSERT_TRUE(program.ok());
    const ProgramReport& report = program->report;
    EXPECT_TRUE(report.inexact_cell_lines.empty());
    EXPECT_EQ(report.cycles_per_cell_line, standard == VideoStandard::pal ? 142 : 130);
    for (int block = 0; block + 1 < CELL_LINES; ++block) {
      EXPECT_EQ(report.colour_stores[static_cast<std::size_t>(block)], CELLS_PER_LINE);
      EXPECT_EQ(report.cycles[static_cast<std::size_t>(block)], 128) << block;
    }
    EXPECT_EQ(report.expansion_kb, 16);
    const std::string text = program_report_text(report);
    EXPECT_NE(text.find("busiest 128"), std::string::npos) << text;
    EXPECT_NE(text.find("not shown exactly: none"), std::string::npos) << text;
  }
  const Result<VicProgram> coffee = make_vic_program(screen_of("coffee-A"), VideoStandard::pal);
  ASSERT_TRUE(coffee.ok());
  EXPECT_EQ(coffee->report.expansion_kb, 8);
  EXPECT_NE(program_report_text(coffee->report).find("(fits +8K)"), std::string::npos);
}

// The cell lines' stores are only the cells that change: a still screen
// needs none, and one cell changing on one cell line costs one store in the
// block before it and one in the block after the next (the other half).
TEST(VicProgram, OnlyChangedCellsAreStored) {
  ScreenData screen = screen_of("gradient-A");
  for (CellLineRecord& record : screen.records) record = screen.records[0];
  const std::array<BlockPlan, CELL_LINES> still = plan_blocks(screen);
  for (const BlockPlan& plan : still) EXPECT_EQ(plan.stores(), 0);
  screen.records[10].colour_ram[4] =
      static_cast<std::uint8_t>(screen.records[10].colour_ram[4] ^ 1);
  const std::array<BlockPlan, CELL_LINES> one = plan_blocks(screen);
  for (int block = 0; block < CELL_LINES; ++block)
    EXPECT_EQ(one[static_cast<std::size_t>(block)].stores(), block == 9 || block == 11 ? 1 : 0)
        << block;
}

TEST(VicProgram, RefusesColoursTheRegistersCannotHold) {
  const std::array<void (*)(CellLineRecord&), 4> spoil = {
      [](CellLineRecord& r) { r.border = 8; }, [](CellLineRecord& r) { r.background = 16; },
      [](CellLineRecord& r) { r.auxiliary = 16; },
      [](CellLineRecord& r) { r.colour_ram[20] = 16; }};
  for (const auto& fault : spoil) {
    ScreenData screen;
    fault(screen.records[79]);
    EXPECT_EQ(make_vic_program(screen, VideoStandard::pal).error, Error::colour_out_of_range);
  }
}

// The table's counts that the timing rests on, with the page crossings.
TEST(InstructionTable, CountsCyclesWithPageCrossings) {
  struct Count {
    Op op;
    Mode mode;
    std::uint8_t opcode;
    int cycles;
  };
  const Count counts[] = {
      {Op::sta, Mode::absolute, 0x8D, 4}, {Op::stx, Mode::absolute, 0x8E, 4},
      {Op::sty, Mode::absolute, 0x8C, 4}, {Op::lda, Mode::immediate, 0xA9, 2},
      {Op::nop, Mode::implied, 0xEA, 2},  {Op::bit, Mode::zero_page, 0x24, 3},
      {Op::jmp, Mode::absolute, 0x4C, 3}, {Op::sta, Mode::absolute_x, 0x9D, 5},
  };
  for (const Count& count : counts) {
    const std::optional<Instruction> found = find_instruction(count.op, count.mode);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->opcode, count.opcode);
    EXPECT_EQ(found->cycles, count.cycles);
  }
  EXPECT_TRUE(find_instruction(Op::lda, Mode::absolute_x)->page_penalty);
  EXPECT_FALSE(find_instruction(Op::sta, Mode::absolute_x)->page_penalty);
  EXPECT_EQ(branch_cycles(0x20F0, 0x20F0, false), 2);
  EXPECT_EQ(branch_cycles(0x20F0, 0x20E0, true), 3);
  EXPECT_EQ(branch_cycles(0x20FE, 0x20F0, true), 4);  // the next instruction is at $2100
  // Delays of every length from 2 to 600 take exactly that long, wherever
  // they start in a page.
  for (int start : {0x2000, 0x20F7, 0x20FD}) {
    for (int cycles = 2; cycles <= 600; ++cycles) {
      Code code{start, {}, {}, {}, false};
      emit_delay(code, cycles);
      emit(code, Op::jmp, Mode::absolute, 0);
      Cpu cpu;
      std::copy(code.bytes.begin(), code.bytes.end(), cpu.memory.begin() + start);
      cpu.pc = start;
      while (cpu.pc != 0 && !cpu.unknown) cpu.step();
      ASSERT_EQ(cpu.cycle - 3, cycles) << "from " << start;
    }
  }
}

}  // namespace
}  // namespace tessaline::testing
