// Call frame information for every instruction of every function, worked
// out from the code itself: the instruction table's decoder gives each
// instruction's length and operands, and a pass over every path through a
// function follows the stack's depth, the frame pointer and the registers
// the function saves. Where the code does not tell (esp loaded from memory,
// two paths that meet at different depths) and no frame pointer stands in,
// the description says the return address is unknown, so a debugger ends
// the backtrace there rather than show a wrong caller.
#pragma once
#include "driver/labels.h"

namespace kova {

// How a debugger finds one instruction's caller: the canonical frame
// address (the esp before the call) as a register plus an offset, and where
// the return address and the saved registers are.
constexpr int32_t Frame_register_count = 4;  // ebx, ebp, esi, edi: what a caller may keep in them

enum class kept : int8_t {
  same,       // the register still holds the caller's value
  slot,       // the caller's value is at cfa - slot
  undefined,  // the caller's value is gone
};

struct frame_row {
  bool known;         // false: the frame cannot be followed here (the return address is unknown)
  bool return_known;  // false in Entry: no return address at all
  uint8_t cfa_register;  // DWARF numbers: 4 esp, 5 ebp
  int32_t cfa_offset;
  kept rule[Frame_register_count];
  int32_t slot[Frame_register_count];
};

// Appends the body of a .debug_frame section for the code segment code:
// one common entry, then one frame description a function (Entry and every
// label a call names, each to the next such label), and one for any code
// before the first function, where no caller is known.
void append_call_frames(stream* s, const layout* l, int32_t code, const label_set* labels);

}  // namespace kova
