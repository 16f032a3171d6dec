// Machine code written instruction by instruction at a known address, with
// the cycles of straight code counted from the instruction table, branches
// to labels fixed up once the labels are placed, and exact delays.

#pragma once

#include <cstdint>
#include <vector>

#include "program/instruction_table.h"

namespace tessaline {

struct Code {
  int origin = 0;  // the address of bytes[0]
  std::vector<std::uint8_t> bytes;
  std::vector<int> labels;  // each label's address, -1 until placed
  struct Fixup {
    int at;  // the branch's operand byte, as an offset into bytes
    int label;
  };
  std::vector<Fixup> fixups;
  bool broken = false;  // a branch out of reach or an instruction not in the table
};

inline int here(const Code& code) { return code.origin + static_cast<int>(code.bytes.size()); }

// Writes one instruction and gives its cycles (no page crossing, a branch not
// taken).
int emit(Code& code, Op op, Mode mode = Mode::implied, int operand = 0);

int new_label(Code& code);
void place(Code& code, int label);
int label_address(const Code& code, int label);

// A branch to a label: placed or not, filled in by resolve.
void emit_branch(Code& code, Op op, int label);
// A branch back to an address already written; gives its cycles when taken.
int emit_branch_back(Code& code, Op op, int target);
// Fills in the forward branches; false when one cannot reach its label.
bool resolve(Code& code);

// Code that takes exactly `cycles` cycles (0 or at least 2) and changes only
// X, Y and the flags: NOPs, a three-cycle BIT zero page for an odd count,
// and DEX / DEY loops for long ones, branch page crossings counted.
void emit_delay(Code& code, int cycles);

// Pads with zero bytes up to the next multiple of 256.
void align_to_page(Code& code);

}  // namespace tessaline
