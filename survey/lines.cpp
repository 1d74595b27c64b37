// The line rules of both surveys. A relative reference is measured from the
// true address of the end of its line, which the caller supplies, so the
// emitter needs no idea of segments and both programs use it unchanged.
#include "survey/lines.h"

#include "core/fixtures.h"
#include "core/hex.h"
#include "core/notation.h"
#include "core/number_text.h"
#include "core/scanning.h"
#include "core/tables.h"

namespace kova {

namespace {
constinit zeroed_stream_of<Input_capacity> Input_storage{};
constinit zeroed_stream_of<Label_table_capacity> Label_table_storage{};

int32_t is_comment(const slice* word) { return word->start[0] == '#' ? 1 : 0; }

int32_t slice_length(const slice* s) { return static_cast<int32_t>(s->end - s->start); }

int32_t fits_disp8(int32_t value) { return value >= -128 && value <= 127 ? 1 : 0; }

// The value of a label reference word, the part before its first "/".
void reference_name(const slice* word, slice* name) { next_token_from_slice(word->start, word->end, '/', name); }

[[noreturn]] void fail_emission(const reference_rules* rules, const array* message) {
  write_array_to_fd(2, rules->operation);
  write_array_to_fd(2, message);
  exit(1);
}

[[noreturn]] void reject_disp8(const slice* name, int32_t distance) {
  begin_error(Stderr, "/disp8 cannot reach label '"_a);
  write_slice_buffered(Stderr, name);
  write_buffered(Stderr, "': displacement "_a);
  stream_of<16> decimal;
  write_int32_decimal(&decimal.s, distance);
  write_stream_data(Stderr, &decimal.s);
  write_buffered(Stderr, " is outside -128 to 127"_a);
  end_error(Stderr, nullptr);
}

// A /disp8 word that also carries a wider width was counted at that width
// when the labels were placed; writing one byte would shift every later label.
[[noreturn]] void reject_conflicting_width(const slice* word) {
  begin_error(Stderr, "conflicting width metadata in '"_a);
  write_slice_buffered(Stderr, word);
  write_buffered(Stderr, "': /disp8 writes 1 byte, but imm16, disp16 or disp32 counts it wider"_a);
  end_error(Stderr, nullptr);
}

void emit_reference(const slice* word, buffered_fd* out, stream* labels, const reference_rules* rules,
                    uint32_t line_end, int32_t far) {
  slice name;
  reference_name(word, &name);
  // The label is found before its metadata is looked at, so a missing label
  // is reported as such whatever the word carries.
  uint8_t* value = get_slice(labels, &name, rules->label_row_size, "label table"_a);
  uint32_t address = *reinterpret_cast<uint32_t*>(value + rules->address_offset);
  int32_t relative = static_cast<int32_t>(address - line_end);
  if (has_metadata(word, "imm8"_a)) fail_emission(rules, "cannot refer to code labels with /imm8\n"_a);
  if (has_metadata(word, "imm32"_a)) {
    emit_hex(out, static_cast<int32_t>(address), 4);
  } else if (has_metadata(word, "disp8"_a)) {
    if (slice_width(word) != 1) reject_conflicting_width(word);
    if (!fits_disp8(relative)) reject_disp8(&name, relative);
    emit_hex(out, relative, 1);
  } else if (has_metadata(word, "disp32"_a)) {
    emit_hex(out, far ? relative : static_cast<int32_t>(address), 4);
  } else {
    write_array_to_fd(2, rules->operation);
    write_array_to_fd(2, "missing metadata in "_a);
    write_slice_buffered(Stderr, word);
    write_buffered(Stderr, Line_end);
    flush(Stderr);
    exit(1);
  }
}

}  // namespace

stream* make_input_stream() {
  stream* s = &Input_storage.s;
  s->write = 0;
  s->read = 0;
  s->size = Input_capacity;
  return s;
}

stream* make_label_table() {
  stream* s = &Label_table_storage.s;
  s->size = Label_table_capacity;
  wipe_stream(s);
  return s;
}

int32_t read_next_line(stream* in, stream* line) {
  // Only the bytes up to the write index are ever read, so the old content
  // need not be zeroed.
  line->write = 0;
  line->read = 0;
  read_line(in, line);
  return line->write;
}

int32_t num_bytes(stream* line) {
  rewind_reading(line);
  int32_t count = 0;
  for (;;) {
    slice word;
    next_word(line, &word);
    if (slice_empty(&word) || is_comment(&word) || is_label_p(&word) || slice_equal(&word, "=="_a)) break;
    count += slice_width(&word);
  }
  rewind_reading(line);
  return count;
}

int32_t is_far_control_flow_p(stream* line) {
  slice word;
  next_word(line, &word);
  if (slice_empty(&word)) return 0;
  slice opcode;
  next_token_from_slice(word.start, word.end, '/', &opcode);
  if (slice_equal(&opcode, "e8"_a) || slice_equal(&opcode, "e9"_a)) return 1;
  if (!slice_equal(&opcode, "0f"_a)) return 0;
  next_word(line, &word);
  return !slice_empty(&word) && word.start[0] == '8' ? 1 : 0;
}

int32_t emit_line_words(stream* line, buffered_fd* out, stream* labels, const reference_rules* rules,
                        uint32_t line_end) {
  rewind_reading(line);
  int32_t far = is_far_control_flow_p(line);
  rewind_reading(line);
  for (;;) {
    slice word;
    next_word(line, &word);
    if (slice_empty(&word) || is_comment(&word)) {
      write_buffered(out, Line_end);
      return Line_written;
    }
    if (is_label_p(&word)) return Line_written;
    if (slice_equal(&word, "=="_a)) return Header_met;
    if (slice_length(&word) == 2) {
      write_slice_buffered(out, &word);
      write_buffered(out, " "_a);
    } else {
      emit_reference(&word, out, labels, rules, line_end, far);
    }
  }
}

void reject_words_after_label(stream* line) {
  slice word;
  next_word(line, &word);
  if (!slice_empty(&word) && !is_comment(&word)) reject_line("words after a label definition"_a, line);
}

void reject_non_hex_byte_word(const slice* word, const stream* line) {
  if (slice_length(word) != 2 || (hex_digit_p(word->start[0]) && hex_digit_p(word->start[1]))) return;
  begin_error(Stderr, "'"_a);
  write_slice_buffered(Stderr, word);
  write_buffered(Stderr, "' is not a hex byte: "_a);
  write_line_text(Stderr, line);
  end_error(Stderr, nullptr);
}

void reject_mid_line_label_or_header(const slice* word, const stream* line) {
  if (is_label_p(word)) reject_line("a label definition after other words"_a, line);
  if (slice_equal(word, "=="_a)) reject_line("'==' after other words"_a, line);
}

void begin_error(buffered_fd* err, const array* message) {
  write_buffered(err, "Error: "_a);
  write_buffered(err, message);
}

void end_error(buffered_fd* err, exit_trap* trap) {
  write_buffered(err, Line_end);
  flush(err);
  stop(trap, 1);
}

void write_line_text(buffered_fd* out, const stream* line) {
  const uint8_t* start = line->data();
  const uint8_t* end = start + line->write;
  if (end > start && end[-1] == '\n') end--;
  slice text{start, end};
  write_slice_buffered(out, &text);
}

void reject_line(const array* message, const stream* line) {
  begin_error(Stderr, message);
  write_buffered(Stderr, ": "_a);
  write_line_text(Stderr, line);
  end_error(Stderr, nullptr);
}

handle heap_name(const array* text) {
  handle h{};
  copy_array(&Heap, text, &h);
  return h;
}

void fill_fixture_run(const array* input) {
  fill_stream(Fixture_input_stream, input);
  wipe_buffered(Fixture_input_buffered_fd);
  wipe_stream(Fixture_output_stream);
  wipe_buffered(Fixture_output_buffered_fd);
}

void append_row_words(stream* s, const uint32_t* words, int32_t n, const array* message) {
  int32_t at = s->write;
  for (int32_t i = 0; i < n; i++, at += 4) {
    if (s->size - at < 4) fatal(message);
    *reinterpret_cast<uint32_t*>(s->data() + at) = words[i];
  }
  s->write = at;
}

}  // namespace kova

