// The first pass of survey: segment sizes and content offsets, and label
// offsets within their segments. It is also where input that has no sound
// layout is refused (a word before any header, a segment opened twice, words
// after a label), because nothing has been written yet.
#include "core/fixtures.h"
#include "core/notation.h"
#include "core/number_text.h"
#include "core/tables.h"
#include "core/trace.h"
#include "survey/lines.h"
#include "survey/records.h"
#include "survey/survey.h"
#include "survey/trace_writers.h"

namespace kova {

namespace {

constinit stream_of<Segment_table_capacity> Segment_table_storage;
// The line of each segment's header, by its row, for the reports that name it.
constinit int32_t Segment_header_lines[Segment_table_capacity / Segment_row_size]{};

int32_t row_index(const stream* segments, const segment_row* row) {
  return static_cast<int32_t>((reinterpret_cast<const uint8_t*>(row) - const_cast<stream*>(segments)->data()) /
                              Segment_row_size);
}

void note_header_line(const stream* segments, const segment_row* row) {
  Segment_header_lines[row_index(segments, row)] = Running_stage != nullptr ? Running_stage->line : 0;
}

struct offsets_state {
  uint32_t file_offset;     // content bytes so far, all segments
  uint32_t segment_offset;  // bytes so far in the current segment
  handle current;           // the current segment's name; null before the first header
};

const array* name_of(handle h) { return reinterpret_cast<const array*>(lookup(h)); }

// Whether a hex number ("-", "0x" and leading zeros aside) has at most
// eight digits; its digits have been checked already.
int32_t fits_32_bits_p(const slice* number) {
  const uint8_t* p = number->start;
  if (p < number->end && *p == '-') p++;
  if (number->end - p >= 2 && p[0] == '0' && p[1] == 'x') p += 2;
  while (p < number->end && *p == '0') p++;
  return number->end - p <= 8 ? 1 : 0;
}

[[noreturn]] void reject_header() {
  report(problem::bad_header, "'==' must be followed by segment name and segment-start\n"_a);
}

void close_segment(offsets_state* state, stream* segments) {
  segment_row* row =
      segment_row_of(get_or_insert_handle(segments, state->current, Segment_row_size, problem::too_many_segments));
  row->size = state->file_offset - row->file_offset;
  trace_sssns("segment '"_a, name_of(state->current), "' has size "_a, static_cast<int32_t>(row->size), "."_a);
}

// The header's words follow the "==" that is word i of the line.
void open_segment(offsets_state* state, const line_words* line, int32_t i, stream* segments) {
  if (state->current.alloc_id != 0) close_segment(state, segments);
  slice name = line_word(line, i + 1);
  if (slice_empty(&name)) reject_header();
  slice_to_string(&Heap, &name, &state->current);
  slice address = line_word(line, i + 2);
  if (slice_empty(&address)) reject_header();
  int32_t rows_before = segments->write;
  segment_row* row =
      segment_row_of(get_or_insert_handle(segments, state->current, Segment_row_size, problem::too_many_segments));
  // A second header would leave the bytes under the first one in the image
  // but outside every program header, with their labels placed elsewhere.
  if (segments->write == rows_before) reject_line(problem::bad_header, "a second header for one segment"_a, line);
  note_header_line(segments, row);
  row->start_address = static_cast<uint32_t>(parse_hex_int_from_slice(&address));
  // Cut to 32 bits, the address would place the segment elsewhere.
  if (!fits_32_bits_p(&address)) reject_line(problem::bad_header, "a segment address beyond 32 bits"_a, line);
  row->file_offset = state->file_offset;
  trace_sssns("segment '"_a, name_of(state->current), "' is at file offset "_a,
              static_cast<int32_t>(row->file_offset), "."_a);
  state->segment_offset = 0;
}

[[noreturn]] void reject_word_before_header(const line_words* line) {
  reject_line(problem::content_before_header, "a label or word before the first segment header"_a, line);
}

void add_bytes(offsets_state* state, uint32_t width) {
  state->file_offset += width;
  state->segment_offset += width;
}

// A plain line holds byte words alone, one byte each and none of them a
// label or a header, so of the checks on its words one can fail: the first.
void add_plain_line(offsets_state* state, const line_words* line) {
  if (line->count > 0 && state->current.alloc_id == 0) reject_word_before_header(line);
  add_bytes(state, static_cast<uint32_t>(line->count));
}

void define_label(offsets_state* state, const stream* in, const line_words* line, int32_t i, stream* labels,
                  survey_record* record) {
  slice name{line->words[i].start, line->words[i].end - 1};
  reject_words_after_label(line, i);
  int32_t rows_before = labels->write;
  uint8_t* value = get_or_insert_slice(labels, &name, Label_row_size, &Heap, problem::too_many_labels);
  label_row* row = label_row_of(value);
  check_label_definition(in, &name, labels->write != rows_before);
  if (record != nullptr) note_label(record, &name, value);
  row->segment = state->current;
  trace_slsss("label '"_a, &name, "' is in segment '"_a, name_of(state->current), "'."_a);
  row->segment_offset = state->segment_offset;
  trace_slsns("label '"_a, &name, "' is at segment offset "_a, static_cast<int32_t>(row->segment_offset), "."_a);
}

}  // namespace

int32_t segment_header_line(const stream* segments, const segment_row* row) {
  return Segment_header_lines[row_index(segments, row)];
}

stream* make_segment_table() {
  stream* s = &Segment_table_storage.s;
  int32_t asked = Running_stage != nullptr ? Running_stage->settings->segment_count : 0;
  int32_t rows = asked > Segment_capacity ? asked : Segment_capacity;
  s->size = (rows < Driver_segment_count ? rows : Driver_segment_count) * Segment_row_size;
  wipe_stream(s);
  return s;
}

void compute_offsets(stream* in, stream* segments, stream* labels, survey_record* record) {
  offsets_state state{0, 0, {0, nullptr}};
  line_words line;
  while (read_next_line(in, &line) != 0) {
    if (line.plain) {
      add_plain_line(&state, &line);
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
        open_segment(&state, &line, i, segments);
        kind = noted::header;
        break;
      }
      if (state.current.alloc_id == 0) reject_word_before_header(&line);
      if (is_label_p(word)) {
        define_label(&state, in, &line, i, labels, record);
        kind = noted::label;
        break;
      }
      reject_non_hex_byte_word(word, &line);
      int32_t width = counted_width(record, &noting, &line, word);
      add_bytes(&state, static_cast<uint32_t>(width));
      size += width;
    }
    end_line_note(record, &noting, kind, &line, size);
  }
  if (state.current.alloc_id == 0) {
    report_line(0);
    end_error(begin_error(problem::no_segment_header, "no segment header in the input"_a));
  }
  close_segment(&state, segments);
}

