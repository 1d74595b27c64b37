// survey's main function: the three passes over one copy of the input, with
// the layout test between addresses and output. The passes log the layout
// they decide in the Trace.
#include "core/fixtures.h"
#include "core/tables.h"
#include "core/trace.h"
#include "survey/check_support.h"
#include "survey/lines.h"
#include "survey/records.h"
#include "survey/survey.h"

namespace kova {

namespace {

// Entry, where it is defined at all, must be in the one executable segment.
void check_entry_in_code(const stream* input, stream* labels) {
  uint8_t* entry = maybe_get(labels, "Entry"_a, Label_row_size);
  if (entry == nullptr) return;
  const array* segment = reinterpret_cast<const array*>(lookup(label_row_of(entry)->segment));
  if (same_string_p(segment, "code"_a)) return;
  slice name = slice_of_array(segment);
  buffered_fd* err = begin_error(problem::entry_not_in_code, "Entry is in segment '"_a);
  report_word(&name);
  slice entry_name = slice_of_array("Entry"_a);
  report_line(first_definition_line(input, &entry_name));
  write_slice_buffered(err, &name);
  write_buffered(err, "', which is not executable"_a);
  end_error(err);
}

}  // namespace

void kova_survey(stage_io* io) {
  stream* segments = make_segment_table();
  stream* labels = make_label_table();
  stream* input = take_input(io);
  compute_offsets(input, segments, labels, start_record(io, input, labels->size / Label_row_size));
  compute_addresses(segments, labels);
  // What is found between the passes is of the whole program, no one line.
  io->line = 0;
  if (io->settings->strict_labels) check_entry_in_code(input, labels);
  ensure_segments_apart(segments);
  rewind_reading(input);
  image_sink text;
  emit_output(input, run_image_sink(io, &text), segments, labels);
  flush(io->out);
}

KOVA_CHECK(test_kova_survey_computes_addresses) {
  wipe_trace();
  fill_fixture_run(
      "== code 0x1\n"
      "Entry:\n"
      "ab x/imm32\n"
      "== data 0x1000\n"
      "x:\n"
      "01\n"_a);
  run_fixture_stage(kova_survey);
  check_trace_includes("label 'x' is at address 0x00001079."_a, "F - test-kova-survey-computes-addresses/0"_a);
  check_trace_includes("segment 'code' starts at address 0x00000074."_a, "F - test-kova-survey-computes-addresses/1"_a);
  check_trace_includes("segment 'code' has size 0x00000005."_a, "F - test-kova-survey-computes-addresses/2"_a);
  check_trace_includes("segment 'data' starts at address 0x00001079."_a, "F - test-kova-survey-computes-addresses/3"_a);
}

}  // namespace kova
