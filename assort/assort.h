// assort's main function, apart from the program's entry, so that the driver
// gathers segments with the same code the filter does.
#pragma once
#include "core/exit_trap.h"

namespace kova {

// The bytes of lines each segment holds: 3 MiB in the filter, whose 8 MiB
// Heap then holds two segments; the driver, with a larger Heap, sets its own.
extern uint32_t Assort_segment_capacity;
constexpr uint32_t Filter_segment_capacity = 0x300000;

// When set (by the driver, never by the filter), gets for every output line
// the 4-byte number of the input line it came from, as pack's origins do, so
// that a later stage's error can be traced to the line the user wrote.
extern stream* Assort_origins;

// Reads all of in, then writes its segments to out; bad input is reported to
// err and stops through trap.
void kova_assort(buffered_fd* in, buffered_fd* out, buffered_fd* err, exit_trap* trap);

}  // namespace kova