// --- self-checks ---

KOVA_CHECK(test_compute_offsets) {
  wipe_trace();
  fill_stream(Fixture_input_stream,
              "== code 0x1\n"
              "ab x/imm32  # skip comment\n"
              "== data 0x1000\n"
              "00\n"
              "x:\n"
              "34\n"_a);
  stream* segments = make_segment_table();
  stream* labels = make_label_table();
  compute_offsets(Fixture_input_stream, segments, labels);
  check_trace_includes("segment 'code' is at file offset 0x00000000."_a, "F - test-compute-offsets/0"_a);
  check_trace_includes("segment 'code' has size 0x00000005."_a, "F - test-compute-offsets/1"_a);
  check_trace_includes("segment 'data' is at file offset 0x00000005."_a, "F - test-compute-offsets/2"_a);
  check_trace_includes("segment 'data' has size 0x00000002."_a, "F - test-compute-offsets/3"_a);
  check_trace_includes("label 'x' is in segment 'data'."_a, "F - test-compute-offsets/4"_a);
  check_trace_includes("label 'x' is at segment offset 0x00000001."_a, "F - test-compute-offsets/5"_a);
  check_ints_equal(labels->write, Label_row_size, "F - test-compute-offsets-maintains-labels-write-index"_a);
}

}  // namespace kova
