// pack: the stage between assort and survey that turns operand words
// ("3/mod/direct 0x00000001/rm32", "1/imm32") into byte words, and checks
// every word survey would take on trust. The filter's main.cpp and the
// driver both call kova_pack, which reports its failures as records.
#pragma once
#include "core/diagnostics.h"

namespace kova {

// Reads all of io's input; when every line is accepted, writes the packed
// text to its output and flushes it. Otherwise reports the first error
// ("Error: ...", with the line) and stops the run, writing nothing; a
// warning (code that builds but is likely not what its words say) is
// reported and the line packed all the same. io's line
// is the input line being packed; with origins set, each output line's input
// line is noted there, so that a later stage's error can be traced to the
// line the user wrote.
void kova_pack(stage_io* io);

}  // namespace kova
