/*
 * Appends 6502 instructions to a Code and keeps addresses and cycle counts in step. Branches back
 * use addresses taken from here(), while branches ahead go through a label, a fixup and a final
 * resolve. Addresses include origin, so it must be set before the first instruction. Failures
 * while emitting only set broken and writing goes on, so the flag must be checked before the bytes
 * are used.
 */
#include "program/code_emitter.h"

#include <algorithm>

namespace tessaline {

int emit(Code& code, Op op, Mode mode, int operand) {
  const std::optional<Instruction> instruction = find_instruction(op, mode);
  if (!instruction) {
    code.broken = true;
    return 0;
  }
  code.bytes.push_back(instruction->opcode);
  const int length = operand_length(mode);
  if (length >= 1) code.bytes.push_back(static_cast<std::uint8_t>(operand & 0xFF));
  if (length == 2) code.bytes.push_back(static_cast<std::uint8_t>(operand >> 8 & 0xFF));
  return instruction->cycles;
}

int new_label(Code& code) {
  code.labels.push_back(-1);
  return static_cast<int>(code.labels.size()) - 1;
}

void place(Code& code, int label) { code.labels[static_cast<std::size_t>(label)] = here(code); }

int label_address(const Code& code, int label) {
  return code.labels[static_cast<std::size_t>(label)];
}

void emit_branch(Code& code, Op op, int label) {
  emit(code, op, Mode::relative, 0);
  code.fixups.push_back({static_cast<int>(code.bytes.size()) - 1, label});
}

int emit_branch_back(Code& code, Op op, int target) {
  const int at = here(code);
  // Counted from the instruction after the branch, two bytes on: a DEX at $2000 with its BNE at
  // $2001 gives $2000 - $2003 = -3, written as $FD.
  const int offset = target - (at + 2);
  if (offset < -128 || offset > 127) code.broken = true;
  emit(code, op, Mode::relative, offset & 0xFF);
  return branch_cycles(at, target, true);
}

bool resolve(Code& code) {
  for (const Code::Fixup& fixup : code.fixups) {
    const int target = label_address(code, fixup.label);
    // The operand byte is at fixup.at, so the next instruction is one byte on; a label never
    // placed is -1 and fails the test below.
    const int offset = target - (code.origin + fixup.at + 1);
    if (target < 0 || offset < -128 || offset > 127) return false;
    code.bytes[static_cast<std::size_t>(fixup.at)] = static_cast<std::uint8_t>(offset & 0xFF);
  }
  return !code.broken;
}

namespace {

// LDX #n; loop: DEX; BNE loop, started at `at`: its cycles for n rounds
// (n = 256 for LDX #0).
int count_loop_cycles(int at, int rounds) {
  // Within one page n rounds come to 5n + 1 cycles, the last BNE not being taken: 11 for two.
  const int taken = branch_cycles(at + 3, at + 2, true);
  return 2 + 2 * rounds + taken * (rounds - 1) + 2;
}

// LDY #m; outer: LDX #0; inner: DEX; BNE inner; DEY; BNE outer.
int nested_loop_cycles(int at, int rounds) {
  const int inner = count_loop_cycles(at + 2, 256);
  const int taken = branch_cycles(at + 7, at + 2, true);
  return 2 + rounds * (inner + 2) + taken * (rounds - 1) + 2;
}

}  // namespace

void emit_delay(Code& code, int cycles) {
  while (cycles > 0) {
    // Taken afresh each pass, since the bytes just written move the next loop and may change its
    // page crossings.
    const int at = here(code);
    if (cycles >= nested_loop_cycles(at, 2) + 2) {
      int rounds =
          std::min(256, (cycles - 4) / (nested_loop_cycles(at, 2) - nested_loop_cycles(at, 1)));
      while (rounds > 1 && (nested_loop_cycles(at, rounds) > cycles ||
                            cycles - nested_loop_cycles(at, rounds) == 1))
        --rounds;
      if (rounds >= 2) {
        emit(code, Op::ldy, Mode::immediate, rounds & 0xFF);
        const int outer = here(code);
        emit(code, Op::ldx, Mode::immediate, 0);
        const int inner = here(code);
        emit(code, Op::dex);
        emit_branch_back(code, Op::bne, inner);
        emit(code, Op::dey);
        emit_branch_back(code, Op::bne, outer);
        cycles -= nested_loop_cycles(at, rounds);
        continue;
      }
    }
    if (cycles >= 12) {
      // A leftover of one cycle cannot be filled, so rounds drop until there is none. For 12
      // cycles within a page, two rounds take 11 and leave 1, so one round takes 6 and three NOPs
      // the rest.
      int rounds = std::min(256, (cycles - 1) / 5);
      while (rounds > 1 && (count_loop_cycles(at, rounds) > cycles ||
                            cycles - count_loop_cycles(at, rounds) == 1))
        --rounds;
      emit(code, Op::ldx, Mode::immediate, rounds & 0xFF);
      const int loop = here(code);
      emit(code, Op::dex);
      emit_branch_back(code, Op::bne, loop);
      cycles -= count_loop_cycles(at, rounds);
      continue;
    }
    if (cycles % 2 == 1) {
      cycles -= emit(code, Op::bit, Mode::zero_page, 0);
    } else {
      cycles -= emit(code, Op::nop);
    }
  }
}

// Zero is BRK on the 6502, so code before the padding must jump over it.
void align_to_page(Code& code) {
  while (here(code) % 256 != 0) code.bytes.push_back(0);
}

}  // namespace tessaline
