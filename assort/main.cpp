// assort's entry: standard input to standard output through the 8-byte
// standard buffers; bad input ends the process.
#include "assort/assort.h"

namespace kova {

constinit const bool Program_maps_trace = false;

void program_main() {
  run_filter_stage(kova_assort, Stdin, Stdout);
}

}  // namespace kova