// --- self-checks ---

namespace kova {

namespace {

// A line and what an operation on it should answer.
struct line_case {
  const array* line;
  int32_t expected;
  const array* name;
};

constexpr line_case Num_bytes_cases[] = {
    {""_a, 0, "F - test-num-bytes-handles-empty-string"_a},
    {"# abcd"_a, 0, "F - test-num-bytes-ignores-comments"_a},
    {"ab: # cd"_a, 0, "F - test-num-bytes-ignores-labels"_a},
    {"== ab cd"_a, 0, "F - test-num-bytes-ignores-segment-headers"_a},
    {"ab cd ef"_a, 3, "F - test-num-bytes-counts-words-by-default"_a},
    {"ab cd # ef"_a, 2, "F - test-num-bytes-ignores-trailing-comment"_a},
    {"ab cd/imm32 ef"_a, 6, "F - test-num-bytes-handles-imm32"_a},
};

// The opcodes of call, jmp and jcc with 32-bit displacements, and near misses.
constexpr line_case Far_cases[] = {
    {"e8 f/disp32"_a, 1, "F - test-is-far-control-flow?-call"_a},
    {"e9/jump f/disp32"_a, 1, "F - test-is-far-control-flow?-jump-with-metadata"_a},
    {"0f 85 f/disp32"_a, 1, "F - test-is-far-control-flow?-conditional-jump"_a},
    {"0f 10 f/disp32"_a, 0, "F - test-is-far-control-flow?-other-0f-opcode"_a},
    {"0f"_a, 0, "F - test-is-far-control-flow?-0f-alone"_a},
    {"eb f/disp8"_a, 0, "F - test-is-far-control-flow?-short-jump"_a},
    {"  "_a, 0, "F - test-is-far-control-flow?-empty-line"_a},
};

}  // namespace

KOVA_CHECK(test_num_bytes) {
  for (const line_case& c : Num_bytes_cases) {
    fill_stream(Fixture_input_stream, c.line);
    check_ints_equal(num_bytes(Fixture_input_stream), c.expected, c.name);
  }
}

KOVA_CHECK(test_is_far_control_flow_p) {
  for (const line_case& c : Far_cases) {
    fill_stream(Fixture_input_stream, c.line);
    check_ints_equal(is_far_control_flow_p(Fixture_input_stream), c.expected, c.name);
  }
}

}  // namespace kova
