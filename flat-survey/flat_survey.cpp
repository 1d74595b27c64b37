// The two passes of flat-survey: label addresses, then the image. Both keep
// one running address from the origin, so every relative reference is the
// true displacement from the end of its line to its label.
#include "flat-survey/flat_survey.h"

#include "core/fixtures.h"
#include "core/notation.h"
#include "core/tables.h"
#include "core/trace.h"
#include "survey/check_support.h"
#include "survey/lines.h"
#include "survey/records.h"
#include "survey/trace_writers.h"

namespace kova {

namespace {
// The offset counts from the end of the row's key handle, not from the row's start, because a
// table lookup hands back a pointer just past the key.
constexpr reference_rules Flat_references{Flat_label_row_size,
                                          offsetof(flat_label_row, address) - sizeof(handle), "emit-output: "_a};
}  // namespace

void compute_offsets(stream* in, stream* labels, survey_record* record) {
  uint32_t address = Flat_origin;
  line_words line;
  while (read_next_line(in, &line) != 0) {
    // Byte words alone, one byte each: no check on them can fail.
    if (line.plain) {
      address += static_cast<uint32_t>(line.count);
      if (record != nullptr) note_line(record, noted::bytes, &line);
      continue;
    }
    noted kind = noted::bytes;
    line_noting noting = record != nullptr ? start_line_note(record) : line_noting{0, false};
    int32_t size = 0;
    for (int32_t i = 0; i < line.count; i++) {
      const slice* word = &line.words[i];
      if (i > 0) reject_mid_line_label_or_header(word, &line);
      if (slice_equal(word, "=="_a)) {
        kind = noted::header;
        break;
      }
      if (is_label_p(word)) {
        slice name{word->start, word->end - 1};
        reject_words_after_label(&line, i);
        int32_t rows_before = labels->write;
        uint8_t* value = get_or_insert_slice(labels, &name, Flat_label_row_size, &Heap, problem::too_many_labels);
        auto* row = reinterpret_cast<flat_label_row*>(value - sizeof(handle));
        check_label_definition(in, &name, labels->write != rows_before);
        row->address = address;
        trace_slsns("label '"_a, &name, "' is at address "_a, static_cast<int32_t>(address), "."_a);
        if (record != nullptr) note_label(record, &name, value);
        kind = noted::label;
        break;
      }
      reject_non_hex_byte_word(word, &line);
      int32_t width = counted_width(record, &noting, &line, word);
      address += static_cast<uint32_t>(width);
      size += width;
    }
    end_line_note(record, &noting, kind, &line, size);
  }
}

namespace {

// One line as the text pass writes it; address is the end of the line
// before it, and becomes this line's end.
void emit_read_line(stream* in, const line_words* line, image_sink* out, stream* labels, uint32_t* address) {
  int32_t size = num_bytes(line);
  uint32_t start = *address;
  *address += static_cast<uint32_t>(size);
  int32_t met = emit_line(line, out, labels, &Flat_references, *address);
  hand_over_line(out, in, line, met, -1, start, size);
}

// The pass from the first pass's record; a line that its record cannot
// write is read again and written as the text pass would.
void emit_noted_output(stream* in, image_sink* out, stream* labels, const survey_record* r) {
  const uint8_t* text = in->data();
  uint32_t address = Flat_origin;
  uint32_t offset = 0;
  const reference_note* references = r->references;
  line_words line;
  for (int32_t i = 0; i < r->note_count; i++) {
    uint32_t note = r->notes[i];
    int32_t length = note_length(note);
    if (Running_stage != nullptr) Running_stage->line = i + 1;
    noted kind = note_kind(note);
    int32_t count = note_references(note);
    if (kind == noted::bytes) {
      int32_t size = note_size(note);
      uint32_t start = address;
      bool written = count == 0;
      if (written) {
        out->words(out, text + offset, length);
      } else {
        written = emit_noted_line(r, references, count, text + offset, length, out, &Flat_references,
                                  address + static_cast<uint32_t>(size));
      }
      if (written) {
        address += static_cast<uint32_t>(size);
        hand_over_noted_line(out, offset, Line_written, -1, start, size);
      } else {
        read_line_at(in, offset, i + 1, &line);
        emit_read_line(in, &line, out, labels, &address);
      }
    } else if (kind == noted::other) {
      read_line_at(in, offset, i + 1, &line);
      emit_read_line(in, &line, out, labels, &address);
    } else {
      hand_over_noted_line(out, offset, kind == noted::header ? Header_met : Label_met, -1, address, 0);
    }
    references += count;
    offset += static_cast<uint32_t>(length);
  }
  // As the text pass leaves them, past its last line.
  in->read = in->write;
  if (Running_stage != nullptr) Running_stage->line = r->note_count + 1;
}

}  // namespace

void emit_output(stream* in, image_sink* out, stream* labels) {
  const survey_record* record = complete_record(out);
  if (record != nullptr) {
    emit_noted_output(in, out, labels, record);
  } else {
    uint32_t address = Flat_origin;  // the end of the line being written
    line_words line;
    while (read_next_line(in, &line) != 0) emit_read_line(in, &line, out, labels, &address);
  }
  stop_if_reported();
}

// --- self-checks ---

namespace {

// Appends the row's three words directly, so a check can choose an address without running the
// first pass.
void add_label(stream* labels, const array* name, uint32_t address) {
  handle h = heap_name(name);
  stream_add2(labels, h.alloc_id, reinterpret_cast<uint32_t>(h.payload), address);
}

void emit_fixture(const array* input, stream* labels) {
  fill_fixture_run(input);
  image_sink text = text_sink(Fixture_output_buffered_fd);
  emit_output(Fixture_input_stream, &text, labels);
  // Pushes the buffered bytes into Fixture_output_stream, where the checks read them.
  flush(Fixture_output_buffered_fd);
}

}  // namespace

// The reference line takes 5 bytes and 00 one more, so x lands at 0x9000 + 6. The single row shows
// that using x before its definition adds none.
KOVA_CHECK(test_compute_offsets) {
  wipe_trace();
  fill_stream(Fixture_input_stream,
              "== code\n"
              "ab x/imm32  # skip comment\n"
              "== data\n"
              "00\n"
              "x:\n"
              "34\n"_a);
  stream* labels = make_label_table();
  compute_offsets(Fixture_input_stream, labels);
  check_trace_includes("label 'x' is at address 0x00009006."_a, "F - test-compute-offsets"_a);
  check_ints_equal(labels->write, Flat_label_row_size, "F - test-compute-offsets-maintains-labels-write-index"_a);
}

// After ij, x/disp32 yields the label's plain address, low byte first, whereas e8 in
// Code_label_cases yields a displacement.
KOVA_CHECK(test_emit_output_non_far_control_flow) {
  stream* labels = make_label_table();
  add_label(labels, "x"_a, 0x11223344);
  emit_fixture(
      "== code\n"
      "ab cd ef gh\n"
      "ij x/disp32\n"
      "== data\n"
      "00\n"
      "34\n"_a,
      labels);
  check_next_stream_line_equal(Fixture_output_stream, "ab cd ef gh "_a, "F - test-emit-output-non-far-control-flow/0"_a);
  check_next_stream_line_equal(Fixture_output_stream, "ij 44 33 22 11 "_a,
                               "F - test-emit-output-non-far-control-flow/1"_a);
  check_next_stream_line_equal(Fixture_output_stream, "00 "_a, "F - test-emit-output-non-far-control-flow/2"_a);
  check_next_stream_line_equal(Fixture_output_stream, "34 "_a, "F - test-emit-output-non-far-control-flow/3"_a);
}

namespace {

// A reference to a label, relative and absolute.
struct code_label_case {
  uint32_t address;
  const array* input;
  const array* expected_last_line;
  const array* names[3];
};

constexpr code_label_case Code_label_cases[] = {
    // The line ends at 0x9009.
    {0x9010,
     "== code\nab cd\nef gh\ne8 l1/disp32\n"_a,
     "e8 07 00 00 00 "_a,
     {"F - test-emit-output-code-label/0"_a, "F - test-emit-output-code-label/1"_a,
      "F - test-emit-output-code-label/2"_a}},
    {0x1056,
     "== code\nab cd\nef gh\nij l1/imm32\n"_a,
     "ij 56 10 00 00 "_a,
     {"F - test-emit-output-code-label-absolute/0"_a, "F - test-emit-output-code-label-absolute/1"_a,
      "F - test-emit-output-code-label-absolute/2"_a}},
};

}  // namespace

KOVA_CHECK(test_emit_output_code_label) {
  for (const code_label_case& c : Code_label_cases) {
    // A fresh table for each case, since both define l1 at different addresses.
    stream* labels = make_label_table();
    add_label(labels, "l1"_a, c.address);
    emit_fixture(c.input, labels);
    check_next_stream_line_equal(Fixture_output_stream, "ab cd "_a, c.names[0]);
    check_next_stream_line_equal(Fixture_output_stream, "ef gh "_a, c.names[1]);
    check_next_stream_line_equal(Fixture_output_stream, c.expected_last_line, c.names[2]);
  }
}

namespace flat {

// The two passes over one copy of the input; the first logs label addresses
// in the Trace.
void kova_survey(stage_io* io) {
  stream* labels = make_label_table();
  stream* input = take_input(io);
  compute_offsets(input, labels, start_record(io, input, labels->size / Flat_label_row_size));
  rewind_reading(input);
  image_sink text;
  emit_output(input, run_image_sink(io, &text), labels);
  flush(io->out);
}

}  // namespace flat

KOVA_CHECK(test_kova_survey_computes_addresses) {
  wipe_trace();
  fill_fixture_run(
      "== code\n"
      "Entry:\n"
      "ab x/imm32\n"
      "== data\n"
      "x:\n"
      "01\n"_a);
  run_fixture_stage(flat::kova_survey);
  check_trace_includes("label 'x' is at address 0x00009005."_a, "F - test-kova-survey-computes-addresses/0"_a);
}

namespace {

// flat-survey's passes as a build runs them, into a byte sink, with the
// first pass's record (noted) or without it.
constinit bool Noted_run = false;

void noted_or_text_stage(stage_io* io) {
  stream* labels = make_label_table();
  stream* input = take_input(io);
  survey_record* record = Noted_run ? start_record(io, input, labels->size / Flat_label_row_size) : nullptr;
  compute_offsets(input, labels, record);
  rewind_reading(input);
  emit_output(input, io->settings->image, labels);
}

// Lines the record writes and lines it leaves to the text pass, then lines
// whose references fail, the last one's error ending the run.
constexpr agreement_case Agreement_cases[] = {
    {"== code\n"
     "Entry: \n"
     "e8 later/disp32 \n"
     "0f 84 Entry/disp32 \n"
     "75 Entry/disp8 \n"
     "b8 datum/imm32 \n"
     "c7 05 datum/disp32 01 00 00 00 \n"
     "later: \n"
     "c3 \n"
     "== data\n"
     "datum: \n"
     "01 02 # two bytes\n"
     "03\t04 \n"
     "b8 datum/imm32\n"
     "07 08"_a,
     true, "F - test-emit-output-noted-as-read/bytes"_a},
    {"== code\n"
     "Entry: \n"
     "e8 nowhere/disp32 \n"
     "eb far/disp8 \n"
     "b8 Entry/disp8/imm32 \n"
     "e8 Entry/disp32 \n"
     "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n"
     "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n"
     "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n"
     "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n"
     "far: \n"
     "b8 Entry/imm8 \n"_a,
     false, "F - test-emit-output-noted-as-read/errors"_a},
};

}  // namespace

// The pass from the record writes what the pass over the text writes: the
// same image bytes, the same line records, the same reports.
KOVA_CHECK(test_emit_output_noted_as_read) {
  check_noted_as_read(Agreement_cases, sizeof(Agreement_cases) / sizeof(Agreement_cases[0]), noted_or_text_stage,
                      &Noted_run);
}

}  // namespace kova
