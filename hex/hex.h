// hex: the text that survey and flat-survey write (two lower-case hex digits
// a byte, separated by spaces and newlines) back into the bytes themselves,
// the last step before a file can be run.
#pragma once
#include "core/exit_trap.h"

namespace kova {

// Reads all of in and writes its bytes to out (flushed) only when every word
// was a byte word; any other word is reported to err with its line number
// and stops through trap, with nothing written to out.
void kova_hex(buffered_fd* in, buffered_fd* out, buffered_fd* err, exit_trap* trap);

// The largest image hex holds before writing it.
constexpr int32_t Hex_output_capacity = 0x1000000;  // 16 MiB

}  // namespace kova
