// pack: the stage between assort and survey that turns operand words
// ("3/mod/direct 0x00000001/rm32", "1/imm32") into byte words, and checks
// every word survey would take on trust. The filter's main.cpp and the
// driver both call kova_pack, so its failures stop through a trap.
#pragma once
#include "core/exit_trap.h"

namespace kova {

// The 1-based number of the input line being packed (0 before the first);
// after a caught stop it names the failing line.
extern int32_t Pack_line;
// When set (by the driver, never by the filter), gets for every output line
// the 4-byte number of the input line it came from, so that a later stage's
// error can be traced to the line the user wrote.
extern stream* Pack_origins;

// Reads all of in; when every line is accepted, writes the packed text to out
// and flushes it. Otherwise writes one "Error: ..." line to err (flushed),
// writes nothing to out, and calls stop(trap, 1).
void kova_pack(buffered_fd* in, buffered_fd* out, buffered_fd* err, exit_trap* trap);

}  // namespace kova
