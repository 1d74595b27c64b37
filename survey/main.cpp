// survey's entry: standard input to standard output through the 8-byte
// standard buffers. It maps the Trace, where the passes log their layout.
#include "survey/survey.h"

namespace kova {

constinit const bool Program_maps_trace = true;

void program_main() {
  run_filter_stage(kova_survey, Stdin, Stdout);
}

}  // namespace kova
