// sigils' main function, apart from the program's entry, so that the driver
// runs the same translation the filter does.
#pragma once
#include "core/buffered.h"

namespace kova {

// Translates all of in to out and flushes out; an error ends the process
// with what is still buffered for out unwritten.
void kova_sigils(buffered_fd* in, buffered_fd* out);

}  // namespace kova
