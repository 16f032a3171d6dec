// The 6502 instructions the generated programs use: opcode, length and cycle
// count, with the extra cycle that an indexed read or a taken branch pays
// when it crosses a page.  The emitter counts cycles with this table and the
// tests check the generated code against it.

#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace tessaline {

enum class Op {
  lda,
  ldx,
  ldy,
  sta,
  stx,
  sty,
  bit,
  cmp,
  cpx,
  nop,
  dex,
  dey,
  inx,
  iny,
  inc,
  dec,
  adc,
  sec,
  txs,
  tax,
  tay,
  txa,
  tya,
  and_,
  ora,
  asl,  // of A
  lsr,  // of A
  cpy,
  sei,
  cli,
  cld,
  bne,
  beq,
  bpl,
  bmi,
  bcc,
  bcs,
  jmp,
  jsr,
  rts,
};

enum class Mode {
  implied,
  immediate,
  zero_page,
  absolute,
  absolute_x,
  absolute_y,
  indirect_y,
  indirect,
  relative
};

struct Instruction {
  Op op;
  Mode mode;
  std::uint8_t opcode;
  int cycles;         // without a page crossing, a branch not taken
  bool page_penalty;  // one more when the indexed read crosses a page
};

inline constexpr std::array<Instruction, 53> INSTRUCTIONS = {{
    {Op::lda, Mode::immediate, 0xA9, 2, false},  {Op::lda, Mode::absolute, 0xAD, 4, false},
    {Op::lda, Mode::absolute_x, 0xBD, 4, true},  {Op::lda, Mode::absolute_y, 0xB9, 4, true},
    {Op::lda, Mode::indirect_y, 0xB1, 5, true},  {Op::ldx, Mode::immediate, 0xA2, 2, false},
    {Op::ldy, Mode::immediate, 0xA0, 2, false},  {Op::sta, Mode::zero_page, 0x85, 3, false},
    {Op::sta, Mode::absolute, 0x8D, 4, false},   {Op::sta, Mode::absolute_x, 0x9D, 5, false},
    {Op::sta, Mode::absolute_y, 0x99, 5, false}, {Op::sta, Mode::indirect_y, 0x91, 6, false},
    {Op::stx, Mode::absolute, 0x8E, 4, false},   {Op::sty, Mode::absolute, 0x8C, 4, false},
    {Op::bit, Mode::zero_page, 0x24, 3, false},  {Op::bit, Mode::absolute, 0x2C, 4, false},
    {Op::cmp, Mode::immediate, 0xC9, 2, false},  {Op::cpx, Mode::immediate, 0xE0, 2, false},
    {Op::nop, Mode::implied, 0xEA, 2, false},    {Op::dex, Mode::implied, 0xCA, 2, false},
    {Op::dey, Mode::implied, 0x88, 2, false},    {Op::inx, Mode::implied, 0xE8, 2, false},
    {Op::iny, Mode::implied, 0xC8, 2, false},    {Op::inc, Mode::zero_page, 0xE6, 5, false},
    {Op::txs, Mode::implied, 0x9A, 2, false},    {Op::sei, Mode::implied, 0x78, 2, false},
    {Op::cld, Mode::implied, 0xD8, 2, false},    {Op::bne, Mode::relative, 0xD0, 2, false},
    {Op::beq, Mode::relative, 0xF0, 2, false},   {Op::bpl, Mode::relative, 0x10, 2, false},
    {Op::bmi, Mode::relative, 0x30, 2, false},   {Op::jmp, Mode::absolute, 0x4C, 3, false},
    {Op::jmp, Mode::indirect, 0x6C, 5, false},   {Op::lda, Mode::zero_page, 0xA5, 3, false},
    {Op::tax, Mode::implied, 0xAA, 2, false},    {Op::tay, Mode::implied, 0xA8, 2, false},
    {Op::txa, Mode::implied, 0x8A, 2, false},    {Op::tya, Mode::implied, 0x98, 2, false},
    {Op::and_, Mode::immediate, 0x29, 2, false}, {Op::ora, Mode::absolute_x, 0x1D, 4, true},
    {Op::asl, Mode::implied, 0x0A, 2, false},    {Op::lsr, Mode::implied, 0x4A, 2, false},
    {Op::cpy, Mode::immediate, 0xC0, 2, false},  {Op::cli, Mode::implied, 0x58, 2, false},
    {Op::bcc, Mode::relative, 0x90, 2, false},   {Op::bcs, Mode::relative, 0xB0, 2, false},
    {Op::jsr, Mode::absolute, 0x20, 6, false},   {Op::rts, Mode::implied, 0x60, 6, false},
    {Op::cmp, Mode::zero_page, 0xC5, 3, false},  {Op::ldy, Mode::absolute, 0xAC, 4, false},
    {Op::dec, Mode::absolute, 0xCE, 6, false},   {Op::adc, Mode::absolute, 0x6D, 4, false},
    {Op::sec, Mode::implied, 0x38, 2, false},
}};

constexpr int operand_length(Mode mode) {
  switch (mode) {
    case Mode::implied:
      return 0;
    case Mode::immediate:
    case Mode::zero_page:
    case Mode::indirect_y:
    case Mode::relative:
      return 1;
    case Mode::absolute:
    case Mode::absolute_x:
    case Mode::absolute_y:
    case Mode::indirect:
      return 2;
  }
  return 0;
}

constexpr std::optional<Instruction> find_instruction(Op op, Mode mode) {
  for (const Instruction& instruction : INSTRUCTIONS)
    if (instruction.op == op && instruction.mode == mode) return instruction;
  return std::nullopt;
}

constexpr std::optional<Instruction> decode_instruction(std::uint8_t opcode) {
  for (const Instruction& instruction : INSTRUCTIONS)
    if (instruction.opcode == opcode) return instruction;
  return std::nullopt;
}

constexpr bool same_page(int a, int b) { return (a & 0xFF00) == (b & 0xFF00); }

// A branch at `at` to `target`: 2 cycles not taken, 3 taken, 4 taken into
// another page than the next instruction's.
constexpr int branch_cycles(int at, int target, bool taken) {
  if (!taken) return 2;
  return same_page(at + 2, target) ? 3 : 4;
}

}  // namespace tessaline
