// The VIC-20 program, checked without an emulator: a small 6502 that runs the
// generated code with the cycle counts of the instruction table, so that the
// timing of every store, the colour RAM each cell line finds, the memory map
// and the loader can be checked for any screen.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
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
// `keyboard_rows`: $FF, no key, unless a test presses one.  Colour RAM keeps
// four bits.  With a raster, $9004 and bit 7 of $9003 count its lines, a line
// starting every `cycles_per_line` cycles from cycle 0.  A JSR to the
// KERNAL's CHROUT is recorded in `printed` and returns at once.  Counts
// cycles and records stores.
struct Cpu {
  std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(0x10000, 0);
  int pc = 0, a = 0, x = 0, y = 0, s = 0xFF;
  bool n = false, z = false, c = false;
  long cycle = 0;
  std::vector<Store> stores;
  bool unknown = false;
  int keyboard_rows = 0xFF;
  const RasterTiming* raster = nullptr;
  std::string printed;

  int raster_line(long at) const {
    return static_cast<int>(at / raster->cycles_per_line % raster->lines_per_frame);
  }
  int read(int address, long at = 0) const {
    if (address == 0x9121) return keyboard_rows;
    if (raster && address == VIC_RASTER) return raster_line(at) >> 1;
    if (raster && address == VIC_ROWS)
      return (raster_line(at) & 1) << 7 | (memory[VIC_ROWS] & 0x7F);
    return memory[address & 0xFFFF];
  }
  int word(int address) const { return read(address) | read(address + 1) << 8; }
  void flags(int value) {
    n = (value & 0x80) != 0;
    z = (value & 0xFF) == 0;
  }
  void push(int byte) {
    memory[static_cast<std::size_t>(0x100 + s)] = static_cast<std::uint8_t>(byte);
    s = (s - 1) & 0xFF;
  }
  int pull() {
    s = (s + 1) & 0xFF;
    return memory[static_cast<std::size_t>(0x100 + s)];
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
    const auto value = [&] {
      return in.mode == Mode::immediate ? operand : read(address, cycle + cycles - 1);
    };
    const auto store = [&](int byte) {
      const bool colour_ram = address >= 0x9400 && address < 0x9800;
      memory[address & 0xFFFF] = static_cast<std::uint8_t>(colour_ram ? byte & 0x0F : byte);
      stores.push_back({cycle + cycles - 1, address, static_cast<std::uint8_t>(byte)});
    };
    const auto branch = [&](bool taken) {
      const int target = next + static_cast<std::int8_t>(operand);
      cycles = branch_cycles(pc, target, taken);
      return taken ? target : next;
    };
    const auto compare = [&](int left) {
      c = left >= value();
      flags(left - value());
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
        compare(a);
        break;
      case Op::cpx:
        compare(x);
        break;
      case Op::cpy:
        compare(y);
        break;
      case Op::and_:
        flags(a &= value());
        break;
      case Op::ora:
        flags(a |= value());
        break;
      case Op::asl:
        c = (a & 0x80) != 0;
        flags(a = (a << 1) & 0xFF);
        break;
      case Op::lsr:
        c = (a & 1) != 0;
        flags(a >>= 1);
        break;
      case Op::nop:
      case Op::sei:
      case Op::cli:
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
      case Op::inc:
      case Op::dec: {
        const int byte = (read(address) + (in.op == Op::inc ? 1 : -1)) & 0xFF;
        store(byte);
        flags(byte);
        break;
      }
      case Op::adc: {
        const int sum = a + value() + (c ? 1 : 0);
        c = sum > 0xFF;
        flags(a = sum & 0xFF);
        break;
      }
      case Op::sec:
        c = true;
        break;
      case Op::txs:
        s = x;
        break;
      case Op::tax:
        flags(x = a);
        break;
      case Op::tay:
        flags(y = a);
        break;
      case Op::txa:
        flags(a = x);
        break;
      case Op::tya:
        flags(a = y);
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
      case Op::bcc:
        to = branch(!c);
        break;
      case Op::bcs:
        to = branch(c);
        break;
      case Op::jmp:
        to = in.mode == Mode::indirect ? word(operand) : operand;
        break;
      case Op::jsr:
        if (operand == KERNAL_CHROUT) {
          printed += static_cast<char>(a);
          break;
        }
        push((next - 1) >> 8);
        push((next - 1) & 0xFF);
        to = operand;
        break;
      case Op::rts: {
        const int low = pull();
        to = (pull() << 8 | low) + 1;
        break;
      }
    }
    cycle += cycles;
    pc = to;
  }
};

