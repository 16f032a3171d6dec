#include "program/program_builder.h"

#include <algorithm>
#include <numeric>
#include <string>

#include "error/no_throw.h"
#include "program/cell_line_scheduler.h"
#include "program/code_emitter.h"
#include "program/packer.h"

namespace tessaline {
namespace {

// Where the parts go; each pass of the build places them from the last
// pass's addresses, which the lengths do not depend on.
struct Addresses {
  int unpacker = 0;
  int loop = 0;    // the display loop's first block, once unpacked
  int margin = 0;  // of the unpacked loop above the packed one
  int stream_top = 0;
  int startup = 0;
  int exit = 0;
  int wrong_standard = 0;
  int sync = 0;
  int colour_table = 0;
  int work = 0;
  int expansion_kb = 8;
  bool operator==(const Addresses&) const = default;
};

// The delays of the display loop: a JSR into a run of CMP #$C9 bytes that
// ends in CMP $EA, NOP, RTS takes 12 cycles plus one a byte entered before
// the RTS (two bytes before it or more), so one three-byte JSR waits any
// count from 14 on.
struct Slide {
  std::vector<std::pair<std::size_t, int>> calls;  // each JSR's operand offset and its wait
  int longest = 0;
};

constexpr int JSR_AND_RTS = 12;

void emit_loop_delay(Code& code, int cycles, Slide& slide) {
  if (cycles < JSR_AND_RTS + 2) {
    emit_delay(code, cycles);
    return;
  }
  emit(code, Op::jsr, Mode::absolute, 0);
  slide.calls.emplace_back(code.bytes.size() - 2, cycles - JSR_AND_RTS);
  slide.longest = std::max(slide.longest, cycles - JSR_AND_RTS);
}

// Emits the slide and points the calls into it.
void place_slide(Code& code, const Slide& slide) {
  const int run = std::max(slide.longest - 1, 2);  // bytes before the RTS
  for (int n = 0; n < run - 2; ++n) code.bytes.push_back(0xC9);
  code.bytes.insert(code.bytes.end(), {0xC5, 0xEA});
  const int rts = here(code);
  emit(code, Op::rts);
  for (const auto& [at, wait] : slide.calls) {
    const int target = wait == 2 ? rts - 1 : rts - (wait - 1);
    code.bytes[at] = static_cast<std::uint8_t>(target & 0xFF);
    code.bytes[at + 1] = static_cast<std::uint8_t>(target >> 8);
  }
}

// The display loop: block n stores cell line n's registers, waits
// out its spare cycles, loads the next registers into X and Y and writes the
// next cell line's colours.  Block 79 also reads the keyboard (a key leaves
// for `exit`), gives the border below the picture cell line 0's colours, and
// ends with the jump back.  Gives each block's work cycles.
std::array<int, CELL_LINES> emit_loop(Code& code, const std::array<BlockPlan, CELL_LINES>& plans,
                                      const ScreenData& screen, const RasterTiming& timing,
                                      int exit, std::array<int, CELL_LINES + 1>& starts) {
  std::array<int, CELL_LINES> work{};
  Slide slide;
  for (int block = 0; block < CELL_LINES; ++block) {
    const BlockPlan& plan = plans[static_cast<std::size_t>(block)];
    const bool last = block == CELL_LINES - 1;
    starts[static_cast<std::size_t>(block)] = here(code);
    int extra = 0;
    int cycles = emit(code, Op::stx, Mode::absolute, VIC_COLUMNS);
    cycles += emit(code, Op::sta, Mode::absolute, VIC_AUXILIARY);
    cycles += emit(code, Op::sty, Mode::absolute, VIC_COLOURS);
    if (last) {
      cycles += emit(code, Op::lda, Mode::absolute, KEYBOARD_ROWS);
      cycles += emit(code, Op::cmp, Mode::immediate, 0xFF);
      // No key: over the jump out.
      const int at = here(code);
      emit(code, Op::beq, Mode::relative, 3);
      emit(code, Op::jmp, Mode::absolute, exit);
      cycles += branch_cycles(at, at + 5, true);
      // Below the picture, the frame takes cell line 0's colours: its $900F
      // store lands where the next cell line's would.
      const int border_at = timing.cell_line_cycles() + 8 - 2;
      emit_delay(code, border_at - cycles);
      cycles = border_at;
      cycles += emit(code, Op::lda, Mode::immediate, register_values(screen, 0).colours);
      cycles += emit(code, Op::sta, Mode::absolute, VIC_COLOURS);
      extra = cycles - 12;
    }
    const int budget =
        last ? timing.frame_cycles() - (CELL_LINES - 1) * timing.cell_line_cycles() - 3
             : timing.cell_line_cycles();
    work[static_cast<std::size_t>(block)] = plan.work_cycles() + (last ? 9 + 6 : 0);
    const int wait = budget - plan.work_cycles() - extra;
    if (last) {
      emit_delay(code, wait);
    } else {
      emit_loop_delay(code, wait, slide);
    }
    cycles += wait;
    cycles += emit(code, Op::ldx, Mode::immediate, plan.next.columns);
    cycles += emit(code, Op::ldy, Mode::immediate, plan.next.colours);
    for (const int address : plan.x_stores) cycles += emit(code, Op::stx, Mode::absolute, address);
    for (const int address : plan.y_stores) cycles += emit(code, Op::sty, Mode::absolute, address);
    for (const StoreGroup& group : plan.a_groups) {
      cycles += emit(code, Op::lda, Mode::immediate, group.value);
      for (const int address : group.addresses)
        cycles += emit(code, Op::sta, Mode::absolute, address);
    }
    if (last) emit(code, Op::jmp, Mode::absolute, code.origin);
    if (cycles != budget) code.broken = true;
  }
  starts[CELL_LINES] = here(code);
  place_slide(code, slide);
  return work;
}

// The standard check, run first: it reads the raster for more than a PAL
// frame; a line number only PAL's 312 lines reach tells the machines apart.
// On the right machine it jumps to the unpacker, which points that jump at
// the start-up code once the loop is unpacked: gives the jump's operand.
constexpr int PAL_ONLY_PAIR = (NTSC_TIMING.lines_per_frame - 1) / 2 + 1;
constexpr int PROBE_ROUND_CYCLES = 256 * 13;
constexpr int PROBE_ROUNDS = PAL_TIMING.frame_cycles() / PROBE_ROUND_CYCLES + 2;

int emit_standard_check(Code& code, VideoStandard standard, const Addresses& to) {
  const int seen = new_label(code);
  emit(code, Op::ldy, Mode::immediate, PROBE_ROUNDS);
  emit(code, Op::ldx, Mode::immediate, 0);
  const int probe = here(code);
  emit(code, Op::lda, Mode::absolute, VIC_RASTER);
  emit(code, Op::cmp, Mode::immediate, PAL_ONLY_PAIR);
  emit_branch(code, Op::bcs, seen);
  emit(code, Op::dex);
  emit_branch_back(code, Op::bne, probe);
  emit(code, Op::dey);
  emit_branch_back(code, Op::bne, probe);
  const bool pal = standard == VideoStandard::pal;
  int on = 0;
  const auto jump = [&](bool right) {
    if (right) on = here(code) + 1;
    emit(code, Op::jmp, Mode::absolute, right ? to.unpacker : to.wrong_standard);
  };
  jump(!pal);  // an NTSC machine
  place(code, seen);
  jump(pal);
  return on;
}

// The raster lines of the sync: it waits for $9004 to go from SYNC_WAIT to
// SYNC_WAIT + 1, then finds the cycle at which raster bit 0 turns by reading
// it once a line, one cycle earlier each time, then counts whole lines to
// SYNC_LINE_PAIR * 2.
constexpr int SYNC_WAIT = 2;
constexpr int SYNC_LINE_PAIR = SYNC_WAIT + 8;
constexpr int SYNC_READ_PHASE = 30;  // of the line-counting reads

// The sync, then a jump into the loop timed so that cell line 0's $9002
// store lands where the timing wants it.
void emit_sync(Code& code, const ScreenData& screen, const RasterTiming& timing, int loop) {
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
  emit(code, Op::jmp, Mode::absolute, loop);
  // Both exits of the probe must take the same cycles.
  const int exits_page = label_address(code, found) & 0xFF00;
  if (exits_page != (probe & 0xFF00)) code.broken = true;
}

// A subroutine's or loop's step down: the 16-bit operand of its access
// instruction (LDA or STA absolute) goes down by one, then the access runs.
// `test` (LDA or LDY) reads the operand's low byte, and leaves A alone when
// it is LDY.  Gives the operand's address.
int emit_step_down(Code& code, Op test, Op access, int first) {
  const int operand = here(code) + 12;
  emit(code, test, Mode::absolute, operand);
  emit(code, Op::bne, Mode::relative, 3);
  emit(code, Op::dec, Mode::absolute, operand + 1);
  emit(code, Op::dec, Mode::absolute, operand);
  if (here(code) + 1 != operand) code.broken = true;
  emit(code, access, Mode::absolute, first);
  return operand;
}

void set_operand(Code& code, int address, int value) {
  const auto at = static_cast<std::size_t>(address - code.origin);
  code.bytes[at] = static_cast<std::uint8_t>(value & 0xFF);
  code.bytes[at + 1] = static_cast<std::uint8_t>(value >> 8 & 0xFF);
}

// The unpacker (see packer.h): it reads the stream down from `to.stream_top`
// and writes the loop down from its end, once; then it points the standard
// check's jump (operand `start_jump`) at the start-up code, which follows,
// and moves BASIC's end of program over the work area, so that neither
// RUN nor BASIC's variables unpack or overwrite the loop again.  Its
// pointers are its own instructions' operands, so it needs no zero page.
// Gives its entry.
int emit_unpacker(Code& code, const Addresses& to, int loop_end, int start_jump, int work_end,
                  std::array<int, 3>& pointers) {
  const int get = here(code);
  const int get_from = emit_step_down(code, Op::lda, Op::lda, to.stream_top);
  emit(code, Op::rts);
  const int put = here(code);
  const int put_to = emit_step_down(code, Op::ldy, Op::sta, loop_end);
  emit(code, Op::rts);

  const int copy_label = new_label(code), done = new_label(code);
  const int next = here(code);
  emit(code, Op::jsr, Mode::absolute, get);
  emit_branch(code, Op::bmi, copy_label);
  emit(code, Op::cmp, Mode::immediate, PACKED_END);
  emit_branch(code, Op::beq, done);
  emit(code, Op::tax);  // the run's length less one
  const int run = here(code);
  emit(code, Op::jsr, Mode::absolute, get);
  emit(code, Op::jsr, Mode::absolute, put);
  emit(code, Op::dex);
  emit_branch_back(code, Op::bpl, run);
  emit_branch_back(code, Op::bmi, next);
  // A copy: its source is the distance above the last byte written.
  place(code, copy_label);
  emit(code, Op::tax);
  emit(code, Op::and_, Mode::immediate, 3);
  std::vector<std::size_t> source_high, source_low;  // operands filled in below
  const auto source_store = [&](std::vector<std::size_t>& list) {
    list.push_back(code.bytes.size() + 1);
    emit(code, Op::sta, Mode::absolute, 0);
  };
  source_store(source_high);
  emit(code, Op::jsr, Mode::absolute, get);
  emit(code, Op::sec);
  emit(code, Op::adc, Mode::absolute, put_to);
  source_store(source_low);
  source_high.push_back(code.bytes.size() + 1);
  emit(code, Op::lda, Mode::absolute, 0);
  emit(code, Op::adc, Mode::absolute, put_to + 1);
  source_store(source_high);
  emit(code, Op::txa);
  emit(code, Op::lsr);
  emit(code, Op::lsr);
  emit(code, Op::and_, Mode::immediate, 0x1F);
  emit(code, Op::tax);
  emit(code, Op::inx);  // the copy's length less one
  const int copy = here(code);
  const int source = emit_step_down(code, Op::ldy, Op::lda, 0);
  pointers = {get_from, put_to, source};
  for (const std::size_t at : source_low)
    set_operand(code, code.origin + static_cast<int>(at), source);
  for (const std::size_t at : source_high)
    set_operand(code, code.origin + static_cast<int>(at), source + 1);
  emit(code, Op::jsr, Mode::absolute, put);
  emit(code, Op::dex);
  emit_branch_back(code, Op::bpl, copy);
  emit_branch_back(code, Op::bmi, next);

  place(code, done);
  for (const auto& [operand, value] : {std::pair{start_jump, to.startup}, std::pair{0, work_end}}) {
    for (int half = 0; half < 2; ++half) {
      emit(code, Op::lda, Mode::immediate, value >> 8 * half & 0xFF);
      if (operand != 0) {
        emit(code, Op::sta, Mode::absolute, operand + half);
      } else {
        for (const int pointer : BASIC_END_POINTERS)
          emit(code, Op::sta, Mode::zero_page, pointer + half);
      }
    }
  }
  return next;  // it runs on into the start-up code
}

// A loop over the 210 cells, X from 209 down to 0, around `body`.
template <typename Body>
void for_each_cell(Code& code, Body body) {
  emit(code, Op::ldx, Mode::immediate, SCREEN_CELLS - 1);
  const int top = here(code);
  body();
  emit(code, Op::dex);
  emit(code, Op::cpx, Mode::immediate, 0xFF);
  emit_branch_back(code, Op::bne, top);
}

void emit_copy(Code& code, int from, int to) {
  emit(code, Op::lda, Mode::absolute_x, from);
  emit(code, Op::sta, Mode::absolute_x, to);
}

// A byte's low nibble to the even half's cell X, its high nibble to the odd one's.
void emit_colour_pair(Code& code, int from) {
  emit(code, Op::lda, Mode::absolute_x, from);
  emit(code, Op::sta, Mode::absolute_x, COLOUR_RAM[0]);
  for (int shift = 0; shift < 4; ++shift) emit(code, Op::lsr);
  emit(code, Op::sta, Mode::absolute_x, COLOUR_RAM[1]);
}

constexpr std::array<int, 5> VIA_KEPT = {VIA_INTERRUPT_ENABLE[0], VIA_INTERRUPT_ENABLE[1],
                                         KEYBOARD_COLUMNS, KEYBOARD_COLUMNS_DIRECTION,
                                         KEYBOARD_ROWS_DIRECTION};

void emit_wait_for_no_key(Code& code) {
  const int released = here(code);
  emit(code, Op::lda, Mode::absolute, KEYBOARD_ROWS);
  emit(code, Op::cmp, Mode::immediate, 0xFF);
  emit_branch_back(code, Op::bne, released);
}

// Start-up: interrupts off and the machine's state kept, the screen blank
// in the frame's colour while the characters, matrices and both colour-RAM
// halves are put in place, the keyboard released, then the sync.
void emit_startup(Code& code, const ScreenData& screen, const RasterTiming& timing,
                  const Addresses& to) {
  const int work = to.work;
  emit(code, Op::sei);
  emit(code, Op::cld);
  emit(code, Op::ldx, Mode::immediate, 15);
  const int keep = here(code);
  emit(code, Op::lda, Mode::absolute_x, VIC);
  emit(code, Op::sta, Mode::absolute_x, work + WORK_VIC);
  emit(code, Op::dex);
  emit_branch_back(code, Op::bpl, keep);
  for (std::size_t n = 0; n < VIA_KEPT.size(); ++n) {
    emit(code, Op::lda, Mode::absolute, VIA_KEPT[n]);
    emit(code, Op::sta, Mode::absolute, work + WORK_VIA + static_cast<int>(n));
  }
  emit(code, Op::lda, Mode::immediate, 0x7F);
  for (const int address : VIA_INTERRUPT_ENABLE) emit(code, Op::sta, Mode::absolute, address);
  for (const int address : VIA_INTERRUPT_FLAGS) emit(code, Op::sta, Mode::absolute, address);
  // No columns: the whole frame in the border colour until the loop's first
  // $9002 store.
  const std::array<std::pair<int, int>, 11> vic = {
      {{VIC_COLUMNS, 0},
       {VIC_COLOURS, register_values(screen, 0).colours},
       {VIC + 0, timing.origin_x},
       {VIC + 1, timing.origin_y},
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
  for_each_cell(code, [&] {
    emit_copy(code, MOVED_TARGET, work + WORK_SCREEN);
    emit_copy(code, MOVED_TARGET + SCREEN_CELLS, work + WORK_SCREEN + SCREEN_CELLS);
    emit_copy(code, moved_source(0), MOVED_TARGET);
    emit_copy(code, moved_source(SCREEN_CELLS), MOVED_TARGET + SCREEN_CELLS);
    emit(code, Op::lda, Mode::absolute_x, COLOUR_RAM[1]);
    for (int shift = 0; shift < 4; ++shift) emit(code, Op::asl);
    emit(code, Op::sta, Mode::absolute_x, work + WORK_COLOURS);
    emit(code, Op::lda, Mode::absolute_x, COLOUR_RAM[0]);
    emit(code, Op::and_, Mode::immediate, 0x0F);
    emit(code, Op::ora, Mode::absolute_x, work + WORK_COLOURS);
    emit(code, Op::sta, Mode::absolute_x, work + WORK_COLOURS);
    emit_colour_pair(code, to.colour_table);
  });
  // Both matrices: cell X shows character_code(X), counted in Y with the
  // skips over the codes that are not characters.
  emit(code, Op::ldx, Mode::immediate, 0);
  emit(code, Op::ldy, Mode::immediate, 0);
  const int fill = here(code);
  emit(code, Op::tya);
  for (const int matrix : SCREEN_MATRIX) emit(code, Op::sta, Mode::absolute_x, matrix);
  emit(code, Op::iny);
  for (int cell = 0; cell + 1 < SCREEN_CELLS; ++cell) {
    const int next = character_code(cell + 1);
    if (next == character_code(cell) + 1) continue;
    const int over = new_label(code);
    emit(code, Op::cpy, Mode::immediate, character_code(cell) + 1);
    emit_branch(code, Op::bne, over);
    emit(code, Op::ldy, Mode::immediate, next);
    place(code, over);
  }
  emit(code, Op::inx);
  emit(code, Op::cpx, Mode::immediate, SCREEN_CELLS);
  emit_branch_back(code, Op::bne, fill);

  // Keyboard: all columns low, wait until no row reads low.
  emit(code, Op::lda, Mode::immediate, 0xFF);
  emit(code, Op::sta, Mode::absolute, KEYBOARD_COLUMNS_DIRECTION);
  emit(code, Op::lda, Mode::immediate, 0);
  emit(code, Op::sta, Mode::absolute, KEYBOARD_ROWS_DIRECTION);
  emit(code, Op::sta, Mode::absolute, KEYBOARD_COLUMNS);
  emit_wait_for_no_key(code);
  emit(code, Op::jmp, Mode::absolute, to.sync);
}

// The way back: the screen blank, the bytes under the matrices, the
// KERNAL's screen and colour RAM put back, the VIC's registers as found
// (those that are written), the key released, the keyboard and interrupts
// as found, and back to BASIC.
void emit_exit(Code& code, const Addresses& to) {
  const int work = to.work;
  emit(code, Op::lda, Mode::immediate, 0);
  emit(code, Op::sta, Mode::absolute, VIC_COLUMNS);
  for_each_cell(code, [&] {
    emit_copy(code, MOVED_TARGET, moved_source(0));
    emit_copy(code, MOVED_TARGET + SCREEN_CELLS, moved_source(SCREEN_CELLS));
    emit_copy(code, work + WORK_SCREEN, MOVED_TARGET);
    emit_copy(code, work + WORK_SCREEN + SCREEN_CELLS, MOVED_TARGET + SCREEN_CELLS);
    emit_colour_pair(code, work + WORK_COLOURS);
  });
  // $900F-$900A, $9005, then $9003-$9000: $9002 last but two, with the screen in place.
  emit(code, Op::ldx, Mode::immediate, 15);
  const int high = here(code);
  emit_copy(code, work + WORK_VIC, VIC);
  emit(code, Op::dex);
  emit(code, Op::cpx, Mode::immediate, 9);
  emit_branch_back(code, Op::bne, high);
  emit(code, Op::lda, Mode::absolute, work + WORK_VIC + 5);
  emit(code, Op::sta, Mode::absolute, VIC_MEMORY);
  emit(code, Op::ldx, Mode::immediate, 3);
  const int low = here(code);
  emit_copy(code, work + WORK_VIC, VIC);
  emit(code, Op::dex);
  emit_branch_back(code, Op::bpl, low);
  emit_wait_for_no_key(code);
  // The interrupt enables read back with bit 7 set: written back, they set
  // the bits that were set.
  for (std::size_t n = VIA_KEPT.size(); n-- > 0;) {
    emit(code, Op::lda, Mode::absolute, work + WORK_VIA + static_cast<int>(n));
    emit(code, Op::sta, Mode::absolute, VIA_KEPT[n]);
  }
  emit(code, Op::lda, Mode::immediate, 0);
  emit(code, Op::sta, Mode::zero_page, KEYBOARD_BUFFER_COUNT);
  emit(code, Op::cli);
  emit(code, Op::rts);
}

// The wrong machine: one line through the KERNAL, and back to BASIC.
void emit_wrong_standard(Code& code, VideoStandard standard) {
  const std::string text =
      standard == VideoStandard::pal ? "NEEDS A PAL VIC-20\r" : "NEEDS AN NTSC VIC-20\r";
  emit(code, Op::ldy, Mode::immediate, 0);
  const int next = here(code);
  // The table's address is patched in once the code's length is known.
  const std::size_t operand = code.bytes.size() + 1;
  emit(code, Op::lda, Mode::absolute_y, 0);
  emit(code, Op::jsr, Mode::absolute, KERNAL_CHROUT);
  emit(code, Op::iny);
  emit(code, Op::cpy, Mode::immediate, static_cast<int>(text.size()));
  emit_branch_back(code, Op::bne, next);
  emit(code, Op::rts);
  code.bytes[operand] = static_cast<std::uint8_t>(here(code) & 0xFF);
  code.bytes[operand + 1] = static_cast<std::uint8_t>(here(code) >> 8);
  for (const char c : text) code.bytes.push_back(static_cast<std::uint8_t>(c));
}

int expansion_for(int end) {
  return end <= EXPANSION_8K_END ? 8 : end <= EXPANSION_16K_END ? 16 : 24;
}

Result<BuiltProgram> build_pass(const ScreenData& screen, VideoStandard standard,
                                const RasterTiming& timing,
                                const std::array<BlockPlan, CELL_LINES>& plans, Addresses& to,
                                bool& settled) {
  BuiltProgram built;
  ProgramLayout& layout = built.layout;

  // $1201: the BASIC lines, the standard check and the sync.
  const std::vector<std::uint8_t> stub = basic_stub(4096, to.expansion_kb);
  layout.entry = BASIC_START + static_cast<int>(stub.size());
  Code front{BASIC_START, basic_stub(layout.entry, to.expansion_kb), {}, {}, false};
  if (here(front) != layout.entry) return {{}, Error::out_of_memory};
  layout.start_jump = emit_standard_check(front, standard, to);
  layout.sync = here(front);
  emit_sync(front, screen, timing, to.loop);
  layout.front_end = here(front);
  if (!resolve(front) || layout.front_end > FRONT_END) return {{}, Error::out_of_memory};

  Code loop{to.loop, {}, {}, {}, false};
  const std::array<int, CELL_LINES> work =
      emit_loop(loop, plans, screen, timing, to.exit, layout.block_starts);
  layout.loop_end = here(loop);
  if (!resolve(loop)) return {{}, Error::out_of_memory};
  const PackedBytes packed = pack(loop.bytes);
  if (unpack(packed.bytes) != loop.bytes) return {{}, Error::out_of_memory};

  // In the expansion: the unpacker, start-up, the way back, the
  // wrong-machine message and the colour table; then the packed loop, which
  // the unpacker writes out over itself.
  layout.work = std::max(layout.loop_end, to.stream_top);
  layout.work_end = layout.work + WORK_BYTES;
  Code tail{EXPANSION_START, {}, {}, {}, false};
  layout.unpacker = emit_unpacker(tail, to, layout.loop_end, layout.start_jump, layout.work_end,
                                  layout.unpacker_pointers);
  layout.startup = here(tail);
  emit_startup(tail, screen, timing, to);
  layout.exit = here(tail);
  emit_exit(tail, to);
  const int wrong = here(tail);
  emit_wrong_standard(tail, standard);
  layout.colour_table = here(tail);
  const ColourHalves halves = frame_start_halves(screen);
  for (int cell = 0; cell < SCREEN_CELLS; ++cell)
    tail.bytes.push_back(static_cast<std::uint8_t>(halves[1][static_cast<std::size_t>(cell)] << 4 |
                                                   halves[0][static_cast<std::size_t>(cell)]));
  if (!resolve(tail)) return {{}, Error::out_of_memory};
  layout.stream = here(tail);
  layout.file_end = layout.stream + static_cast<int>(packed.bytes.size());

  std::vector<std::uint8_t> image = file_image(screen);
  std::copy(front.bytes.begin(), front.bytes.end(),
            image.begin() + (BASIC_START - CHARACTER_MEMORY));
  std::vector<std::uint8_t>& bytes = built.program.bytes;
  bytes = {BASIC_START & 0xFF, BASIC_START >> 8};
  bytes.insert(bytes.end(), image.begin() + (BASIC_START - CHARACTER_MEMORY), image.end());
  bytes.insert(bytes.end(), tail.bytes.begin(), tail.bytes.end());
  bytes.insert(bytes.end(), packed.bytes.begin(), packed.bytes.end());

  ProgramReport& report = built.program.report;
  report.standard = standard;
  report.file_bytes = bytes.size();
  report.loop_bytes = loop.bytes.size();
  report.packed_loop_bytes = packed.bytes.size();
  report.startup_bytes =
      static_cast<std::size_t>(layout.front_end - layout.entry + layout.stream - EXPANSION_START);
  report.highest_address = static_cast<std::uint16_t>(layout.work_end - 1);
  report.expansion_kb = expansion_for(layout.work_end);
  report.cycles_per_cell_line = timing.cell_line_cycles();
  report.cycles = work;
  for (int block = 0; block < CELL_LINES; ++block) {
    report.colour_stores[static_cast<std::size_t>(block)] =
        plans[static_cast<std::size_t>(block)].stores();
    if (block < CELL_LINES - 1 && work[static_cast<std::size_t>(block)] > timing.cell_line_cycles())
      report.inexact_cell_lines.push_back(block + 1);
  }

  // The margin only grows from pass to pass, so that the passes settle.
  Addresses next = to;
  next.unpacker = layout.unpacker;
  next.margin = std::max(to.margin, packed.margin);
  next.loop = layout.stream + next.margin;
  next.stream_top = layout.file_end;
  next.startup = layout.startup;
  next.exit = layout.exit;
  next.wrong_standard = wrong;
  next.sync = layout.sync;
  next.colour_table = layout.colour_table;
  next.work = layout.work;
  next.expansion_kb = report.expansion_kb;
  settled = next == to;
  layout.margin = to.margin;
  to = next;
  if (!settled) return {std::move(built), Error::ok};

  // Memory once unpacked: the check's jump goes to start-up, the unpacker's
  // pointers where they stopped, and the loop lies over the packed bytes but
  // their first `margin`.
  std::vector<std::uint8_t>& resident = built.resident;
  resident.assign(bytes.begin() + 2, bytes.end());
  resident.resize(static_cast<std::size_t>(layout.loop_end - BASIC_START), 0);
  const auto at = [](int address) { return static_cast<std::size_t>(address - BASIC_START); };
  const auto set = [&](int operand, int value) {
    resident[at(operand)] = static_cast<std::uint8_t>(value & 0xFF);
    resident[at(operand + 1)] = static_cast<std::uint8_t>(value >> 8);
  };
  set(layout.start_jump, layout.startup);
  set(layout.unpacker_pointers[0], layout.stream);
  set(layout.unpacker_pointers[1], layout.block_starts[0]);
  if (const std::optional<int> source = last_copy_source(packed.bytes))
    set(layout.unpacker_pointers[2], layout.block_starts[0] + *source);
  std::copy(loop.bytes.begin(), loop.bytes.end(), resident.begin() + at(layout.block_starts[0]));

  return {std::move(built), Error::ok};
}

Result<BuiltProgram> build(const ScreenData& screen, VideoStandard standard,
                           const RasterTiming& timing) {
  if (const Error error = check_screen(screen); error != Error::ok) return {{}, error};
  const std::array<BlockPlan, CELL_LINES> plans = plan_blocks(screen);
  Addresses to;
  for (int pass = 0; pass < 12; ++pass) {
    bool settled = false;
    Result<BuiltProgram> built = build_pass(screen, standard, timing, plans, to, settled);
    if (!built.ok() || settled) return built;
  }
  return {{}, Error::out_of_memory};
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
       std::to_string(report.loop_bytes) + " bytes (packed " +
       std::to_string(report.packed_loop_bytes) + "), start-up " +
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
