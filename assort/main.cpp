// assort's entry: standard input to standard output through the 8-byte
// standard buffers; bad input ends the process.
#include "assort/assort.h"
#include "core/filter_arguments.h"

namespace kova {

constinit const bool Program_maps_trace = false;

namespace {
constexpr filter_description Assort{
    "assort"_a,
    "Usage: assort < INPUT > OUTPUT\n"
    "Gathers the lines of like-named segments under the first header of each\n"
    "name, in order of first appearance, and drops comment and blank lines.\n"_a,
    "prog.kova"_a};
}  // namespace

void program_main() {
  take_filter_arguments(&Assort);
  run_filter_stage(kova_assort, Stdin, Stdout);
}

}  // namespace kova
