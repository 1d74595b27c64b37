// Call frame information for every instruction of every function, worked
// out from the code with the instruction table's decoder. Where the code
// does not tell where the caller's frame is and no frame pointer stands in,
// the return address is said to be unknown: a debugger then ends the
// backtrace there rather than show a wrong caller.
#pragma once
#include "driver/labels.h"

namespace kova {

// Appends the body of a .debug_frame section for the code segment code:
// one common entry, then one frame description a function (Entry and every
// label a call names, each to the next such label), and one for any code
// before the first function, where no caller is known.
void append_call_frames(stream* s, const layout* l, int32_t code, const label_set* labels);

}  // namespace kova
