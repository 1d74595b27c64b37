// Effective-address parsing, in place on a slice of the word. Every byte is
// looked at through a bounds test, so a word that stops short (a direct call
// without ')') reads as ending in a zero byte, never past its end.
#include "sigils/effective_address.h"

#include "core/fixtures.h"
#include "core/number_text.h"
#include "core/scanning.h"
#include "core/tables.h"
#include "sigils/check_support.h"
#include "sigils/registers.h"
#include "sigils/words.h"

namespace kova {

namespace {

constexpr int32_t Register_name_length = 3;  // names inside "*(...)": eax..edi only

int32_t peek(const slice* s) { return s->start < s->end ? *s->start : 0; }

void skip_whitespace(slice* s) { s->start = skip_chars_matching_whitespace_in_slice(s->start, s->end); }

// The three bytes at s's start, or what remains of them before its end.
slice register_name_at(const slice* s) {
  const uint8_t* end = s->end - s->start < Register_name_length ? s->end : s->start + Register_name_length;
  return slice{s->start, end};
}

// "error: ", message, the byte in hex, then tail; the run stops.
[[noreturn]] void stop_at_byte(const array* message, int32_t byte, const array* tail) {
  buffered_fd* err = begin_report(problem::unexpected_in_expression, "error: "_a);
  write_buffered(err, message);
  write_int32_hex_buffered(err, byte);
  write_buffered(err, tail);
  end_report();
}

[[gnu::always_inline]] inline int32_t read_register(slice* s) {
  slice name = register_name_at(s);
  s->start = name.end;
  if (name.end - name.start < Register_name_length) {
    // A shorter name is never a register here, though "al" is one elsewhere:
    // a table without rows reports it exactly as any unknown name.
    stream no_registers{0, 0, 0};
    get_slice(&no_registers, &name, Register_row_size, "next-register"_a, problem::unknown_register);
  }
  return register_number(&name, "next-register"_a);
}

[[gnu::always_inline]] inline uint32_t read_positive_hex(slice* s, int32_t* too_wide) {
  const uint8_t* p = s->start;
  if (p < s->end && *p == '0') {
    p++;
    if (p < s->end && *p == 'x') p++;
  }
  uint32_t value = 0;
  for (int32_t digit; p < s->end && (digit = Hex_digit_values.of[*p]) >= 0; p++) {
    if (value > 0x0fffffff && too_wide != nullptr) *too_wide = 1;
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  s->start = p;
  return value;
}

[[gnu::always_inline]] inline int32_t read_hex(slice* s, int32_t* too_wide) {
  bool negative = false;
  if (peek(s) == '+') {
    s->start++;
  } else if (peek(s) == '-') {
    negative = true;
    s->start++;
  }
  skip_whitespace(s);
  uint32_t value = read_positive_hex(s, too_wide);
  // Negated, a magnitude past 0x80000000 would wrap to a positive value.
  if (negative && value > 0x80000000u && too_wide != nullptr) *too_wide = 1;
  return static_cast<int32_t>(negative ? 0u - value : value);
}

}  // namespace

int32_t next_register(slice* s) { return read_register(s); }

uint32_t next_positive_hex_int(slice* s, int32_t* too_wide) { return read_positive_hex(s, too_wide); }

int32_t next_hex_int(slice* s, int32_t* too_wide) { return read_hex(s, too_wide); }

effective_address parse_effective_address(const slice* word, const line_view* line) {
  effective_address result{0, 4, 0, 0};
  slice s{word->start + 1, word->end};
  if (peek(&s) != '(') {
    slice name;
    next_token_from_slice(s.start, s.end, '/', &name);
    result.base = register_number(&name, "Registers"_a);
    return result;
  }
  s.start++;
  skip_whitespace(&s);
  result.base = read_register(&s);
  skip_whitespace(&s);
  int32_t c = peek(&s);
  if (c == ')') return result;
  if (c == '+') {
    s.start++;
    skip_whitespace(&s);
    slice name = register_name_at(&s);
    // Otherwise a displacement follows the '+', perhaps with a sign of its own.
    if (name.end - name.start == Register_name_length && register_name_p(&name)) {
      result.index = read_register(&s);
      skip_whitespace(&s);
      c = peek(&s);
      if (c == ')') return result;
      if (c == '<') {
        s.start++;
        if (peek(&s) != '<') stop_at_byte("'<' can only be followed by '<' but got: "_a, peek(&s), Line_end);
        s.start++;
        skip_whitespace(&s);
        result.scale = static_cast<int32_t>(read_positive_hex(&s, nullptr));
        skip_whitespace(&s);
        c = peek(&s);
        if (c == ')') return result;
      }
      if (c != '+' && c != '-') stop_at_byte("unexpected character before displacement: "_a, c, Line_end);
    }
  } else if (c != '-') {
    stop_at_byte("unexpected character: "_a, c, Line_end);
  }
  int32_t too_wide = 0;
  result.displacement = read_hex(&s, &too_wide);
  // Cut to its low 32 bits, the displacement would address something else.
  if (too_wide) {
    stop_quoting_line(problem::displacement_too_wide, "displacement beyond 32 bits"_a, line);
  }
  skip_whitespace(&s);
  if (peek(&s) != ')') {
    stop_at_byte("unexpected character after displacement: "_a, peek(&s), "; expected ')' to wrap up\n"_a);
  }
  return result;
}

namespace {

struct address_case {
  const array* word;
  effective_address expected;
  const array* name;
};

constexpr address_case Address_cases[] = {
    {"*esi"_a, {6, 4, 0, 0}, "test-parse-effective-address-simple"_a},
    {"*(esi  )"_a, {6, 4, 0, 0}, "test-parse-effective-address-base"_a},
    {"*(esi+3)"_a, {6, 4, 0, 3}, "test-parse-effective-address-base-displacement"_a},
    {"*(esi-3)"_a, {6, 4, 0, -3}, "test-parse-effective-address-base-negative-displacement"_a},
    {"*(esi+ecx)"_a, {6, 1, 0, 0}, "test-parse-effective-address-base-index"_a},
    {"*(esi+ecx<<2)"_a, {6, 1, 2, 0}, "test-parse-effective-address-base-index-scale"_a},
    {"*(esi + ecx<<2 - 0x34)"_a, {6, 1, 2, -0x34}, "test-parse-effective-address-base-index-scale"_a},
    {"*xmm1/foo"_a, {1, 4, 0, 0}, "test-parse-effective-address-any-register-name"_a},
    {"*(esi+)"_a, {6, 4, 0, 0}, "test-parse-effective-address-plus-without-displacement"_a},
    {"*(esi + -10)"_a, {6, 4, 0, -0x10}, "test-parse-effective-address-plus-then-minus"_a},
    {"*(esi+esp<<3)"_a, {6, 4, 3, 0}, "test-parse-effective-address-esp-index-keeps-scale"_a},
    {"*(\tesi\t+\tecx<<1\t+\t4\t)"_a, {6, 1, 1, 4}, "test-parse-effective-address-tabs"_a},
};

}  // namespace

KOVA_CHECK(test_parse_effective_address) {
  for (const address_case& c : Address_cases) {
    slice word = slice_of_array(c.word);
    line_view line = view_of(Fixture_input_stream);
    effective_address a = parse_effective_address(&word, &line);
    check_ints_equal_named(a.base, c.expected.base, c.name, "/base"_a);
    check_ints_equal_named(a.index, c.expected.index, c.name, "/index"_a);
    check_ints_equal_named(a.scale, c.expected.scale, c.name, "/scale"_a);
    check_ints_equal_named(a.displacement, c.expected.displacement, c.name, "/displacement"_a);
  }
}

namespace {

constexpr int_case Hex_int_cases[] = {
    {"+a)"_a, 0xa, "test-next-hex-int-single-digit"_a},
    {"+ 34a)"_a, 0x34a, "test-next-hex-int-multi-digit"_a},
    {"+0x34)"_a, 0x34, "test-next-hex-int-0x-prefix"_a},
    {"+0)"_a, 0, "test-next-hex-int-zero"_a},
    {"+ 03)"_a, 3, "test-next-hex-int-0-prefix"_a},
    {"-03)"_a, -3, "test-next-hex-int-negative"_a},
    {"- 03)"_a, -3, "test-next-hex-int-negative-with-space"_a},
};

// Whether the number, its sign applied, fits 32 bits: -0x80000000 to
// 0xffffffff, either side of each bound.
constexpr int_case Hex_int_width_cases[] = {
    {"+ffffffff)"_a, 0, "test-next-hex-int-width-largest"_a},
    {"+100000000)"_a, 1, "test-next-hex-int-width-past-largest"_a},
    {"-80000000)"_a, 0, "test-next-hex-int-width-smallest"_a},
    {"- 0x0000000080000000)"_a, 0, "test-next-hex-int-width-smallest-leading-zeros"_a},
    {"-80000001)"_a, 1, "test-next-hex-int-width-past-smallest"_a},
    {"-ffffffff)"_a, 1, "test-next-hex-int-width-negated-would-wrap"_a},
};

constexpr int_case Positive_hex_int_cases[] = {
    {"a)"_a, 0xa, "test-next-positive-hex-int-single-digit"_a},
    {"34a)"_a, 0x34a, "test-next-positive-hex-int-multi-digit"_a},
    {"0x34)"_a, 0x34, "test-next-positive-hex-int-0x-prefix"_a},
    {"0"_a, 0, "test-next-positive-hex-int-zero"_a},
    {"03)"_a, 3, "test-next-positive-hex-int-0-prefix"_a},
};

// Reads one number from the case's text with read; the number must stop at
// the ')' (or at the end), which the caller examines next.
template <int32_t N, class Read> void check_number_cases(const int_case (&cases)[N], Read read) {
  for (const int_case& c : cases) {
    slice s = slice_of_array(c.input);
    int32_t value = read(&s);
    check_ints_equal_named(value, c.expected, c.name, ""_a);
    check_ints_equal_named(peek(&s), c.input->data()[c.input->count - 1] == ')' ? ')' : 0, c.name, ": end"_a);
  }
}

}  // namespace

KOVA_CHECK(test_next_hex_int) {
  check_number_cases(Hex_int_cases, [](slice* s) { return next_hex_int(s); });
}

KOVA_CHECK(test_next_hex_int_width) {
  check_number_cases(Hex_int_width_cases, [](slice* s) {
    int32_t too_wide = 0;
    next_hex_int(s, &too_wide);
    return too_wide;
  });
}

KOVA_CHECK(test_next_positive_hex_int) {
  check_number_cases(Positive_hex_int_cases, [](slice* s) { return static_cast<int32_t>(next_positive_hex_int(s)); });
}

}  // namespace kova
