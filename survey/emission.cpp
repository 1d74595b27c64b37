// The last pass of survey: the input again, line by line, as byte words.
// The count of a segment's bytes restarts at each header and is added to the
// segment's final start address, so a relative reference is the true
// displacement from the end of its line wherever the line lies.
#include "core/fixtures.h"
#include "core/tables.h"
#include "survey/check_support.h"
#include "survey/lines.h"
#include "survey/survey.h"

namespace kova {

namespace {
constexpr reference_rules Survey_references{Label_row_size, offsetof(label_row, address) - sizeof(handle),
                                            "emit-segments: "_a};
}  // namespace

void emit_segments(stream* in, image_sink* out, stream* segments, stream* labels) {
  line_words line;
  uint32_t segment_start = 0;
  int32_t segment = -1;  // the current segment's row, which is its index among the image's
  uint32_t count = 0;  // image bytes of the current segment up to the end of this line
  while (read_next_line(in, &line) != 0) {
    int32_t size = num_bytes(&line);
    uint32_t start = segment_start + count;
    count += static_cast<uint32_t>(size);
    // Where every error is asked for, each unknown label and each /disp8
    // out of reach is reported, line after line.
    int32_t met = emit_line(&line, out, labels, &Survey_references, segment_start + count);
    if (met == Header_met) {
      slice name = line_word(&line, 1);
      const segment_row* row = segment_row_of(get_slice(segments, &name, Segment_row_size, "segment table"_a));
      segment_start = row->start_address;
      segment = static_cast<int32_t>((reinterpret_cast<const uint8_t*>(row) - segments->data()) / Segment_row_size);
      count = 0;
      start = segment_start;
    }
    hand_over_line(out, in, &line, met, segment, start, size);
  }
  stop_if_reported();
}

// --- self-checks ---

namespace {

void emit_fixture(stream* segments, stream* labels) {
  image_sink text = text_sink(Fixture_output_buffered_fd);
  emit_segments(Fixture_input_stream, &text, segments, labels);
  flush(Fixture_output_buffered_fd);
}

}  // namespace

KOVA_CHECK(test_emit_segments_global_variable) {
  stream* segments = make_segment_table();
  stream* labels = make_label_table();
  handle code = heap_name("code"_a), data = heap_name("data"_a);
  add_segment_row(segments, code, 0x1074, 0, 0);
  add_segment_row(segments, data, 0x2079, 0, 0);
  add_label_row(labels, heap_name("x"_a), data, 1, 0x207a);
  fill_fixture_run(
      "== code 0x1000\n"
      "ab cd ef gh\n"
      "ij x/disp32\n"
      "== data 0x2000\n"
      "00\n"
      "x:\n"
      "34\n"_a);
  emit_fixture(segments, labels);
  check_next_stream_line_equal(Fixture_output_stream, "ab cd ef gh "_a, "F - test-emit-segments-global-variable/0"_a);
  check_next_stream_line_equal(Fixture_output_stream, "ij 7a 20 00 00 "_a, "F - test-emit-segments-global-variable/1"_a);
  check_next_stream_line_equal(Fixture_output_stream, "00 "_a, "F - test-emit-segments-global-variable/2"_a);
  check_next_stream_line_equal(Fixture_output_stream, "34 "_a, "F - test-emit-segments-global-variable/3"_a);
}

namespace {

// A reference to a label in the first segment, relative and absolute.
struct code_label_case {
  const array* last_line;
  const array* expected_last_line;
  const array* names[3];
};

constexpr code_label_case Code_label_cases[] = {
    {"  e8 l1/disp32\n"_a,
     "e8 f9 ff ff ff "_a,
     {"F - test-emit-segments-code-label/0"_a, "F - test-emit-segments-code-label/1"_a,
      "F - test-emit-segments-code-label/2"_a}},
    {"  ij l1/imm32\n"_a,
     "ij 56 10 00 00 "_a,
     {"F - test-emit-segments-code-label-absolute/0"_a, "F - test-emit-segments-code-label-absolute/1"_a,
      "F - test-emit-segments-code-label-absolute/2"_a}},
};

}  // namespace

KOVA_CHECK(test_emit_segments_code_label) {
  for (const code_label_case& c : Code_label_cases) {
    stream* segments = make_segment_table();
    stream* labels = make_label_table();
    handle code = heap_name("code"_a);
    add_segment_row(segments, code, 0x1054, 0, 0);
    add_label_row(labels, heap_name("l1"_a), code, 2, 0x1056);
    fill_fixture_run("== code 0x1000\n"
                     "ab cd\n"
                     "l1:\n"
                     "  ef gh\n"_a);
    write(Fixture_input_stream, c.last_line);
    emit_fixture(segments, labels);
    check_next_stream_line_equal(Fixture_output_stream, "ab cd "_a, c.names[0]);
    check_next_stream_line_equal(Fixture_output_stream, "ef gh "_a, c.names[1]);
    check_next_stream_line_equal(Fixture_output_stream, c.expected_last_line, c.names[2]);
  }
}

// Relative references in a second segment: a backward jump within it, a
// call into the first segment and a conditional jump to a later label. The
// count restarts at the header, so each value is measured from the true end
// of its line (data at 0x1074 holds 3 bytes; code starts at 0x2077).
KOVA_CHECK(test_emit_segments_relative_in_second_segment) {
  stream* segments = make_segment_table();
  stream* labels = make_label_table();
  handle data = heap_name("data"_a), code = heap_name("code"_a);
  add_segment_row(segments, data, 0x1074, 0, 0);
  add_segment_row(segments, code, 0x2077, 0, 0);
  add_label_row(labels, heap_name("helper"_a), data, 1, 0x1075);
  add_label_row(labels, heap_name("top"_a), code, 0, 0x2077);
  add_label_row(labels, heap_name("end"_a), code, 0xd, 0x2084);
  fill_fixture_run(
      "== data 0x1000\n"
      "c3 c3 c3\n"
      "== code 0x2000\n"
      "top:\n"
      "  e8 helper/disp32\n"
      "  0f 84 end/disp32\n"
      "  eb top/disp8\n"
      "end:\n"_a);
  emit_fixture(segments, labels);
  check_next_stream_line_equal(Fixture_output_stream, "c3 c3 c3 "_a,
                               "F - test-emit-segments-relative-in-second-segment/0"_a);
  // 0x1075 - (0x2077 + 5)
  check_next_stream_line_equal(Fixture_output_stream, "e8 f9 ef ff ff "_a,
                               "F - test-emit-segments-relative-in-second-segment/call"_a);
  // 0x2084 - (0x2077 + 0xb)
  check_next_stream_line_equal(Fixture_output_stream, "0f 84 02 00 00 00 "_a,
                               "F - test-emit-segments-relative-in-second-segment/jcc"_a);
  // 0x2077 - (0x2077 + 0xd)
  check_next_stream_line_equal(Fixture_output_stream, "eb f3 "_a,
                               "F - test-emit-segments-relative-in-second-segment/disp8"_a);
}

}  // namespace kova
