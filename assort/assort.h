// assort's stage, apart from the program's entry, so that the driver
// gathers segments with the same code the filter does.
#pragma once
#include "core/diagnostics.h"

namespace kova {

// Reads all of io's input, then writes its segments to its output; bad input
// is reported and stops the run. With origins set, each output line's input
// line is noted there, as pack's are.
void kova_assort(stage_io* io);

}  // namespace kova
