// hex: byte words to bytes. The whole image is held on the Heap before any
// of it is written, so that a bad word leaves no partial file behind; words
// are read a byte at a time, so a line of any length is taken whole.
#include "hex/hex.h"

#include "core/allocation.h"
#include "core/fixtures.h"
#include "core/number_text.h"

namespace kova {

namespace {

constexpr int32_t Quoted_word_capacity = 40;  // bytes of a bad word quoted before "..."


bool separator_p(int32_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The hint that fits a bad word, or null.
const array* hint_for(const uint8_t* word, int32_t length) {
  // Only a two-byte word gets the upper-case hint; word holds no more than
  // its first Quoted_word_capacity bytes.
  bool upper = length == 2 && ((word[0] >= 'A' && word[0] <= 'F') || (word[1] >= 'A' && word[1] <= 'F'));
  if (upper) return " (upper-case hex: hex digits are lower case)"_a;
  if (length == 1 && hex_digit_p(word[0])) return " (a byte is two hex digits)"_a;
  return " (a byte word is two lower-case hex digits)"_a;
}

[[noreturn]] void report_bad_word(int32_t line, const uint8_t* word, int32_t length) {
  stream_of<16> number;
  write_int32_decimal(&number.s, line);
  buffered_fd* err = begin_report(problem::hex_error, "Error: "_a);
  report_line(line);
  write_buffered(err, "line "_a);
  for (int32_t i = 0; i < number.s.write; i++) write_byte_buffered(err, number.s.data()[i]);
  write_buffered(err, ": not a byte: '"_a);
  int32_t shown = length < Quoted_word_capacity ? length : Quoted_word_capacity;
  for (int32_t i = 0; i < shown; i++) write_byte_buffered(err, word[i]);
  if (shown < length) write_buffered(err, "..."_a);
  write_buffered(err, "'"_a);
  write_buffered(err, hint_for(word, length));
  write_buffered(err, Line_end);
  end_report();
}

[[noreturn]] void report_too_large() { report(problem::output_overflow, "Error: more than 16 MiB of bytes\n"_a); }

// The image's stream, cut from the Heap at the first run and emptied for
// each later one (the self-checks run many). Only its header is written: no
// byte past the write index is ever read, so it need not be zeroed.
stream* image_stream() {
  static constinit handle image{0, nullptr};
  if (image.alloc_id == 0) allocate_raw_record(&Heap, sizeof(stream) + Hex_output_capacity, &image);
  stream* s = reinterpret_cast<stream*>(lookup(image));
  s->write = 0;
  s->read = 0;
  s->size = Hex_output_capacity;
  return s;
}

// The next input byte, or Eof: read_byte_buffered with its common case, a
// byte waiting in the buffer, taken here without a call.
inline int32_t next_byte(buffered_fd* in) {
  stream* b = &in->buffer;
  if (b->read < b->write) return b->data()[b->read++];
  return read_byte_buffered(in);
}

// Takes the common words, two digits then a separator, straight from the
// buffer: the one that *c begins, then, while each ends in a space, the
// next; *c is the separator after the last one taken. False, taking
// nothing, when *c's word is not one of them.
bool take_byte_words(buffered_fd* in, stream* bytes, int32_t* c) {
  stream* b = &in->buffer;
  const uint8_t* p = b->data() + b->read;
  const uint8_t* end = b->data() + b->write;
  if (end - p < 2) return false;
  int32_t high = Hex_digit_values.of[*c];
  int32_t low = Hex_digit_values.of[p[0]];
  if ((high | low) < 0 || !separator_p(p[1])) return false;
  for (;;) {
    if (bytes->write >= bytes->size) report_too_large();
    bytes->data()[bytes->write++] = static_cast<uint8_t>(high * 16 + low);
    *c = p[1];
    p += 2;
    if (*c != ' ' || end - p < 3) break;
    high = Hex_digit_values.of[p[0]];
    low = Hex_digit_values.of[p[1]];
    if ((high | low) < 0 || !separator_p(p[2])) break;
    p++;  // its first digit taken, as *c's was: p is at its second
  }
  b->read = static_cast<int32_t>(p - b->data());
  return true;
}

}  // namespace

void kova_hex(stage_io* io) {
  buffered_fd* in = io->in;
  buffered_fd* out = io->out;
  stream* bytes = image_stream();
  uint8_t word[Quoted_word_capacity];
  int32_t line = 1;
  int32_t c = next_byte(in);
  for (;;) {
    while (c != Eof && separator_p(c)) {
      if (c == '\n') line++;
      c = next_byte(in);
    }
    if (c == Eof) break;
    if (c == '#') {
      while (c != Eof && c != '\n') c = next_byte(in);
      continue;
    }
    if (take_byte_words(in, bytes, &c)) continue;
    int32_t length = 0;
    while (c != Eof && !separator_p(c)) {
      if (length < Quoted_word_capacity) word[length] = static_cast<uint8_t>(c);
      length++;
      c = next_byte(in);
    }
    int32_t high = length == 2 ? Hex_digit_values.of[word[0]] : -1;
    int32_t low = length == 2 ? Hex_digit_values.of[word[1]] : -1;
    if (high < 0 || low < 0) report_bad_word(line, word, length);
    if (bytes->write >= bytes->size) report_too_large();
    bytes->data()[bytes->write++] = static_cast<uint8_t>(high * 16 + low);
  }
  flush(out);
  write_stream(out->t, bytes);
}

// --- self-checks ---

namespace {

struct hex_case {
  const array* input;
  const array* expected;  // the bytes, or for a bad input the message
  int32_t status;         // 2 when the run stops on the input; 0 when none
  const array* name;
};

constexpr hex_case Hex_cases[] = {
    {"7f 45 4c 46 \n00 \n"_a, "\x7f" "ELF\x00"_a, 0, "test-kova-hex-bytes"_a},
    {""_a, ""_a, 0, "test-kova-hex-empty-input"_a},
    {"# a comment 00\n\n  41\t42\r\n43"_a, "ABC"_a, 0, "test-kova-hex-comments-and-separators"_a},
    {"41 42#x\n"_a, "Error: line 1: not a byte: '42#x' (a byte word is two lower-case hex digits)\n"_a, 2,
     "test-kova-hex-comment-only-at-a-word-start"_a},
    {"41\n\n4G\n"_a, "Error: line 3: not a byte: '4G' (a byte word is two lower-case hex digits)\n"_a, 2,
     "test-kova-hex-bad-word-names-its-line"_a},
    {"AB"_a, "Error: line 1: not a byte: 'AB' (upper-case hex: hex digits are lower case)\n"_a, 2,
     "test-kova-hex-upper-case"_a},
    {"00 7"_a, "Error: line 1: not a byte: '7' (a byte is two hex digits)\n"_a, 2, "test-kova-hex-one-digit"_a},
    {"412\n"_a, "Error: line 1: not a byte: '412' (a byte word is two lower-case hex digits)\n"_a, 2,
     "test-kova-hex-three-digits"_a},
};

}  // namespace

KOVA_CHECK(test_kova_hex) {
  for (const hex_case& c : Hex_cases) {
    prepare_fixture_run(c.input);
    int32_t status = run_fixture_stage(kova_hex) ? 0 : 2;
    check_ints_equal_named(status, c.status, c.name, "/status"_a);
    stream* seen = c.status == 0 ? Fixture_output_stream : Fixture_error_stream;
    check_ints_equal_named(stream_data_equal(seen, c.expected), 1, c.name, ""_a);
    if (c.status != 0) check_ints_equal_named(Fixture_output_stream->write, 0, c.name, "/no-output"_a);
  }
}

}  // namespace kova
