// sigils' main function, apart from the program's entry, so that the driver
// runs the same translation the filter does.
#pragma once
#include "core/diagnostics.h"

namespace kova {

// Translates all of io's input to its output and flushes it; an error is
// reported and stops the run, with what is still buffered for the output
// unwritten.
void kova_sigils(stage_io* io);

}  // namespace kova
