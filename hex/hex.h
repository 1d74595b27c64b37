// hex: the text that survey and flat-survey write (two lower-case hex digits
// a byte, separated by spaces and newlines) back into the bytes themselves,
// the last step before a file can be run.
#pragma once
#include "core/diagnostics.h"

namespace kova {

// Reads all of io's input and writes its bytes to its output (flushed) only
// when every word was a byte word; any other word is reported with its line
// number and stops the run, with nothing written.
void kova_hex(stage_io* io);

// The largest image hex holds before writing it.
constexpr int32_t Hex_output_capacity = 0x1000000;  // 16 MiB

}  // namespace kova
