// assort's main function, apart from the program's entry, so that the driver
// gathers segments with the same code the filter does.
#pragma once
#include "core/exit_trap.h"

namespace kova {

// Reads all of in, then writes its segments to out; bad input is reported to
// err and stops through trap.
void kova_assort(buffered_fd* in, buffered_fd* out, buffered_fd* err, exit_trap* trap);

}  // namespace kova
