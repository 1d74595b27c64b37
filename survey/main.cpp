// survey's entry: standard input to standard output through the 8-byte
// standard buffers. It maps the Trace, where the passes log their layout.
#include "core/filter_arguments.h"
#include "survey/survey.h"

namespace kova {

constinit const bool Program_maps_trace = true;

namespace {
constexpr filter_description Survey{
    "survey"_a,
    "Usage: survey < INPUT > OUTPUT\n"
    "Lays out a program of byte words, labels and label references as an ELF\n"
    "executable and writes its bytes as hex text, for hex to make a file of.\n"_a,
    "prog.kova"_a};
}  // namespace

void program_main() {
  take_filter_arguments(&Survey);
  run_filter_stage(kova_survey, Stdin, Stdout);
}

}  // namespace kova
