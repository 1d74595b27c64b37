// The last pass of survey: the input again, line by line, as byte words.
// The count of a segment's bytes restarts at each header and is added to the
// segment's final start address, so a relative reference is the true
// displacement from the end of its line wherever the line lies.
#include "core/fixtures.h"
#include "core/tables.h"
#include "survey/check_support.h"
#include "survey/lines.h"
#include "survey/records.h"
#include "survey/survey.h"

namespace kova {

namespace {
constexpr reference_rules Survey_references{Label_row_size, offsetof(label_row, address) - sizeof(handle),
                                            "emit-segments: "_a};
}  // namespace

namespace {

// Where the pass is: the current segment's start address and row (its index
// among the image's; -1 before any), and the image bytes of the segment up
// to the end of the line being written.
struct emission_state {
  uint32_t segment_start;
  int32_t segment;
  uint32_t count;
};

void enter_segment(emission_state* state, const stream* segments, const segment_row* row) {
  state->segment_start = row->start_address;
  state->segment = static_cast<int32_t>((reinterpret_cast<const uint8_t*>(row) - const_cast<stream*>(segments)->data()) /
                                        Segment_row_size);
  state->count = 0;
}

void emit_read_line(stream* in, const line_words* line, image_sink* out, stream* segments, stream* labels,
                    emission_state* state) {
  int32_t size = num_bytes(line);
  uint32_t start = state->segment_start + state->count;
  state->count += static_cast<uint32_t>(size);
  // Where every error is asked for, each unknown label and each /disp8
  // out of reach is reported, line after line.
  int32_t met = emit_line(line, out, labels, &Survey_references, state->segment_start + state->count);
  if (met == Header_met) {
    slice name = line_word(line, 1);
    enter_segment(state, segments, segment_row_of(get_slice(segments, &name, Segment_row_size, "segment table"_a)));
    start = state->segment_start;
  }
  hand_over_line(out, in, line, met, state->segment, start, size);
}

// The pass from the first pass's record: the k-th header opened the k-th
// segment row (a second header for a segment is refused), and a line that
// its record cannot write is read again and written as the text pass would.
void emit_noted_segments(stream* in, image_sink* out, stream* segments, stream* labels, const survey_record* r) {
  const uint8_t* text = in->data();
  emission_state state{0, -1, 0};
  uint32_t offset = 0;
  const reference_note* references = r->references;
  line_words line;
  for (int32_t i = 0; i < r->note_count; i++) {
    uint32_t note = r->notes[i];
    int32_t length = note_length(note);
    if (Running_stage != nullptr) Running_stage->line = i + 1;
    switch (note_kind(note)) {
      case noted::bytes: {
        int32_t size = note_size(note);
        int32_t count = note_references(note);
        uint32_t start = state.segment_start + state.count;
        state.count += static_cast<uint32_t>(size);
        bool written = count == 0;
        if (written) {
          out->words(out, text + offset, length);
        } else {
          written = emit_noted_line(r, references, count, text + offset, length, out, &Survey_references,
                                    state.segment_start + state.count);
        }
        references += count;
        if (written) {
          hand_over_noted_line(out, offset, Line_written, state.segment, start, size);
        } else {
          state.count -= static_cast<uint32_t>(size);
          read_line_at(in, offset, i + 1, &line);
          emit_read_line(in, &line, out, segments, labels, &state);
        }
        break;
      }
      case noted::header:
        enter_segment(&state, segments,
                      reinterpret_cast<const segment_row*>(segments->data() + (state.segment + 1) * Segment_row_size));
        hand_over_noted_line(out, offset, Header_met, state.segment, state.segment_start, 0);
        break;
      case noted::label:
        hand_over_noted_line(out, offset, Label_met, state.segment, state.segment_start + state.count, 0);
        break;
      case noted::other:
        read_line_at(in, offset, i + 1, &line);
        emit_read_line(in, &line, out, segments, labels, &state);
        break;
    }
    offset += static_cast<uint32_t>(length);
  }
  // As the text pass leaves them, past its last line.
  in->read = in->write;
  if (Running_stage != nullptr) Running_stage->line = r->note_count + 1;
}

}  // namespace

void emit_segments(stream* in, image_sink* out, stream* segments, stream* labels) {
  const survey_record* record = complete_record(out);
  if (record != nullptr) {
    emit_noted_segments(in, out, segments, labels, record);
  } else {
    emission_state state{0, -1, 0};
    line_words line;
    while (read_next_line(in, &line) != 0) emit_read_line(in, &line, out, segments, labels, &state);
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

namespace kova {

namespace {

// Survey's passes as a build runs them, into a byte sink, with the first
// pass's record (noted) or without it.
constinit bool Noted_run = false;

void noted_or_text_stage(stage_io* io) {
  stream* segments = make_segment_table();
  stream* labels = make_label_table();
  stream* input = take_input(io);
  survey_record* record = Noted_run ? start_record(io, input, labels->size / Label_row_size) : nullptr;
  compute_offsets(input, segments, labels, record);
  compute_addresses(segments, labels);
  rewind_reading(input);
  emit_segments(input, io->settings->image, segments, labels);
}

// Lines the record writes (plain, references of every form, before and
// after their labels, byte words after a reference) and lines it leaves to
// the text pass (a comment, a tab, no space before the newline, a last line
// without its newline), then lines whose references fail, the last one's
// error ending the run.
constexpr agreement_case Agreement_cases[] = {
    {"== code 0x09000000\n"
     "Entry: \n"
     "e8 later/disp32 \n"
     "0f 84 Entry/disp32 \n"
     "75 Entry/disp8 \n"
     "b8 datum/imm32 \n"
     "8b 0d datum/disp32 \n"
     "c7 05 datum/disp32 01 00 00 00 \n"
     "e9 later/disp32 datum/imm32 \n"
     "later: \n"
     "c3 \n"
     "== data 0x0a000000\n"
     "datum: \n"
     "01 02 # two bytes\n"
     "03\t04 \n"
     "05 06\n"
     "b8 datum/imm32\n"
     "07 08"_a,
     true, "F - test-emit-segments-noted-as-read/bytes"_a},
    {"== code 0x09000000\n"
     "Entry: \n"
     "e8 nowhere/disp32 \n"
     "eb far/disp8 \n"
     "b8 Entry/disp8/imm32 \n"
     "b8 Entry/wide \n"
     "e8 Entry/disp32 \n"
     "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n"
     "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n"
     "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n"
     "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n"
     "far: \n"
     "b8 Entry/imm8 \n"_a,
     false, "F - test-emit-segments-noted-as-read/errors"_a},
};

}  // namespace

// The pass from the record writes what the pass over the text writes: the
// same image bytes, the same line records, the same reports in the same
// order.
KOVA_CHECK(test_emit_segments_noted_as_read) {
  check_noted_as_read(Agreement_cases, sizeof(Agreement_cases) / sizeof(Agreement_cases[0]), noted_or_text_stage,
                      &Noted_run);
}

}  // namespace kova
