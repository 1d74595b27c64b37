// sigils' entry: standard input to standard output through the 8-byte
// standard buffers.
#include "core/filter_arguments.h"
#include "sigils/sigils.h"

namespace kova {

constinit const bool Program_maps_trace = false;

namespace {
constexpr filter_description Sigils{
    "sigils"_a,
    "Usage: sigils < INPUT > OUTPUT\n"
    "Rewrites the operand shorthand (%ecx, *ecx, *(ebp+8), *(esi + ecx<<2 - 4),\n"
    "*Foo) into operand words with metadata; every other word passes through.\n"_a,
    "prog.kova"_a};
}  // namespace

void program_main() {
  take_filter_arguments(&Sigils);
  run_filter_stage(kova_sigils, Stdin, Stdout);
}

}  // namespace kova
