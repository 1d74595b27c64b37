// flat-survey's main function and entry: two passes over one copy of the
// input. It maps the Trace, where the first pass logs label addresses.
#include "core/fixtures.h"
#include "core/trace.h"
#include "flat-survey/flat_survey.h"
#include "survey/lines.h"

namespace kova {

constinit const bool Program_maps_trace = true;

void kova_survey(buffered_fd* in, buffered_fd* out) {
  stream* input = make_input_stream();
  stream* labels = make_label_table();
  slurp(in, input);
  compute_offsets(input, labels);
  rewind_reading(input);
  emit_output(input, out, labels);
  flush(out);
}

void program_main() { kova_survey(Stdin, Stdout); }

KOVA_CHECK(test_kova_survey_computes_addresses) {
  wipe_trace();
  fill_fixture_run(
      "== code\n"
      "Entry:\n"
      "ab x/imm32\n"
      "== data\n"
      "x:\n"
      "01\n"_a);
  kova_survey(Fixture_input_buffered_fd, Fixture_output_buffered_fd);
  check_trace_includes("label 'x' is at address 0x00009005."_a, "F - test-kova-survey-computes-addresses/0"_a);
}

}  // namespace kova