// BASIC's SYS: the program's entry called with a return to RETURNED.
constexpr int RETURNED = 0xE000;

// The machine as the KERNAL leaves it with an expansion: its screen at
// $1000, colour RAM, VIC registers and the VIAs, made up but known.
void kernal_machine(Cpu& cpu) {
  for (int address = 0x1000; address < 0x1200; ++address)
    cpu.memory[static_cast<std::size_t>(address)] = static_cast<std::uint8_t>(address * 7 + 3);
  for (int address = 0x9400; address < 0x9800; ++address)
    cpu.memory[static_cast<std::size_t>(address)] = static_cast<std::uint8_t>(address % 13 & 0x0F);
  const std::array<std::uint8_t, 16> vic = {0x0C, 0x26, 0x16, 0x2E, 0, 0xC0, 0, 0,
                                            0xFF, 0xFF, 0,    0,    0, 0,    0, 0x1B};
  std::copy(vic.begin(), vic.end(), cpu.memory.begin() + VIC);
  cpu.memory[0x911E] = 0xC0;
  cpu.memory[0x912E] = 0xC0;
  cpu.memory[0x9120] = 0xF7;
  cpu.memory[0x9122] = 0xFF;
}

// The program loaded at $1201 on that machine, called at its SYS address
// with the raster of `machine`, `start` cycles into a frame.
Cpu called(const BuiltProgram& built, const RasterTiming& machine, long start = 12345) {
  Cpu cpu;
  kernal_machine(cpu);
  const std::vector<std::uint8_t>& bytes = built.program.bytes;
  std::copy(bytes.begin() + 2, bytes.end(), cpu.memory.begin() + BASIC_START);
  cpu.raster = &machine;
  cpu.cycle = start;
  cpu.push((RETURNED - 1) >> 8);
  cpu.push((RETURNED - 1) & 0xFF);
  cpu.pc = built.layout.entry;
  return cpu;
}

// Runs until pc reaches `until` (or RETURNED), at most `limit` cycles.
void run(Cpu& cpu, int until, long limit) {
  const long end = cpu.cycle + limit;
  while (cpu.pc != until && cpu.pc != RETURNED && cpu.cycle < end && !cpu.unknown) cpu.step();
}

