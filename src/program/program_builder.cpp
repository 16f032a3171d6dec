#include "program/program_builder.h"

#include <algorithm>
#include <numeric>
#include <string>

#include "error/no_throw.h"
#include "program/cell_line_scheduler.h"
#include "program/code_emitter.h"

namespace tessaline {
namespace {

// The display loop at $2000: block n stores cell line n's registers, waits
// out its spare cycles, loads the next registers into X and Y and writes the
// next cell line's colours.  Block 79 also reads the keyboard (a key resets
// the machine) and ends with the jump back.  Gives each block's work cycles.
std::array<int, CELL_LINES> emit_loop(Code& code, const std::array<BlockPlan, CELL_LINES>& plans,
                                      const RasterTiming& timing,
                                      std::array<int, CELL_LINES + 1>& starts) {
  std::array<int, CELL_LINES> work{};
  for (int block = 0; block < CELL_LINES; ++block) {
    const BlockPlan& plan = plans[static_cast<std::size_t>(block)];
    const bool last = block == CELL_LINES - 1;
    starts[static_cast<std::size_t>(block)] = here(code);
    int keyboard = 0;
    int cycles = emit(code, Op::stx, Mode::absolute, VIC_COLUMNS);
    cycles += emit(code, Op::sta, Mode::absolute, VIC_AUXILIARY);
    cycles += emit(code, Op::sty, Mode::absolute, VIC_COLOURS);
    if (last) {
      cycles += emit(code, Op::lda, Mode::absolute, KEYBOARD_ROWS);
      cycles += emit(code, Op::cmp, Mode::immediate, 0xFF);
      // No key: over the reset.
      const int at = here(code);
      emit(code, Op::beq, Mode::relative, 3);
      emit(code, Op::jmp, Mode::indirect, RESET_VECTOR);
      keyboard = 6 + branch_cycles(at, at + 5, true);
      cycles += keyboard - 6;
    }
    const int budget =
        last ? timing.frame_cycles() - (CELL_LINES - 1) * timing.cell_line_cycles() - 3
             : timing.cell_line_cycles();
    work[static_cast<std::size_t>(block)] = plan.work_cycles() + keyboard;
    emit_delay(code, budget - work[static_cast<std::size_t>(block)]);
    cycles += budget - work[static_cast<std::size_t>(block)];
    cycles += emit(code, Op::ldx, Mode::immediate, plan.next.columns);
    cycles += emit(code, Op::ldy, Mode::immediate, plan.next.colours);
    for (const int address : plan.x_stores) cycles += emit(code, Op::stx, Mode::absolute, address);
    for (const int address : plan.y_stores) cycles += emit(code, Op::sty, Mode::absolute, address);
    for (const StoreGroup& group : plan.a_groups) {
      cycles += emit(code, Op::lda, Mode::immediate, group.value);
      for (const int address : group.addresses)
        cycles += emit(code, Op::sta, Mode::absolute, address);
    }
    if (last) emit(code, Op::jmp, Mode::absolute, LOOP_ORIGIN);
    if (cycles != budget) code.broken = true;
  }
  starts[CELL_LINES] = here(code);
  return work;
}

// The raster lines of the sync: it waits for $9004 to go from SYNC_WAIT to
// SYNC_WAIT + 1, then finds the cycle at which raster bit 0 turns by reading
// it once a line, one cycle earlier each time, then counts whole lines to
// SYNC_LINE_PAIR * 2.
constexpr int SYNC_WAIT = 2;
constexpr int SYNC_LINE_PAIR = SYNC_WAIT + 8;
constexpr int SYNC_READ_PHASE = 30;  // of the line-counting reads

// Start-up: interrupts off, the VIC set up, both colour-RAM halves filled as
// the loop expects them, the keyboard released, then the sync, and a jump
// into the loop timed so that cell line 0's $9002 store lands where the
// timing wants it.
void emit_startup(Code& code, const ScreenData& screen, const ColourHalves& halves,
                  const RasterTiming& timing) {
  emit(code, Op::sei);
  emit(code, Op::cld);
  emit(code, Op::ldx, Mode::immediate, 0xFF);
  emit(code, Op::txs);
  emit(code, Op::lda, Mode::immediate, 0x7F);
  for (const int address : VIA_INTERRUPT_ENABLE) emit(code, Op::sta, Mode::absolute, address);
  for (const int address : VIA_INTERRUPT_FLAGS) emit(code, Op::sta, Mode::absolute, address);
  const std::array<std::pair<int, int>, 10> vic = {{{VIC + 0, timing.origin_x},
                                                    {VIC + 1, timing.origin_y},
                                                    {VIC_COLUMNS, COLUMNS_VALUE[0]},
                                                    {VIC_ROWS, ROWS_VALUE},
                                                    {VIC_MEMORY, MEMORY_VALUE},
                                                    {VIC + 0x0A, 0},
                                                    {VIC + 0x0B, 0},
                                                    {VIC + 0x0C, 0},
                                                    {VIC + 0x0D, 0},
                                                    {VIC_AUXILIARY, 0}}};
  for (const auto& [address, value] : vic) {
    emit(code, Op::lda, Mode::immediate, value);
    emit(code, Op::sta, Mode::absolute, address);
  }
  const int tables = new_label(code);
  emit(code, Op::ldx, Mode::immediate, SCREEN_CELLS - 1);
  const int fill = here(code);
  // The table addresses are patched in below, once the code's length is known.
  const std::size_t table_operands = code.bytes.size();
  emit(code, Op::lda, Mode::absolute_x, 0);
  emit(code, Op::sta, Mode::absolute_x, COLOUR_RAM[0]);
  emit(code, Op::lda, Mode::absolute_x, 0);
  emit(code, Op::sta, Mode::absolute_x, COLOUR_RAM[1]);
  emit(code, Op::dex);
  emit(code, Op::cpx, Mode::immediate, 0xFF);
  emit_branch_back(code, Op::bne, fill);

  // Keyboard: all columns low, wait until no row reads low.
  emit(code, Op::lda, Mode::immediate, 0xFF);
  emit(code, Op::sta, Mode::absolute, KEYBOARD_COLUMNS_DIRECTION);
  emit(code, Op::lda, Mode::immediate, 0);
  emit(code, Op::sta, Mode::absolute, KEYBOARD_ROWS_DIRECTION);
  emit(code, Op::sta, Mode::absolute, KEYBOARD_COLUMNS);
  const int released = here(code);
  emit(code, Op::lda, Mode::absolute, KEYBOARD_ROWS);
  emit(code, Op::cmp, Mode::immediate, 0xFF);
  emit_branch_back(code, Op::bne, released);
  const int sync = new_label(code);
  emit(code, Op::jmp, Mode::absolute, 0);
  const std::size_t sync_operand = code.bytes.size() - 2;

  // The tables, then the sync on a page of its own so that its branches
  // cross no page.
  place(code, tables);
  const int table_address = label_address(code, tables);
  for (int half = 0; half < 2; ++half) {
    const int address = table_address + half * SCREEN_CELLS;
    for (const std::size_t at : {table_operands + 1 + 6 * static_cast<std::size_t>(half)}) {
      code.bytes[at] = static_cast<std::uint8_t>(address & 0xFF);
      code.bytes[at + 1] = static_cast<std::uint8_t>(address >> 8);
    }
    const auto& values = halves[static_cast<std::size_t>(half)];
    code.bytes.insert(code.bytes.end(), values.begin(), values.end());
  }
  align_to_page(code);
  place(code, sync);
  code.bytes[sync_operand] = static_cast<std::uint8_t>(here(code) & 0xFF);
  code.bytes[sync_operand + 1] = static_cast<std::uint8_t>(here(code) >> 8);

  const int line = timing.cycles_per_line;
  for (const int pair : {SYNC_WAIT, SYNC_WAIT + 1}) {
    const int wait = here(code);
    emit(code, Op::lda, Mode::absolute, VIC_RASTER);
    emit(code, Op::cmp, Mode::immediate, pair);
    emit_branch_back(code, Op::bne, wait);
  }
  // The last read saw the new pair within the loop's 9 cycles; read raster
  // bit 0 a line less a cycle later, and again, until it has not turned.
  const int found = new_label(code);
  emit_delay(code, line - 9);
  const int probe = here(code);
  emit(code, Op::bit, Mode::absolute, VIC_ROWS);
  emit_branch(code, Op::bpl, found);
  emit_delay(code, line - 7);
  emit(code, Op::bit, Mode::absolute, VIC_ROWS);
  emit_branch(code, Op::bmi, found);
  emit_delay(code, line - 10);
  emit(code, Op::jmp, Mode::absolute, probe);
  // That read was one cycle before a line began.  Count lines, reading
  // $9004 mid-line, until the pair SYNC_LINE_PAIR.
  place(code, found);
  emit_delay(code, SYNC_READ_PHASE + 3);
  const int count = here(code);
  emit_delay(code, line - 9);
  emit(code, Op::lda, Mode::absolute, VIC_RASTER);
  emit(code, Op::cmp, Mode::immediate, SYNC_LINE_PAIR);
  if (emit_branch_back(code, Op::bne, count) != 3) code.broken = true;
  // The next instruction starts 5 cycles after the read; cell line 0's
  // $9002 store is 12 cycles after the delay.
  const int to_store = (timing.first_picture_line() - 2 * SYNC_LINE_PAIR) * line +
                       timing.register_phase - SYNC_READ_PHASE - 5 - 12;
  emit_delay(code, to_store);
  const RegisterValues first = register_values(screen, 0);
  emit(code, Op::ldx, Mode::immediate, first.columns);
  emit(code, Op::ldy, Mode::immediate, first.colours);
  emit(code, Op::lda, Mode::immediate, first.auxiliary);
  emit(code, Op::jmp, Mode::absolute, LOOP_ORIGIN);
  if (!resolve(code)) code.broken = true;
  // Both exits of the probe must take the same cycles.
  const int exits_page = label_address(code, found) & 0xFF00;
  if (exits_page != (probe & 0xFF00)) code.broken = true;
}

// The mover, run where the file put it: copies the image down to $1000,
// whole pages upwards (the copy ends below the mover), then starts it.
std::vector<std::uint8_t> mover_code(int at, int source, int pages, int startup) {
  Code code{at, {}, {}, {}, false};
  emit(code, Op::sei);
  emit(code, Op::lda, Mode::immediate, 0);
  emit(code, Op::sta, Mode::absolute, VIC_COLUMNS);  // nothing on the screen meanwhile
  const std::array<std::pair<int, int>, 4> pointers = {{{0xFB, source & 0xFF},
                                                        {0xFC, source >> 8},
                                                        {0xFD, LOW_IMAGE & 0xFF},
                                                        {0xFE, LOW_IMAGE >> 8}}};
  for (const auto& [address, value] : pointers) {
    emit(code, Op::lda, Mode::immediate, value);
    emit(code, Op::sta, Mode::zero_page, address);
  }
  emit(code, Op::ldx, Mode::immediate, pages);
  emit(code, Op::ldy, Mode::immediate, 0);
  const int copy = here(code);
  emit(code, Op::lda, Mode::indirect_y, 0xFB);
  emit(code, Op::sta, Mode::indirect_y, 0xFD);
  emit(code, Op::iny);
  emit_branch_back(code, Op::bne, copy);
  emit(code, Op::inc, Mode::zero_page, 0xFC);
  emit(code, Op::inc, Mode::zero_page, 0xFE);
  emit(code, Op::dex);
  emit_branch_back(code, Op::bne, copy);
  emit(code, Op::jmp, Mode::absolute, startup);
  return code.bytes;
}

Result<BuiltProgram> build(const ScreenData& screen, VideoStandard standard,
                           const RasterTiming& timing) {
  if (const Error error = check_screen(screen); error != Error::ok) return {{}, error};
  const std::array<BlockPlan, CELL_LINES> plans = plan_blocks(screen);
  BuiltProgram built;
  ProgramLayout& layout = built.layout;

  Code loop{LOOP_ORIGIN, {}, {}, {}, false};
  const std::array<int, CELL_LINES> work = emit_loop(loop, plans, timing, layout.block_starts);
  layout.loop_end = here(loop);
  if (!resolve(loop)) return {{}, Error::out_of_memory};

  Code startup{0, {}, {}, {}, false};
  startup.origin = (here(loop) + 255) / 256 * 256;
  emit_startup(startup, screen, frame_start_halves(screen), timing);
  if (startup.broken) return {{}, Error::out_of_memory};
  layout.startup = startup.origin;
  layout.startup_end = here(startup);

  std::vector<std::uint8_t> image = low_image(screen);
  image.insert(image.end(), loop.bytes.begin(), loop.bytes.end());
  image.resize(static_cast<std::size_t>(startup.origin - LOW_IMAGE), 0);
  image.insert(image.end(), startup.bytes.begin(), startup.bytes.end());

  // The stub's SYS address depends on its own length: settle it.
  std::vector<std::uint8_t> stub = basic_stub(0);
  for (int round = 0; round < 3; ++round)
    stub = basic_stub(BASIC_START + static_cast<int>(stub.size() + image.size()));
  layout.source = BASIC_START + static_cast<int>(stub.size());
  layout.mover = layout.source + static_cast<int>(image.size());
  const int pages = static_cast<int>((image.size() + 255) / 256);
  const std::vector<std::uint8_t> mover =
      mover_code(layout.mover, layout.source, pages, layout.startup);
  layout.file_end = layout.mover + static_cast<int>(mover.size());

  std::vector<std::uint8_t>& bytes = built.program.bytes;
  bytes = {BASIC_START & 0xFF, BASIC_START >> 8};
  bytes.insert(bytes.end(), stub.begin(), stub.end());
  bytes.insert(bytes.end(), image.begin(), image.end());
  bytes.insert(bytes.end(), mover.begin(), mover.end());

  ProgramReport& report = built.program.report;
  report.standard = standard;
  report.file_bytes = bytes.size();
  report.loop_bytes = static_cast<std::size_t>(layout.loop_end - LOOP_ORIGIN);
  report.startup_bytes = static_cast<std::size_t>(layout.startup_end - layout.startup);
  report.highest_address = static_cast<std::uint16_t>(layout.file_end - 1);
  report.expansion_kb = layout.file_end <= EXPANSION_8K_END    ? 8
                        : layout.file_end <= EXPANSION_16K_END ? 16
                                                               : 24;
  report.cycles_per_cell_line = timing.cell_line_cycles();
  report.cycles = work;
  for (int block = 0; block < CELL_LINES; ++block) {
    report.colour_stores[static_cast<std::size_t>(block)] =
        plans[static_cast<std::size_t>(block)].stores();
    if (block < CELL_LINES - 1 && work[static_cast<std::size_t>(block)] > timing.cell_line_cycles())
      report.inexact_cell_lines.push_back(block + 1);
  }
  return {std::move(built), Error::ok};
}

}  // namespace

Result<BuiltProgram> build_vic_program(const ScreenData& screen, VideoStandard standard,
                                       const RasterTiming& timing) {
  return without_throwing([&] { return build(screen, standard, timing); });
}

Result<VicProgram> make_vic_program(const ScreenData& screen, VideoStandard standard) {
  if (standard != VideoStandard::pal && standard != VideoStandard::ntsc)
    return {{}, Error::unknown_video_standard};
  Result<BuiltProgram> built = build_vic_program(screen, standard, raster_timing(standard));
  return {std::move(built.value.program), built.error};
}

std::string program_report_text(const ProgramReport& report) {
  const bool pal = report.standard == VideoStandard::pal;
  std::string text;
  const auto line = [&](const std::string& words) { text += words + "\n"; };
  line(std::string("standard: ") + (pal ? "PAL (6561)" : "NTSC (6560)"));
  line("program: " + std::to_string(report.file_bytes) + " bytes, display loop " +
       std::to_string(report.loop_bytes) + " bytes, start-up " +
       std::to_string(report.startup_bytes) + " bytes");
  char highest[8];
  std::snprintf(highest, sizeof highest, "$%04X", report.highest_address);
  line("memory: up to " + std::string(highest) + ", needs a +" +
       std::to_string(report.expansion_kb) + "K expansion" +
       (report.expansion_kb == 8 ? " (fits +8K)" : " (does not fit +8K)"));
  const auto begin = report.cycles.begin();
  const auto end = report.cycles.end() - 1;  // the vertical-blank block has its own budget
  const auto busiest = std::max_element(begin, end);
  const int total = std::accumulate(begin, end, 0);
  char average[16];
  std::snprintf(average, sizeof average, "%.1f", total / double(CELL_LINES - 1));
  line("cycles per cell line: budget " + std::to_string(report.cycles_per_cell_line) +
       ", busiest " + std::to_string(*busiest) + " (cell line " + std::to_string(busiest - begin) +
       "), average " + average);
  std::string counts;
  for (std::size_t n = 0; n < report.cycles.size(); ++n) {
    if (n > 0) counts += n % 16 == 0 ? "\n  " : " ";
    counts += std::to_string(report.cycles[n]);
  }
  line("cycles used by each cell line's block:\n  " + counts);
  if (report.inexact_cell_lines.empty()) {
    line("cell lines not shown exactly: none");
  } else {
    std::string lines;
    for (const int n : report.inexact_cell_lines) {
      lines += ' ';
      lines += std::to_string(n);
    }
    line("cell lines not shown exactly:" + lines);
  }
  return text;
}

}  // namespace tessaline
