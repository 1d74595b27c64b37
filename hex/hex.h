// hex: the text that survey and flat-survey write (two lower-case hex digits
// a byte, separated by spaces and newlines) back into the bytes themselves,
// the last step before a file can be run.
#pragma once
#include "core/diagnostics.h"
#include "core/limits.h"

namespace kova {

// Reads all of io's input and writes its bytes to its output (flushed) only
// when every word was a byte word; any other word is reported with its line
// number and stops the run, with nothing written.
void kova_hex(stage_io* io);

}  // namespace kova
