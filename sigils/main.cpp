// sigils' entry: standard input to standard output through the 8-byte
// standard buffers.
#include "sigils/sigils.h"

namespace kova {

constinit const bool Program_maps_trace = false;

void program_main() {
  run_filter_stage(kova_sigils, Stdin, Stdout);
}

}  // namespace kova
