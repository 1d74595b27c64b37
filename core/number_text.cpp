// Number text: hex digits out and in, a little decimal, raw words. Hex
// output into a stream is digit by digit, so a full stream stops at the
// same digit; a buffered number is made whole first and buffered in one
// write, which flushes at the same points. Decimal needs a scratch string,
// since its digits come out lowest first.
#include "core/number_text.h"
#include "core/diagnostics.h"

#include "core/fixtures.h"

namespace kova {

namespace {
// Writers turn a 32-bit value into characters or raw bytes and hand them to a stream or a buffered
// descriptor; readers go the other way, from characters or a slice to a value. The hex readers
// form a pair: is_hex_int answers whether text has the right shape, and parse_hex_int_from_slice
// assumes that it has, since a stray character there ends in hex_char_value's error report. Output
// advances the destination's own write position, so successive calls join up. The self-checks
// share one fixture stream and one buffered fixture, and wipe them before use.
int32_t digit_char(int32_t nibble) { return Hex_digit_chars[nibble]; }
}  // namespace

// The masks drop everything above the low byte, so a negative or larger value is accepted: 0x1ab
// gives "ab" and -1 gives "ff".
void append_byte_hex(stream* s, int32_t value) {
  append_byte(s, digit_char((value >> 4) & 0xf));
  append_byte(s, digit_char(value & 0xf));
}

void write_byte_hex_buffered(buffered_fd* out, int32_t value) {
  write_byte_buffered(out, digit_char((value >> 4) & 0xf));
  write_byte_buffered(out, digit_char(value & 0xf));
}

void write_int32_hex(stream* s, int32_t value) {
  write(s, "0x"_a);
  uint32_t v = static_cast<uint32_t>(value);
  for (int32_t shift = 28; shift >= 0; shift -= 4) append_byte(s, digit_char((v >> shift) & 0xf));
}

// Fills exactly ten bytes and adds no terminator, so a caller must pass the length along with the
// text.
void int32_hex_text(int32_t value, uint8_t (&text)[Int32_hex_length]) {
  text[0] = '0';
  text[1] = 'x';
  uint32_t v = static_cast<uint32_t>(value);
  // Digits are placed from the right, lowest nibble first. For 0x8899aa the six digits land in
  // text[4] to text[9]; v is then 0, so text[2] and text[3] become the leading zeros.
  for (int32_t i = Int32_hex_length - 1; i >= 2; i--, v >>= 4) text[i] = Hex_digit_chars[v & 0xf];
}

void write_int32_hex_buffered(buffered_fd* out, int32_t value) {
  uint8_t text[Int32_hex_length];
  int32_hex_text(value, text);
  write_bytes_buffered(out, text, Int32_hex_length);
}

// The range test must come before the table load: c is a full int, and the table has entries for 0
// to 255 only.
int32_t hex_digit_p(int32_t c) { return c >= 0 && c < 256 && Hex_digit_values.of[c] >= 0 ? 1 : 0; }

// Upper-case letters take the error path too. Nothing is returned after end_report, so that path
// relies on end_report not coming back.
int32_t hex_char_value(int32_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  buffered_fd* err = begin_report(problem::other);
  write_buffered(err, "invalid hex char: "_a);
  // The character is shown by its code, so an unprintable one can still be read in the message:
  // 'q' appears as 0x00000071.
  write_int32_hex_buffered(err, c);
  write_buffered(err, Line_end);
  end_report();
}

// The prefix steps here match those of parse_hex_int_from_slice one for one; a change to the
// accepted shape has to be made in both.
int32_t is_hex_int(const slice* s) {
  const uint8_t* p = s->start;
  const uint8_t* end = s->end;
  if (p >= end) return 0;
  if (*p == '-') p++;
  if (p < end && *p == '0') {
    p++;
    // A lone "0" or "-0" ends here, before the test for 'x' would read past the slice.
    if (p >= end) return 1;
    // An 'x' is passed over only straight after a leading zero, so "0x3a" is accepted while "3x4"
    // fails in the digit loop.
    if (*p == 'x') p++;
  }
  for (; p < end; p++) {
    if (!hex_digit_p(*p)) return 0;
  }
  return 1;
}

// An empty slice gives 0, the same answer as the text "0", so a caller that must tell them apart
// has to ask is_hex_int first.
int32_t parse_hex_int_from_slice(const slice* s) {
  const uint8_t* p = s->start;
  const uint8_t* end = s->end;
  uint32_t value = 0;
  bool negative = false;
  if (p >= end) return 0;
  if (*p == '-') {
    negative = true;
    p++;
  }
  if (p < end && *p == '0') {
    p++;
    if (p >= end) return 0;
    if (*p == 'x') p++;
  }
  // Unsigned arithmetic wraps, so digits beyond eight push the oldest ones out: "123456789" leaves
  // 0x23456789. In the ordinary case "34a" goes 3, 0x34, 0x34a.
  for (; p < end; p++) value = value * 16 + static_cast<uint32_t>(hex_char_value(*p));
  // Negation is done while still unsigned, where it is defined for every value: "-03" becomes
  // 0xfffffffd, which reads as -3.
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

void write_int32_decimal(stream* s, int32_t value) {
  uint8_t scratch[11];  // ten digits and a sign
  int32_t n = 0;
  // Work on the magnitude as unsigned, so the most negative value has one.
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  // The body runs before the test so that zero still yields one digit. For 10, scratch receives
  // '0' and then '1'.
  do {
    scratch[n++] = static_cast<uint8_t>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  // The sign goes in last because the loop below empties scratch from its end, which brings it out
  // first.
  if (value < 0) scratch[n++] = '-';
  while (n > 0) {
    // Room is tested per character, so a number that does not fit has already put its leading
    // characters in the stream when the error is raised.
    if (s->write >= s->size) fatal("write-int32-decimal: out of space\n"_a);
    s->data()[s->write++] = scratch[--n];
  }
}

int32_t is_decimal_digit(int32_t c) { return c >= '0' && c <= '9' ? 1 : 0; }

// As in hex_char_value, the error path has no return value and depends on end_report not
// returning.
int32_t to_decimal_digit(int32_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  buffered_fd* err = begin_report(problem::other);
  write_buffered(err, "to-decimal-digit: not a digit character: "_a);
  write_int32_hex_buffered(err, c);
  write_buffered(err, Line_end);
  end_report();
}

void write_int(stream* s, int32_t value) {
  // Room for the whole word is tested before the first byte is stored, so a word is never left
  // half written.
  if (s->size - s->write < 4) fatal("write-int: out of space\n"_a);
  uint32_t v = static_cast<uint32_t>(value);
  uint8_t* d = s->data() + s->write;
  // Storing byte by byte fixes the order and needs no alignment: 0x12345678 is stored as 78 56 34
  // 12.
  for (int32_t i = 0; i < 4; i++) d[i] = static_cast<uint8_t>(v >> (8 * i));
  s->write += 4;
}

// --- self-checks ---

namespace {
struct hex_output_case {
  void (*emit)(int32_t value);  // into Fixture_stream
  int32_t value;
  const array* expected;
  const array* message;
};

// These wrappers give stream and buffered writers one signature, so a single table can drive both.
void emit_byte_hex(int32_t value) { append_byte_hex(Fixture_stream, value); }
void emit_int32_hex(int32_t value) { write_int32_hex(Fixture_stream, value); }

// Through the 6-byte buffer, so eight digits cross a flush.
void emit_byte_hex_buffered(int32_t value) {
  wipe_buffered(Fixture_buffered_fd);
  write_byte_hex_buffered(Fixture_buffered_fd, value);
  flush(Fixture_buffered_fd);
}

void emit_int32_hex_buffered(int32_t value) {
  wipe_buffered(Fixture_buffered_fd);
  write_int32_hex_buffered(Fixture_buffered_fd, value);
  // Ten characters do not fill the 6-byte buffer a whole number of times; without this flush the
  // last ones would be missing from the comparison.
  flush(Fixture_buffered_fd);
}
}  // namespace

KOVA_CHECK(test_hex_output) {
  static constexpr hex_output_case cases[] = {
      {emit_byte_hex, 0x0a, "0a"_a, "F - test-append-byte-hex"_a},
      {emit_byte_hex_buffered, 0x0a, "0a"_a, "F - test-write-byte-hex-buffered"_a},
      {emit_int32_hex, 0x8899aa, "0x008899aa"_a, "F - test-write-int32-hex"_a},
      {emit_int32_hex, -1, "0xffffffff"_a, "F - test-write-int32-hex/negative"_a},
      {emit_int32_hex_buffered, 0x8899aa, "0x008899aa"_a, "F - test-write-int32-hex-buffered"_a},
  };
  for (const hex_output_case& c : cases) {
    // Each comparison covers the stream's data, so text left by the previous case would make this
    // one fail.
    wipe_stream(Fixture_stream);
    c.emit(c.value);
    check_stream_data_equal(Fixture_stream, c.expected, c.message);
  }
}

namespace {
struct slice_case {
  const array* text;
  int32_t expected;
  const array* message;
};

// N is deduced from the table, so adding a row needs no count to be updated.
template <int32_t N> void check_slice_cases(const slice_case (&cases)[N], int32_t (*f)(const slice*)) {
  for (const slice_case& c : cases) {
    slice s = slice_of_array(c.text);
    check_ints_equal(f(&s), c.expected, c.message);
  }
}
}  // namespace

KOVA_CHECK(test_is_hex_int) {
  static constexpr slice_case cases[] = {
      {"34"_a, 1, "F - test-is-hex-int"_a},
      {"34a"_a, 1, "F - test-is-hex-int-handles-letters"_a},
      {"34q"_a, 0, "F - test-is-hex-int-with-trailing-char"_a},
      {"q34"_a, 0, "F - test-is-hex-int-with-leading-char"_a},
      {""_a, 0, "F - test-is-hex-int-empty"_a},
      {"0x3a"_a, 1, "F - test-is-hex-int-handles-0x-prefix"_a},
      {"3x4"_a, 0, "F - test-is-hex-int-handles-0x-prefix/x-after-other-digit"_a},
      {"-34a"_a, 1, "F - test-is-hex-int-handles-negative"_a},
      {"-0x3a"_a, 1, "F - test-is-hex-int-handles-negative-0x-prefix"_a},
      {"3A"_a, 0, "F - test-is-hex-int-handles-letters/upper-case"_a},
  };
  check_slice_cases(cases, is_hex_int);
}

KOVA_CHECK(test_parse_hex_int_from_slice) {
  static constexpr slice_case cases[] = {
      {"a"_a, 10, "F - test-parse-hex-int-from-slice-single-digit"_a},
      {"34a"_a, 0x34a, "F - test-parse-hex-int-from-slice-multi-digit"_a},
      {"123456789"_a, 0x23456789, "F - test-parse-hex-int-from-slice-multi-digit/low-32-bits"_a},
      {"0x34"_a, 0x34, "F - test-parse-hex-int-from-slice-0x-prefix"_a},
      {"0"_a, 0, "F - test-parse-hex-int-from-slice-zero"_a},
      {"03"_a, 3, "F - test-parse-hex-int-from-slice-0-prefix"_a},
      {"-03"_a, -3, "F - test-parse-hex-int-from-slice-negative"_a},
  };
  check_slice_cases(cases, parse_hex_int_from_slice);
}

namespace {
struct character_case {
  int32_t c;
  int32_t expected;
  const array* message;
};
}  // namespace

// The characters sit on the edges of the accepted ranges, where an off-by-one in the table would
// show.
KOVA_CHECK(test_hex_digit) {
  static constexpr character_case cases[] = {
      {'/', 0, "F - test-hex-below-0"_a},       {'0', 1, "F - test-hex-at-0"_a},
      {'9', 1, "F - test-hex-at-9"_a},          {':', 0, "F - test-hex-above-9-to-a"_a},
      {'a', 1, "F - test-hex-at-a"_a},          {'f', 1, "F - test-hex-at-f"_a},
      {'g', 0, "F - test-hex-above-f"_a},       {'A', 0, "F - test-hex-above-f/upper-case"_a},
  };
  for (const character_case& c : cases) check_ints_equal(hex_digit_p(c.c), c.expected, c.message);
}

namespace {
struct decimal_case {
  int32_t value;
  const array* expected;
  const array* message;
};
}  // namespace

KOVA_CHECK(test_write_int32_decimal) {
  // The most negative value is written as a subtraction because 2147483648 does not fit an int32_t
  // before the minus sign is applied.
  static constexpr decimal_case cases[] = {
      {9, "9"_a, "F - test-write-int32-decimal"_a},
      {0, "0"_a, "F - test-write-int32-decimal-zero"_a},
      {10, "10"_a, "F - test-write-int32-decimal-multiple-digits"_a},
      {-9, "-9"_a, "F - test-write-int32-decimal-negative"_a},
      {-10, "-10"_a, "F - test-write-int32-decimal-negative-multiple-digits"_a},
      {-2147483647 - 1, "-2147483648"_a, "F - test-write-int32-decimal-negative-multiple-digits/most-negative"_a},
  };
  for (const decimal_case& c : cases) {
    wipe_stream(Fixture_stream);
    write_int32_decimal(Fixture_stream, c.value);
    check_stream_data_equal(Fixture_stream, c.expected, c.message);
  }
}

KOVA_CHECK(test_is_decimal_digit) {
  static constexpr character_case cases[] = {
      {'/', 0, "F - test-is-decimal-digit-below-0"_a},
      {'0', 1, "F - test-is-decimal-digit-at-0"_a},
      {'9', 1, "F - test-is-decimal-digit-at-9"_a},
      {':', 0, "F - test-is-decimal-digit-above-9"_a},
  };
  for (const character_case& c : cases) check_ints_equal(is_decimal_digit(c.c), c.expected, c.message);
}

// Only valid digits are tried, since any other character would end the whole check run with a
// report.
KOVA_CHECK(test_to_decimal_digit) {
  check_ints_equal(to_decimal_digit('0'), 0, "F - test-to-decimal-digit/0"_a);
  check_ints_equal(to_decimal_digit('9'), 9, "F - test-to-decimal-digit/9"_a);
}

}  // namespace kova
