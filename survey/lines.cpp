// The line rules of both surveys. Each line is taken apart once, in place in
// the input, and every rule then looks at the slices of its words; nothing
// is copied until it must outlive the line. A relative reference is measured
// from the true address of the end of its line, which the caller supplies, so
// the emitter needs no idea of segments and both programs use it unchanged.
#include "survey/lines.h"

#include "core/fixtures.h"
#include "core/notation.h"
#include "core/number_text.h"
#include "core/tables.h"

namespace kova {

namespace {
constinit zeroed_stream_of<Survey_input_capacity> Input_storage{};
constinit zeroed_stream_of<Label_table_capacity> Label_table_storage{};

int32_t slice_length(const slice* s) { return static_cast<int32_t>(s->end - s->start); }

int32_t fits_disp8(int32_t value) { return value >= -128 && value <= 127 ? 1 : 0; }

// What a byte is to the line walk: one table load a byte.
enum byte_kind : uint8_t { Hex_digit_byte, Word_byte, Blank_byte, Newline_byte };

constexpr struct byte_kind_table {
  byte_kind of[256];
  constexpr byte_kind_table() : of{} {
    for (int32_t c = 0; c < 256; c++) of[c] = Word_byte;
    for (int32_t c = '0'; c <= '9'; c++) of[c] = Hex_digit_byte;
    for (int32_t c = 'a'; c <= 'f'; c++) of[c] = Hex_digit_byte;
    of[' '] = of['\t'] = of['\r'] = Blank_byte;
    of['\n'] = Newline_byte;
  }
} Byte_kinds;

bool is_word_byte(uint8_t c) { return Byte_kinds.of[c] <= Word_byte; }

// Pack writes most words as byte words, two hex digits and one space, so a
// line's first run of them is taken three bytes at a time; where the run
// ends, take_words goes on a byte at a time.
const uint8_t* take_byte_words(const uint8_t* start, const uint8_t* limit, line_words* line) {
  const uint8_t* p = start;
  while (limit - p >= 3 && Byte_kinds.of[p[0]] == Hex_digit_byte && Byte_kinds.of[p[1]] == Hex_digit_byte &&
         p[2] == ' ') {
    line->words[line->count++] = slice{p, p + 2};
    p += 3;
  }
  return p;
}

// Past the word's bytes: four at a time while none of the four can be
// whitespace (every whitespace byte lies below 0x21), then one at a time.
const uint8_t* skip_word_bytes(const uint8_t* p, const uint8_t* limit) {
  while (limit - p >= 4) {
    uint32_t w = load_word(p);
    if (((w - 0x21212121u) & ~w & 0x80808080u) != 0) break;
    p += 4;
  }
  while (p < limit && is_word_byte(*p)) p++;
  return p;
}

// Walks from start to no further than limit, recording each word until the
// line's newline or a comment; the address just past the newline, or null
// when limit comes first.
const uint8_t* take_words(const uint8_t* start, const uint8_t* limit, line_words* line) {
  const uint8_t* p = start;
  for (;;) {
    while (p < limit && Byte_kinds.of[*p] == Blank_byte) p++;
    if (p >= limit) return nullptr;
    if (*p == '\n') return p + 1;
    if (*p == '#') {
      const uint8_t* newline = find_newline(p, limit);
      line->comment.start = p;
      line->comment.end = newline != nullptr ? newline + 1 : limit;
      return newline != nullptr ? newline + 1 : nullptr;
    }
    const uint8_t* word = p;
    p = skip_word_bytes(p, limit);
    line->words[line->count++] = slice{word, p};
  }
}

// The metadata components the surveys act on, one bit each.
enum metadata_bit : uint32_t {
  Imm8 = 1,
  Imm16 = 2,
  Imm32 = 4,
  Disp8 = 8,
  Disp16 = 16,
  Disp32 = 32,
};

// The names by their length: every one begins with "imm" or "disp", so
// its first four bytes and its length leave one name to compare.
uint32_t metadata_bit_of(const uint8_t* start, const uint8_t* end) {
  int32_t n = static_cast<int32_t>(end - start);
  if (n < 4 || n > 6) return 0;
  switch (load_word(start)) {
    case 0x386d6d69:  // "imm8"
      if (n == 4) return Imm8;
      return 0;
    case 0x316d6d69:  // "imm1"
      if (n == 5 && start[4] == '6') return Imm16;
      return 0;
    case 0x336d6d69:  // "imm3"
      if (n == 5 && start[4] == '2') return Imm32;
      return 0;
    case 0x70736964:  // "disp"
      if (n == 5 && start[4] == '8') return Disp8;
      if (n == 6 && start[4] == '1' && start[5] == '6') return Disp16;
      if (n == 6 && start[4] == '3' && start[5] == '2') return Disp32;
      return 0;
    default:
      return 0;
  }
}

// The first '/' from p on, or end: four bytes at a time while none of the
// four is one (a word with a zero byte after the xor), then one at a time.
const uint8_t* find_slash(const uint8_t* p, const uint8_t* end) {
  while (end - p >= 4) {
    uint32_t w = load_word(p) ^ 0x2f2f2f2fu;
    if (((w - 0x01010101u) & ~w & 0x80808080u) != 0) break;
    p += 4;
  }
  while (p < end && *p != '/') p++;
  return p;
}

// The word's value: its first slash-separated token, leading slashes skipped.
slice word_value(const slice* word) {
  const uint8_t* p = word->start;
  while (p < word->end && *p == '/') p++;
  return slice{p, find_slash(p, word->end)};
}

// The bytes after the word's last slash when some byte before that slash is
// not one, so that a value comes first and they are a component; the null
// slice otherwise.
slice last_component(const slice* word) {
  const uint8_t* slash = word->end;
  while (slash > word->start && slash[-1] != '/') slash--;
  if (slash == word->start) return slice{nullptr, nullptr};
  slash--;
  for (const uint8_t* p = slash; p > word->start; p--) {
    if (p[-1] != '/') return slice{slash + 1, word->end};
  }
  return slice{nullptr, nullptr};
}

// The bits of the metadata among the components of a word whose value
// ends at value_end, in one walk over the rest of the word.
uint32_t metadata_after(const uint8_t* value_end, const slice* word) {
  const uint8_t* p = value_end;
  const uint8_t* end = word->end;
  uint32_t found = 0;
  for (;;) {
    while (p < end && *p == '/') p++;
    if (p >= end) return found;
    const uint8_t* component = p;
    p = find_slash(p, end);
    found |= metadata_bit_of(component, p);
  }
}

// A line's image text, gathered so that it goes out in one buffered write.
// What is gathered goes out before each label lookup, so that when a lookup
// or a reference fails the words before it have reached out, in order.
constexpr int32_t Line_text_capacity = 3 * Line_word_capacity + 16;  // "xx " a word; a reference's 12 and the newline
struct line_text {
  int32_t length;
  uint8_t bytes[Line_text_capacity];
};

void send_line_text(line_text* text, image_sink* out) {
  if (text->length > 0) out->words(out, text->bytes, text->length);
  text->length = 0;
}

void add_byte_word(line_text* text, const slice* word) {
  uint8_t* at = text->bytes + text->length;
  at[0] = word->start[0];
  at[1] = word->start[1];
  at[2] = ' ';
  text->length += 3;
}

// w byte words for n, low byte first, as emit_hex writes them.
void add_hex(line_text* text, uint32_t n, int32_t w) {
  constexpr const char* Digits = "0123456789abcdef";
  uint8_t* at = text->bytes + text->length;
  for (int32_t i = 0; i < w; i++, n >>= 8, at += 3) {
    at[0] = static_cast<uint8_t>(Digits[(n >> 4) & 0xf]);
    at[1] = static_cast<uint8_t>(Digits[n & 0xf]);
    at[2] = ' ';
  }
  text->length += 3 * w;
}

[[noreturn]] void fail_emission(problem kind, const reference_rules* rules, const array* message) {
  buffered_fd* err = begin_report(kind);
  write_buffered(err, rules->operation);
  write_buffered(err, message);
  end_report();
}

[[noreturn]] void reject_disp8(const slice* name, int32_t distance) {
  buffered_fd* err = begin_error(problem::disp8_out_of_reach, "/disp8 cannot reach label '"_a);
  report_word(name);
  report_value(distance);
  write_slice_buffered(err, name);
  write_buffered(err, "': displacement "_a);
  stream_of<16> decimal;
  write_int32_decimal(&decimal.s, distance);
  write_stream_data(err, &decimal.s);
  write_buffered(err, " is outside -128 to 127"_a);
  end_error(err);
}

// A /disp8 word that also carries a wider width was counted at that width
// when the labels were placed; writing one byte would shift every later label.
[[noreturn]] void reject_conflicting_width(const slice* word) {
  buffered_fd* err = begin_error(problem::conflicting_width, "conflicting width metadata in '"_a);
  report_word(word);
  write_slice_buffered(err, word);
  write_buffered(err, "': /disp8 writes 1 byte, but imm16, disp16 or disp32 counts it wider"_a);
  end_error(err);
}

[[noreturn]] void reject_missing_metadata(const slice* word, const reference_rules* rules) {
  buffered_fd* err = begin_report(problem::missing_metadata);
  report_word(word);
  write_buffered(err, rules->operation);
  write_buffered(err, "missing metadata in "_a);
  write_slice_buffered(err, word);
  write_buffered(err, Line_end);
  end_report();
}

void emit_reference(const slice* word, const line_words* line, line_text* text, image_sink* out, stream* labels,
                    const reference_rules* rules, uint32_t line_end) {
  send_line_text(text, out);
  slice name = word_value(word);
  // The label is found before its metadata is looked at, so a missing label
  // is reported as such whatever the word carries.
  uint8_t* value = get_slice(labels, &name, rules->label_row_size, "label table"_a, problem::unknown_label);
  uint32_t address = *reinterpret_cast<uint32_t*>(value + rules->address_offset);
  int32_t relative = static_cast<int32_t>(address - line_end);
  uint32_t metadata = metadata_after(name.end, word);
  if (metadata & Imm8) fail_emission(problem::other, rules, "cannot refer to code labels with /imm8\n"_a);
  if (metadata & Imm32) {
    add_hex(text, address, 4);
  } else if (metadata & Disp8) {
    if (word_width(word) != 1) reject_conflicting_width(word);
    if (!fits_disp8(relative)) reject_disp8(&name, relative);
    add_hex(text, static_cast<uint32_t>(relative), 1);
  } else if (metadata & Disp32) {
    add_hex(text, is_far_control_flow_p(line) ? static_cast<uint32_t>(relative) : address, 4);
  } else {
    reject_missing_metadata(word, rules);
  }
}

}  // namespace

namespace {

// The run's setting for a capacity the filter fixes, or 0.
int32_t asked_capacity(int32_t stage_settings::*field) {
  return Running_stage != nullptr ? Running_stage->settings->*field : 0;
}

}  // namespace

stream* take_input(stage_io* io) {
  if (io->settings->in_place && io->in->t.is_stream()) {
    // The passes only read it, and only up to its write index.
    stream* s = io->in->t.s;
    s->read = 0;
    return s;
  }
  stream* s = &Input_storage.s;
  s->write = 0;
  s->read = 0;
  s->size = Survey_input_capacity;
  slurp(io->in, s);
  return s;
}

stream* make_label_table() {
  int32_t asked = asked_capacity(&stage_settings::label_table_bytes);
  stream* s = &Label_table_storage.s;
  if (asked > Label_table_capacity) {
    // Rows not yet written read as zero: allocate zeroes what the Heap reuses.
    handle h;
    new_stream(&Heap, static_cast<uint32_t>(asked), 1, &h);
    s = reinterpret_cast<stream*>(lookup(h));
  } else {
    // A run that asks for fewer rows (the driver counts its labels) wipes,
    // and so touches, only those.
    s->size = asked > 0 ? asked : Label_table_capacity;
    wipe_stream(s);
  }
  if (Running_stage != nullptr && Running_stage->settings->label_table != nullptr) *Running_stage->settings->label_table = s;
  return s;
}

int32_t read_next_line(stream* in, line_words* line) {
  // Each pass reads the input from its start: the run's line counts afresh.
  if (Running_stage != nullptr) Running_stage->line = in->read == 0 ? 1 : Running_stage->line + 1;
  const uint8_t* start = in->data() + in->read;
  const uint8_t* end = in->data() + in->write;
  const uint8_t* limit = end - start > Line_capacity ? start + Line_capacity : end;
  line->count = 0;
  line->comment = slice{nullptr, nullptr};
  const uint8_t* rest = take_byte_words(start, limit, line);
  line->plain = rest < limit && *rest == '\n' ? 1 : 0;
  // A plain line's walk ends at the newline its byte words ran into.
  const uint8_t* line_end = line->plain ? rest + 1 : take_words(rest, limit, line);
  if (line_end == nullptr) {
    // No newline within the capacity: the last line of the input, or one
    // too long, stopped with the capacity's bytes taken.
    if (limit - start == Line_capacity) {
      in->read += Line_capacity;
      report(problem::line_too_long, "read-line: line too long\n"_a);
    }
    line_end = limit;
  }
  line->text = slice{start, line_end};
  in->read += static_cast<int32_t>(line_end - start);
  return static_cast<int32_t>(line_end - start);
}

slice line_word(const line_words* line, int32_t i) {
  if (i < line->count) return line->words[i];
  if (i == line->count) return line->comment;
  return slice{nullptr, nullptr};
}

// A 4-byte name anywhere wins over a 2-byte one, so one at the end, where
// most references carry it, settles the width without a walk.
int32_t metadata_width(const slice* word) {
  slice last = last_component(word);
  if (metadata_bit_of(last.start, last.end) & (Imm32 | Disp32)) return 4;
  uint32_t metadata = metadata_after(word_value(word).end, word);
  if (metadata & (Imm32 | Disp32)) return 4;
  if (metadata & (Imm16 | Disp16)) return 2;
  return 1;
}

reference_word read_reference_word(const slice* word) {
  slice name = word_value(word);
  uint32_t metadata = metadata_after(name.end, word);
  int32_t width = metadata & (Imm32 | Disp32) ? 4 : metadata & (Imm16 | Disp16) ? 2 : 1;
  return reference_word{name, metadata, width};
}

// The order of emit_reference's tests, which its messages depend on.
value_form form_of_reference(const reference_word* word, const line_words* line) {
  if (word->metadata & Imm8) return value_form::refused;
  if (word->metadata & Imm32) return value_form::absolute4;
  if (word->metadata & Disp8) return word->width == 1 ? value_form::relative1 : value_form::refused;
  if (word->metadata & Disp32) return is_far_control_flow_p(line) ? value_form::relative4 : value_form::absolute4;
  return value_form::refused;
}

int32_t num_bytes(const line_words* line) {
  if (line->plain) return line->count;
  int32_t count = 0;
  for (int32_t i = 0; i < line->count; i++) {
    const slice* word = &line->words[i];
    if (is_label_p(word) || slice_equal(word, "=="_a)) break;
    count += word_width(word);
  }
  return count;
}

int32_t is_far_control_flow_p(const line_words* line) {
  if (line->count == 0) return 0;
  // Most lines begin with a byte word, which is its own value.
  const slice* first = &line->words[0];
  slice opcode =
      first->end - first->start == 2 && first->start[0] != '/' && first->start[1] != '/' ? *first : word_value(first);
  if (slice_length(&opcode) != 2) return 0;
  uint8_t high = opcode.start[0], low = opcode.start[1];
  if (high == 'e' && (low == '8' || low == '9')) return 1;
  if (high != '0' || low != 'f') return 0;
  return line->count > 1 && line->words[1].start[0] == '8' ? 1 : 0;
}

void hand_over_line(image_sink* out, const stream* in, const line_words* line, int32_t met, int32_t segment,
                    uint32_t address, int32_t size) {
  hand_over_noted_line(out, static_cast<uint32_t>(line->text.start - const_cast<stream*>(in)->data()), met, segment,
                       address, size);
}

image_sink* run_image_sink(const stage_io* io, image_sink* storage) {
  if (io->settings->image != nullptr) return io->settings->image;
  *storage = text_sink(io->out);
  return storage;
}

int32_t emit_line_words(const line_words* line, image_sink* out, stream* labels, const reference_rules* rules,
                        uint32_t line_end) {
  // Its text, newline included, is what its words write.
  if (line->plain) {
    out->words(out, line->text.start, slice_length(&line->text));
    return Line_written;
  }
  line_text text;
  text.length = 0;
  for (int32_t i = 0; i < line->count; i++) {
    const slice* word = &line->words[i];
    if (is_label_p(word)) {
      send_line_text(&text, out);
      return Label_met;
    }
    if (slice_equal(word, "=="_a)) {
      send_line_text(&text, out);
      return Header_met;
    }
    if (slice_length(word) == 2) {
      add_byte_word(&text, word);
    } else {
      emit_reference(word, line, &text, out, labels, rules, line_end);
    }
  }
  text.bytes[text.length++] = '\n';
  send_line_text(&text, out);
  return Line_written;
}

void reject_words_after_label(const line_words* line, int32_t i) {
  if (i + 1 < line->count) reject_line(problem::words_after_label, "words after a label definition"_a, line);
}

void report_non_hex_byte_word(const slice* word, const line_words* line) {
  buffered_fd* err = begin_error(problem::not_a_hex_byte, "'"_a);
  report_word(word);
  write_slice_buffered(err, word);
  write_buffered(err, "' is not a hex byte: "_a);
  write_line_text(err, line);
  end_error(err);
}

void reject_mid_line_label_or_header(const slice* word, const line_words* line) {
  if (is_label_p(word)) reject_line(problem::label_after_words, "a label definition after other words"_a, line);
  if (slice_equal(word, "=="_a)) reject_line(problem::header_after_words, "'==' after other words"_a, line);
}

buffered_fd* begin_error(problem kind, const array* message) {
  buffered_fd* err = begin_report(kind, "Error: "_a);
  write_buffered(err, message);
  return err;
}

void end_error(buffered_fd* err) {
  end_report_body();
  write_buffered(err, Line_end);
  end_report();
}

void write_line_text(buffered_fd* out, const line_words* line) {
  slice text = line->text;
  if (text.end > text.start && text.end[-1] == '\n') text.end--;
  write_slice_buffered(out, &text);
}

void reject_line(problem kind, const array* message, const line_words* line) {
  buffered_fd* err = begin_error(kind, message);
  write_buffered(err, ": "_a);
  write_line_text(err, line);
  end_error(err);
}

int32_t first_definition_line(const stream* in, const slice* name) {
  const uint8_t* p = const_cast<stream*>(in)->data();
  const uint8_t* end = p + in->write;
  int32_t length = static_cast<int32_t>(name->end - name->start);
  for (int32_t line = 1; p < end; line++) {
    const uint8_t* q = p;
    while (q < end && (*q == ' ' || *q == '\t')) q++;
    if (end - q > length && memcmp(q, name->start, static_cast<size_t>(length)) == 0 && q[length] == ':' &&
        (q + length + 1 == end || q[length + 1] == ' ' || q[length + 1] == '\t' || q[length + 1] == '\r' ||
         q[length + 1] == '\n')) {
      return line;
    }
    const uint8_t* newline = find_newline(p, end);
    if (newline == nullptr) break;
    p = newline + 1;
  }
  return 0;
}

void check_label_definition(const stream* in, const slice* name, bool first) {
  if (Running_stage == nullptr || !Running_stage->settings->strict_labels) return;
  if (name->end - name->start == 2) {
    buffered_fd* err = begin_error(problem::label_too_short, "label '"_a);
    report_word(name);
    write_slice_buffered(err, name);
    write_buffered(err, "' has two characters, which a reference reads as a byte"_a);
    end_error(err);
  }
  if (first) return;
  buffered_fd* err = begin_error(problem::label_defined_twice, "label '"_a);
  report_word(name);
  report_other_line(first_definition_line(in, name));
  write_slice_buffered(err, name);
  write_buffered(err, "' defined twice"_a);
  end_error(err);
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

// A line as the walk takes it apart: its byte count, its words (before any
// comment), whether it is plain, and where its comment starts (-1: none).
struct walk_case {
  const array* input;
  int32_t length;
  int32_t words;
  int32_t plain;
  int32_t comment_at;
  const array* name;
};

constexpr walk_case Walk_cases[] = {
    {"ab cd \nef"_a, 7, 2, 1, -1, "F - test-read-next-line-plain"_a},
    {"\n"_a, 1, 0, 1, -1, "F - test-read-next-line-empty-line-is-plain"_a},
    {"ab cd\n"_a, 6, 2, 0, -1, "F - test-read-next-line-last-word-without-space"_a},
    {"ab cd "_a, 6, 2, 0, -1, "F - test-read-next-line-last-line-without-newline"_a},
    {"ab  cd \n"_a, 8, 2, 0, -1, "F - test-read-next-line-two-spaces"_a},
    {"ab\tcd \n"_a, 7, 2, 0, -1, "F - test-read-next-line-tab"_a},
    {"ab \r\n"_a, 5, 1, 0, -1, "F - test-read-next-line-carriage-return"_a},
    {"AB cd \n"_a, 7, 2, 0, -1, "F - test-read-next-line-upper-case-is-no-byte-word"_a},
    {"ab x/disp8 cd \n"_a, 15, 3, 0, -1, "F - test-read-next-line-reference"_a},
    {"x: \n"_a, 4, 1, 0, -1, "F - test-read-next-line-label"_a},
    {"ab # cd \nef"_a, 9, 1, 0, 3, "F - test-read-next-line-comment"_a},
    {"ab#c d\n"_a, 7, 2, 0, -1, "F - test-read-next-line-hash-inside-a-word"_a},
};

// Widths of words long enough to carry a wide name, against the full walk's
// rules: a name counts only as metadata, and a 4-byte one anywhere wins.
constexpr line_case Width_cases[] = {
    {"abc/imm32"_a, 4, "F - test-word-width-imm32-last"_a},
    {"a/disp32"_a, 4, "F - test-word-width-disp32-last"_a},
    {"x//disp32"_a, 4, "F - test-word-width-after-two-slashes"_a},
    {"//imm32"_a, 1, "F - test-word-width-name-as-value"_a},
    {"///disp32"_a, 1, "F - test-word-width-name-as-value-after-slashes"_a},
    {"ab/disp32/imm16"_a, 4, "F - test-word-width-wide-name-first"_a},
    {"ab/imm16/disp32"_a, 4, "F - test-word-width-wide-name-last"_a},
    {"abc/disp16"_a, 2, "F - test-word-width-disp16"_a},
    {"abc/imm32/"_a, 4, "F - test-word-width-trailing-slash"_a},
    {"abcd/dimm32"_a, 1, "F - test-word-width-whole-component"_a},
    {"abcdefgh"_a, 1, "F - test-word-width-no-metadata"_a},
    {"abcdef/imm32x"_a, 1, "F - test-word-width-name-and-more"_a},
    {"abcdef/disp3"_a, 1, "F - test-word-width-name-cut-short"_a},
    {"abcdef/disp8/disp16"_a, 2, "F - test-word-width-disp16-after-disp8"_a},
};

}  // namespace

KOVA_CHECK(test_read_next_line) {
  for (const walk_case& c : Walk_cases) {
    fill_stream(Fixture_input_stream, c.input);
    line_words line;
    int32_t length = read_next_line(Fixture_input_stream, &line);
    const uint8_t* start = Fixture_input_stream->data();
    int32_t comment_at = line.comment.start == nullptr ? -1 : static_cast<int32_t>(line.comment.start - start);
    bool comment_to_end = line.comment.start == nullptr || line.comment.end == start + length;
    check_ints_equal(length == c.length && Fixture_input_stream->read == c.length && line.count == c.words &&
                         line.plain == c.plain && comment_at == c.comment_at && comment_to_end,
                     1, c.name);
  }
}

// The words of a line are its own bytes, in place.
KOVA_CHECK(test_read_next_line_words_in_place) {
  fill_stream(Fixture_input_stream, "  ab\tx/imm32 # c\n"_a);
  line_words line;
  read_next_line(Fixture_input_stream, &line);
  slice second = line_word(&line, 1);
  slice comment = line_word(&line, 2);
  slice after = line_word(&line, 3);
  check_ints_equal(slice_equal(&line.words[0], "ab"_a) && slice_equal(&second, "x/imm32"_a) &&
                       slice_equal(&comment, "# c\n"_a) && slice_empty(&after),
                   1, "F - test-read-next-line-words-in-place"_a);
}

// The walk stops at Line_capacity bytes: a line that fills them without its
// newline is too long (a golden case pins the message); one byte fewer at
// the end of the input is the last line.
KOVA_CHECK(test_read_next_line_longest_last_line) {
  wipe_stream(Fixture_input_stream);
  for (int32_t i = 0; i < Line_capacity - 1; i++) append_byte(Fixture_input_stream, i % 3 == 2 ? ' ' : 'c');
  line_words line;
  int32_t length = read_next_line(Fixture_input_stream, &line);
  check_ints_equal(length == Line_capacity - 1 && line.count == (Line_capacity + 1) / 3 && !line.plain, 1,
                   "F - test-read-next-line-longest-last-line"_a);
}

KOVA_CHECK(test_word_width) {
  for (const line_case& c : Width_cases) {
    slice word = slice_of_array(c.line);
    check_ints_equal(word_width(&word), c.expected, c.name);
  }
}

KOVA_CHECK(test_num_bytes) {
  for (const line_case& c : Num_bytes_cases) {
    fill_stream(Fixture_input_stream, c.line);
    line_words line;
    read_next_line(Fixture_input_stream, &line);
    check_ints_equal(num_bytes(&line), c.expected, c.name);
  }
}

KOVA_CHECK(test_is_far_control_flow_p) {
  for (const line_case& c : Far_cases) {
    fill_stream(Fixture_input_stream, c.line);
    line_words line;
    read_next_line(Fixture_input_stream, &line);
    check_ints_equal(is_far_control_flow_p(&line), c.expected, c.name);
  }
}

}  // namespace kova
