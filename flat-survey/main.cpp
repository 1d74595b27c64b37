// flat-survey's entry: standard input to standard output through the 8-byte
// standard buffers. It maps the Trace, where the first pass logs labels.
#include "core/buffered.h"
#include "core/filter_arguments.h"
#include "flat-survey/flat_survey.h"

namespace kova {

constinit const bool Program_maps_trace = true;

namespace {
constexpr filter_description Flat_survey{
    "flat-survey"_a,
    "Usage: flat-survey < INPUT > OUTPUT\n"
    "Lays out a program of byte words, labels and label references from address\n"
    "0x9000, with no headers, and writes its bytes as hex text.\n"_a,
    "prog.kova"_a};
}  // namespace

void program_main() {
  take_filter_arguments(&Flat_survey);
  run_filter_stage(flat::kova_survey, Stdin, Stdout);
}

}  // namespace kova