// The program called on its own standard's machine and run to the display
// loop's entry: the checks, the start-up code and the sync have run.
Cpu loaded(const BuiltProgram& built, const RasterTiming& timing, long start = 12345) {
  Cpu cpu = called(built, timing, start);
  run(cpu, built.layout.block_starts[0], 2'000'000);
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

constexpr long modulo(long value, long by) { return (value % by + by) % by; }

// Two frames of the display loop from its entry, as the sync leaves it,
// wherever in a frame the program was called.  Cell line 0's $9002 store
// lands at its raster line and phase; every cell line's three register
// stores land at their cycles in every frame, and the $900F store of cell
// line 0's colours two raster lines after cell line 79's; every colour-RAM
// store goes to the half not shown, and when a cell line's half is switched
// in it holds exactly that cell line's values.
TEST(VicProgram, EveryStoreLandsInItsWindowOnEveryFrame) {
  for (const VideoStandard standard : STANDARDS) {
    const RasterTiming& timing = raster_timing(standard);
    for (const Case& c : cases()) {
      for (const long start : {0L, 12345L, 20001L}) {
        SCOPED_TRACE(std::string(c.name) + (standard == VideoStandard::pal ? " PAL" : " NTSC") +
                     " called at cycle " + std::to_string(start));
        const Result<BuiltProgram> built = build_vic_program(c.screen, standard, timing);
        ASSERT_TRUE(built.ok());
        Cpu cpu = loaded(*built, timing, start);
        ASSERT_FALSE(cpu.unknown);
        ASSERT_EQ(cpu.pc, built->layout.block_starts[0]);
        const RegisterValues first = register_values(c.screen, 0);
        EXPECT_EQ(cpu.a, first.auxiliary);
        EXPECT_EQ(cpu.x, first.columns);
        EXPECT_EQ(cpu.y, first.colours);
        // The colour RAM as the start-up code left it.
        std::array<std::vector<std::uint8_t>, 2> halves;
        for (int half = 0; half < 2; ++half)
          halves[static_cast<std::size_t>(half)].assign(
              cpu.memory.begin() + COLOUR_RAM[static_cast<std::size_t>(half)],
              cpu.memory.begin() + COLOUR_RAM[static_cast<std::size_t>(half)] + SCREEN_CELLS);
        const long entry = cpu.cycle;
        cpu.stores.clear();
        const long frame = timing.frame_cycles();
        const long line = timing.cell_line_cycles();
        EXPECT_EQ(
            modulo(entry + 3, frame),
            modulo(timing.first_picture_line() * timing.cycles_per_line + timing.register_phase,
                   frame));
        while (cpu.cycle < entry + 2 * frame && !cpu.unknown) cpu.step();
        ASSERT_FALSE(cpu.unknown);
        EXPECT_EQ(cpu.cycle, entry + 2 * frame);  // the loop takes exactly one frame
        EXPECT_EQ(cpu.pc, built->layout.block_starts[0]);

        int shown = -1;  // the half last switched in
        std::vector<Store> registers;
        for (const Store& store : cpu.stores) {
          if (store.address == VIC_AUXILIARY || store.address == VIC_COLOURS) {
            registers.push_back(store);
          } else if (store.address == VIC_COLUMNS) {
            registers.push_back(store);
            shown = store.value >> 7;
            const long cell_line = (store.cycle - entry) % frame / line;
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
        constexpr std::size_t PER_FRAME = 3 * CELL_LINES + 1;
        ASSERT_EQ(registers.size(), 2 * PER_FRAME);
        for (std::size_t i = 0; i < registers.size(); ++i) {
          const std::size_t in_frame = i % PER_FRAME;
          const long frame_start = entry + static_cast<long>(i / PER_FRAME) * frame;
          if (in_frame == 3 * CELL_LINES) {
            EXPECT_EQ(registers[i].address, VIC_COLOURS);
            EXPECT_EQ(registers[i].value, first.colours);
            EXPECT_EQ(registers[i].cycle, frame_start + CELL_LINES * line + 11);
            continue;
          }
          const long cell_line = static_cast<long>(in_frame / 3);
          const RegisterValues want = register_values(c.screen, static_cast<int>(cell_line));
          const std::array<std::pair<int, int>, 3> order = {{{VIC_COLUMNS, want.columns},
                                                             {VIC_AUXILIARY, want.auxiliary},
                                                             {VIC_COLOURS, want.colours}}};
          EXPECT_EQ(registers[i].address, order[in_frame % 3].first);
          EXPECT_EQ(registers[i].value, order[in_frame % 3].second);
          EXPECT_EQ(registers[i].cycle,
                    frame_start + cell_line * line + 3 + 4 * static_cast<long>(in_frame % 3))
              << "cell line " << cell_line;
        }
      }
    }
  }
}

// The picture's memory as the start-up code leaves it: each screen cell's
// character holds the cell's 16 bitmap rows, the two matrices agree, and no
// character's bytes fall in a matrix, the BASIC lines or the first code.
void expect_picture_in_place(const Cpu& cpu, const ScreenData& screen) {
  for (int cell = 0; cell < SCREEN_CELLS; ++cell) {
    const int code = cpu.memory[static_cast<std::size_t>(SCREEN_MATRIX[0] + cell)];
    EXPECT_EQ(cpu.memory[static_cast<std::size_t>(SCREEN_MATRIX[1] + cell)], code);
    const int start = CHARACTER_MEMORY + CHARACTER_BYTES * code;
    for (const int matrix : SCREEN_MATRIX)
      EXPECT_TRUE(start + CHARACTER_BYTES <= matrix || start >= matrix + SCREEN_CELLS) << code;
    EXPECT_TRUE(start + CHARACTER_BYTES <= MOVED_TARGET + MOVED_BYTES || start >= FRONT_END)
        << code;
    for (int y = 0; y < CHARACTER_BYTES; ++y) {
      const CellLineRecord& record =
          screen.records[static_cast<std::size_t>(cell / CELLS_PER_LINE * 8 + y / 2)];
      const auto& row = y % 2 == 0 ? record.bitmap_row0 : record.bitmap_row1;
      ASSERT_EQ(cpu.memory[static_cast<std::size_t>(start + y)],
                row[static_cast<std::size_t>(cell % CELLS_PER_LINE)]);
    }
  }
}

// The unpacker, first on the right machine: when it reaches the start-up
// code, memory from $1201 to the loop's end is the unpacked image (the
// loop's blocks as built), its stores went only to the loop, its own
// pointers, the check's jump and BASIC's end pointers, and the file carries
// the loop in fewer bytes than it unpacks to.
TEST(VicProgram, TheUnpackerWritesTheLoopOutBeforeTheStartUp) {
  for (const VideoStandard standard : STANDARDS) {
    for (const Case& c : cases()) {
      SCOPED_TRACE(std::string(c.name) + (standard == VideoStandard::pal ? " PAL" : " NTSC"));
      const Result<BuiltProgram> built =
          build_vic_program(c.screen, standard, raster_timing(standard));
      ASSERT_TRUE(built.ok());
      const ProgramLayout& layout = built->layout;
      Cpu cpu = called(*built, raster_timing(standard));
      run(cpu, layout.startup, 2'000'000);
      ASSERT_FALSE(cpu.unknown);
      ASSERT_EQ(cpu.pc, layout.startup);
      ASSERT_EQ(built->resident.size(), static_cast<std::size_t>(layout.loop_end - BASIC_START));
      for (std::size_t n = 0; n < built->resident.size(); ++n)
        ASSERT_EQ(cpu.memory[BASIC_START + n], built->resident[n]) << "address " << BASIC_START + n;
      for (int block = 0; block < CELL_LINES; ++block)
        EXPECT_EQ(cpu.memory[static_cast<std::size_t>(layout.block_starts[block])], 0x8E)  // STX
            << block;
      std::set<int> own = {layout.start_jump, layout.start_jump + 1};
      for (const int pointer : layout.unpacker_pointers) own.insert({pointer, pointer + 1});
      for (const int pointer : BASIC_END_POINTERS) own.insert({pointer, pointer + 1});
      for (const Store& store : cpu.stores)
        ASSERT_TRUE(own.count(store.address) != 0 ||
                    (store.address >= layout.block_starts[0] && store.address < layout.loop_end))
            << "a store to " << store.address;
      EXPECT_LT(built->program.report.packed_loop_bytes, built->program.report.loop_bytes);
    }
  }
}

// A key hands the machine back: within a frame of the key going down the
// loop leaves, and once the key is up the program returns to BASIC with
// everything but its work area as it was before the program was called:
// the program itself (as unpacked), the KERNAL's screen and colour RAM, the
// VIC's registers and the VIAs, and BASIC's end of program above the work
// area.  Called again, it shows the picture again without unpacking.  With
// no key it runs on.
TEST(VicProgram, AKeyHandsTheMachineBackToBasic) {
  for (const VideoStandard standard : STANDARDS) {
    SCOPED_TRACE(standard == VideoStandard::pal ? "PAL" : "NTSC");
    const RasterTiming& timing = raster_timing(standard);
    const ScreenData screen = screen_of("coffee-A");
    const Result<BuiltProgram> built = build_vic_program(screen, standard, timing);
    ASSERT_TRUE(built.ok());
    const ProgramLayout& layout = built->layout;
    for (const int rows : {0xFF, 0xFE, 0x7F}) {
      SCOPED_TRACE(::testing::Message() << "keyboard rows " << rows);
      std::vector<std::uint8_t> before = called(*built, timing).memory;
      std::copy(built->resident.begin(), built->resident.end(), before.begin() + BASIC_START);
      Cpu cpu = loaded(*built, timing);
      ASSERT_EQ(cpu.pc, layout.block_starts[0]);
      const long pressed = cpu.cycle;
      cpu.keyboard_rows = rows;
      run(cpu, layout.exit, 3 * timing.frame_cycles());
      ASSERT_FALSE(cpu.unknown);
      if (rows == 0xFF) {
        EXPECT_NE(cpu.pc, layout.exit);
        continue;
      }
      ASSERT_EQ(cpu.pc, layout.exit);
      EXPECT_LE(cpu.cycle - pressed, timing.frame_cycles());
      // Held down, the key keeps the program waiting; released, it returns.
      run(cpu, RETURNED, 2 * timing.frame_cycles());
      EXPECT_NE(cpu.pc, RETURNED);
      cpu.keyboard_rows = 0xFF;
      run(cpu, RETURNED, timing.frame_cycles());
      ASSERT_EQ(cpu.pc, RETURNED);
      EXPECT_EQ(cpu.s, 0xFF);
      for (int address = 0x200; address < 0x10000; ++address) {
        if (address >= layout.work && address < layout.work_end) continue;
        if (address == VIA_INTERRUPT_FLAGS[0] || address == VIA_INTERRUPT_FLAGS[1]) continue;
        const int mask = address == VIC_ROWS ? 0x7F : 0xFF;  // bit 7: the raster's
        ASSERT_EQ(cpu.memory[static_cast<std::size_t>(address)] & mask,
                  before[static_cast<std::size_t>(address)] & mask)
            << "address " << address;
      }
      EXPECT_EQ(cpu.memory[KEYBOARD_BUFFER_COUNT], 0);
      for (const int pointer : BASIC_END_POINTERS)
        EXPECT_EQ(cpu.word(pointer), layout.work_end) << pointer;
      // RUN again: straight to the start-up code.
      cpu.push((RETURNED - 1) >> 8);
      cpu.push((RETURNED - 1) & 0xFF);
      cpu.pc = layout.entry;
      cpu.stores.clear();
      run(cpu, layout.startup, 200'000);
      EXPECT_EQ(cpu.pc, layout.startup);
      EXPECT_LT(cpu.cycle - pressed, 200'000 + 4 * timing.frame_cycles());
      EXPECT_TRUE(cpu.stores.empty());
      run(cpu, layout.block_starts[0], 2'000'000);
      ASSERT_EQ(cpu.pc, layout.block_starts[0]);
      expect_picture_in_place(cpu, screen);
    }
  }
}

// On the other standard's machine the program prints one line through the
// KERNAL and returns, having stored nothing.
TEST(VicProgram, TheWrongStandardGetsOneLineAndBasicBack) {
  const ScreenData screen = screen_of("gradient-A");
  struct Machine {
    VideoStandard program;
    const RasterTiming& machine;
    const char* line;
  };
  const Machine machines[] = {{VideoStandard::pal, NTSC_TIMING, "NEEDS A PAL VIC-20\r"},
                              {VideoStandard::ntsc, PAL_TIMING, "NEEDS AN NTSC VIC-20\r"}};
  for (const Machine& m : machines) {
    SCOPED_TRACE(m.line);
    const Result<BuiltProgram> built =
        build_vic_program(screen, m.program, raster_timing(m.program));
    ASSERT_TRUE(built.ok());
    for (const long start : {0L, 7000L, 15000L}) {
      Cpu cpu = called(*built, m.machine, start);
      run(cpu, RETURNED, 200'000);
      ASSERT_EQ(cpu.pc, RETURNED);
      EXPECT_EQ(cpu.printed, m.line);
      EXPECT_TRUE(cpu.stores.empty());
    }
  }
}

// The BASIC lines as LIST would show them (tokens as words, other bytes as
// characters), checking the links that chain them.
std::vector<std::string> listed(const std::vector<std::uint8_t>& bytes) {
  const std::map<int, std::string> words = {
      {0x8B, "IF"},   {0xC2, "PEEK"},  {0xB3, "<"},   {0xB1, ">"},   {0xB0, "OR"},
      {0xA7, "THEN"}, {0x99, "PRINT"}, {0xA2, "NEW"}, {0x9E, "SYS"}, {0x93, "{CLR}"}};
  std::vector<std::string> lines;
  const auto at = [&](int address) {
    return static_cast<int>(bytes[static_cast<std::size_t>(address - BASIC_START + 2)]);
  };
  for (int line = BASIC_START; at(line) | at(line + 1);) {
    std::string text = std::to_string(at(line + 2) | at(line + 3) << 8) + " ";
    int p = line + 4;
    for (; at(p) != 0; ++p) {
      const auto word = words.find(at(p));
      text += word != words.end() ? word->second : std::string(1, static_cast<char>(at(p)));
    }
    lines.push_back(text);
    EXPECT_EQ(at(line) | at(line + 1) << 8, p + 1) << text;
    line = p + 1;
  }
  return lines;
}

// The parts of the memory map neither overlap nor pass the expansion the
// report names, and the BASIC lines check for it before calling the program.
TEST(VicProgram, MemoryMapHoldsTheScreenAndFitsItsExpansion) {
  for (const VideoStandard standard : STANDARDS) {
    for (const Case& c : cases()) {
      SCOPED_TRACE(c.name);
      const Result<BuiltProgram> built =
          build_vic_program(c.screen, standard, raster_timing(standard));
      ASSERT_TRUE(built.ok());
      const ProgramLayout& layout = built->layout;
      const ProgramReport& report = built->program.report;
      const Cpu cpu = loaded(*built, raster_timing(standard));
      ASSERT_FALSE(cpu.unknown);
      expect_picture_in_place(cpu, c.screen);
      EXPECT_LE(layout.front_end, FRONT_END);
      EXPECT_EQ(layout.block_starts[0], layout.stream + layout.margin);
      EXPECT_LT(layout.unpacker, layout.startup);
      EXPECT_LT(layout.startup, layout.colour_table);
      EXPECT_EQ(layout.colour_table + SCREEN_CELLS, layout.stream);
      EXPECT_EQ(layout.file_end - BASIC_START + 2, static_cast<int>(report.file_bytes));
      EXPECT_EQ(layout.file_end - layout.stream, static_cast<int>(report.packed_loop_bytes));
      EXPECT_EQ(layout.loop_end - layout.block_starts[0], static_cast<int>(report.loop_bytes));
      EXPECT_EQ(layout.work, std::max(layout.file_end, layout.loop_end));
      EXPECT_EQ(report.highest_address, layout.work_end - 1);
      EXPECT_EQ(report.expansion_kb, layout.work_end <= EXPANSION_8K_END ? 8 : 16);
      EXPECT_LE(layout.work_end, EXPANSION_16K_END);
      const std::vector<std::uint8_t>& bytes = built->program.bytes;
      EXPECT_EQ(bytes[0] | bytes[1] << 8, BASIC_START);
      const std::string kb = std::to_string(report.expansion_kb);
      const std::string top = report.expansion_kb == 8 ? "64" : "96";
      EXPECT_EQ(listed(bytes),
                (std::vector<std::string>{"0 IFPEEK(44)<>18ORPEEK(56)<" + top +
                                              "THENPRINT\"{CLR}NEEDS +" + kb + "K EXPANSION\":NEW",
                                          "1 SYS" + std::to_string(layout.entry)}));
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

// The disk image: the BAM at 18/0 names the disk and counts every sector
// not in use as free, the directory at 18/1 holds the one program file,
// its chain of sectors (never on track 18, none twice, marked used) gives
// back the program's bytes, and its block count is the chain's length.
TEST(DiskImage, HoldsTheProgramAsItsOneFile) {
  const Result<VicProgram> program = make_vic_program(worst_case(), VideoStandard::pal);
  ASSERT_TRUE(program.ok());
  const Result<std::vector<std::uint8_t>> disk =
      disk_image(program->bytes, "Coffee cup, large!", "tessaline");
  ASSERT_TRUE(disk.ok());
  ASSERT_EQ(disk->size(), D64_BYTES);
  const auto sectors = [](int track) {
    return track <= 17 ? 21 : track <= 24 ? 19 : track <= 30 ? 18 : 17;
  };
  const auto sector = [&](int track, int number) {
    int index = number;
    for (int t = 1; t < track; ++t) index += sectors(t);
    return disk->data() + index * 256;
  };
  const std::uint8_t* bam = sector(18, 0);
  EXPECT_EQ(bam[0], 18);
  EXPECT_EQ(bam[1], 1);
  EXPECT_EQ(bam[2], 'A');
  EXPECT_EQ(std::string(bam + 0x90, bam + 0x99), "TESSALINE");
  EXPECT_EQ(bam[0x99], 0xA0);
  const std::uint8_t* directory = sector(18, 1);
  EXPECT_EQ(directory[0], 0);
  EXPECT_EQ(directory[1], 0xFF);
  EXPECT_EQ(directory[2], 0x82);  // a closed PRG file
  EXPECT_EQ(std::string(directory + 5, directory + 21), "COFFEE CUP- LARG");
  EXPECT_EQ(directory[34], 0);  // no second file
  std::set<std::pair<int, int>> used = {{18, 0}, {18, 1}};
  std::vector<std::uint8_t> file;
  int track = directory[3], number = directory[4], blocks = 0;
  while (track != 0) {
    ASSERT_TRUE(track >= 1 && track <= 35 && track != 18 && number < sectors(track));
    ASSERT_TRUE(used.insert({track, number}).second) << track << "/" << number;
    const std::uint8_t* data = sector(track, number);
    const int end = data[0] == 0 ? data[1] + 1 : 256;
    file.insert(file.end(), data + 2, data + end);
    track = data[0];
    number = data[1];
    ++blocks;
  }
  EXPECT_EQ(file, program->bytes);
  EXPECT_EQ(directory[30] | directory[31] << 8, blocks);
  int free = 0;
  for (int t = 1; t <= 35; ++t) {
    int counted = 0;
    for (int s = 0; s < sectors(t); ++s) {
      const bool marked_free = (bam[4 * t + 1 + s / 8] >> (s % 8) & 1) != 0;
      EXPECT_EQ(marked_free, used.count({t, s}) == 0) << t << "/" << s;
      counted += marked_free;
    }
    EXPECT_EQ(bam[4 * t], counted) << "track " << t;
    if (t != 18) free += counted;
  }
  EXPECT_EQ(free, 664 - blocks);  // the blocks free a 1541 reports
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
