// Splitting a sigils line into words. A tab separates words just as a space
// does (it is skipped before a word, and after '*' it is the same mistake as
// a space); a carriage return where a word would begin is skipped too, and a
// newline there ends the line's words, so CR LF lines come out with a plain
// newline and a CR inside a line loses no word.
#include "sigils/words.h"

#include "core/byte_scan.h"
#include "core/fixtures.h"
#include "core/scanning.h"
#include "sigils/check_support.h"

namespace kova {

namespace {
int32_t blank_p(int32_t c) { return c == ' ' || c == '\t' ? 1 : 0; }

// Bytes skipped where a word would begin.
int32_t separator_p(int32_t c) { return blank_p(c) || c == '\r' ? 1 : 0; }

// Whether the string literal at the read index closes on its line; one that
// does not would take the newline, and so the line break, into its word.
int32_t string_closes_p(const line_view* line) {
  const uint8_t* data = line->data;
  for (int32_t i = line->read + 1; i < line->write; i++) {
    if (data[i] == '"') return 1;
    if (data[i] == '\\') i++;
  }
  return 0;
}
}  // namespace

// The scan a byte at a time; with Copy, the bytes before where it stops
// are copied to to.
template <bool Copy> const uint8_t* plain_words_end_by_bytes(const uint8_t* p, const uint8_t* end, uint8_t* to) {
  using namespace word_byte;
  const uint8_t* start = p;
  for (; p < end; p++) {
    uint8_t c = Word_bytes.of[*p];
    if ((c & separator) == 0) continue;
    if ((c & other_separator) != 0 || p + 1 >= end || (Word_bytes.of[p[1]] & not_first) != 0) break;
    p++;  // the next word's first byte, no separator
  }
  if (Copy) {
    for (const uint8_t* q = start; q < p; q++) *to++ = *q;
  }
  return p;
}

// The scan sixteen bytes a step. '!' to '+' is one range test, which is
// why the scan counts all of them as bytes a plain word may not begin with,
// and tab to carriage return another, so a vertical tab or form feed, the
// two in that range that separate nothing, is found too and passed over. A
// space in a step's last lane waits for the next step's first. With Copy,
// each step's bytes are stored to to as they are looked at, whole.
template <bool Copy>
[[gnu::target("sse2")]] const uint8_t* plain_words_end_wide(const uint8_t* p, const uint8_t* end, uint8_t* to) {
  const byte_lanes space = lanes_of(' '), less = lanes_of('<'), to_controls = lanes_of(0x80 - '\t'),
                   to_range = lanes_of(0x80 - '!');
  // Each range, moved to the bottom of the signed lanes, lies below its end.
  const signed_lanes controls_end = reinterpret_cast<signed_lanes>(lanes_of(0x80 + '\r' - '\t' + 1));
  const signed_lanes range_end = reinterpret_cast<signed_lanes>(lanes_of(0x80 + '+' - '!' + 1));
  uint32_t space_before = 0;  // the step before ended in a space
  for (; end - p >= Lane_bytes; p += Lane_bytes, to += Lane_bytes) {
    byte_lanes v = load_lanes(p);
    if (Copy) __builtin_memcpy(to, &v, sizeof v);
    byte_lanes spaces = reinterpret_cast<byte_lanes>(v == space);
    byte_lanes controls = reinterpret_cast<byte_lanes>(reinterpret_cast<signed_lanes>(wrapping_add(v, to_controls)) < controls_end);
    byte_lanes in_range = reinterpret_cast<byte_lanes>(reinterpret_cast<signed_lanes>(wrapping_add(v, to_range)) < range_end);
    uint32_t not_first = lane_bits(spaces | controls | in_range | reinterpret_cast<byte_lanes>(v == less));
    uint32_t space_bits = lane_bits(spaces);
    if ((space_before & not_first) != 0) return p - 1;
    uint32_t broken = (lane_bits(controls) | space_bits) & ~(space_bits & ~(not_first >> 1));
    for (; broken != 0; broken &= broken - 1) {
      const uint8_t* at = p + __builtin_ctz(broken);
      if ((Word_bytes.of[*at] & word_byte::separator) != 0) return at;
    }
    space_before = space_bits >> (Lane_bytes - 1);
  }
  if (space_before != 0 && (p >= end || (Word_bytes.of[*p] & word_byte::not_first) != 0)) return p - 1;
  return plain_words_end_by_bytes<Copy>(p, end, to);
}

template const uint8_t* plain_words_end_by_bytes<false>(const uint8_t* p, const uint8_t* end, uint8_t* to);
template const uint8_t* plain_words_end_by_bytes<true>(const uint8_t* p, const uint8_t* end, uint8_t* to);
template const uint8_t* plain_words_end_wide<false>(const uint8_t* p, const uint8_t* end, uint8_t* to);
template const uint8_t* plain_words_end_wide<true>(const uint8_t* p, const uint8_t* end, uint8_t* to);

void stop_quoting_line(problem kind, const array* what, const line_view* line) {
  buffered_fd* err = begin_report(kind, "error: "_a);
  write_buffered(err, what);
  end_report_body();
  write_buffered(err, " in '"_a);
  write_bytes_buffered(err, line->data, line->write);
  write_buffered(err, "'"_a);
  end_report();
}

void next_word_or_expression(line_view* line, slice* out) {
  const uint8_t* data = line->data;
  const uint8_t* end = data + line->write;
  const uint8_t* p = data + line->read;
  while (p < end && separator_p(*p)) p++;
  line->read = static_cast<int32_t>(p - data);
  if (p >= end) {
    *out = slice{nullptr, nullptr};
    return;
  }
  out->start = p;
  uint8_t first = *p;
  if (first == '#') {
    line->read = line->write;
    out->end = end;
    return;
  }
  if (first == '"') {
    if (!string_closes_p(line)) {
      stop_quoting_line(problem::unterminated_string, "unterminated string literal"_a, line);
    }
    p = skip_string_in_slice(p, end);
  }
  // The byte after '*' is looked at only when the line holds one.
  if (first == '*' && p + 1 < end) {
    uint8_t after = p[1];
    if (blank_p(after)) {
      stop_quoting_line(problem::space_after_star, "no space allowed after '*'"_a, line);
    }
    if (after == '(') {
      p = skip_until_close_paren_in_slice(p, end);
      if (p >= end) {
        stop_quoting_line(problem::expression_not_on_one_line, "*(...) expression must be all on a single line"_a,
                          line);
      }
      p++;
    }
  }
  p = skip_chars_not_matching_whitespace_in_slice(p, end);
  out->end = p;
  line->read = static_cast<int32_t>(p - data);
}

namespace {

struct word_case {
  const array* text;
  int32_t start;  // offsets into the line; -1 for the null slice
  int32_t end;
  int32_t read;
  const array* name;
};

constexpr word_case Word_cases[] = {
    {"  ab"_a, 2, 4, 4, "test-next-word-or-expression"_a},
    {"  # a"_a, 2, 5, 5, "test-next-word-or-expression-returns-whole-comment"_a},
    {""_a, -1, -1, 0, "test-next-word-or-expression-returns-empty-expression-on-eof"_a},
    {" \"a b\"/imm32 "_a, 1, 12, 12, "test-next-word-or-expression-returns-string-literal"_a},
    {" \"a\\\"b\"/x"_a, 1, 9, 9, "test-next-word-or-expression-returns-string-with-escapes"_a},
    {" *(a b)/imm32 "_a, 1, 13, 13, "test-next-word-or-expression-returns-whole-expression"_a},
    {" \t ab\tcd"_a, 3, 5, 5, "test-next-word-or-expression-skips-tabs"_a},
    {" \t\r\nab"_a, 3, 3, 3, "test-next-word-or-expression-stops-at-newline-after-carriage-return"_a},
    {" \rab cd"_a, 2, 4, 4, "test-next-word-or-expression-skips-carriage-return"_a},
};

int32_t offset_in(const line_view* s, const uint8_t* p) { return p == nullptr ? -1 : static_cast<int32_t>(p - s->data); }

}  // namespace

KOVA_CHECK(test_next_word_or_expression) {
  for (const word_case& c : Word_cases) {
    fill_stream(Fixture_input_stream, c.text);
    line_view line = view_of(Fixture_input_stream);
    slice word;
    next_word_or_expression(&line, &word);
    check_ints_equal_named(offset_in(&line, word.start), c.start, c.name, ": start"_a);
    check_ints_equal_named(offset_in(&line, word.end), c.end, c.name, ": end"_a);
    check_ints_equal_named(line.read, c.read, c.name, "/updates-stream-read-correctly"_a);
  }
}

namespace {

// Where the scan stops in each text, from its start to its end.
constexpr int_case Plain_run_cases[] = {
    {"ab cd\n"_a, 5, "test-plain-words-end/newline"_a},
    {"ab cd"_a, 5, "test-plain-words-end/end"_a},
    {"ab cd "_a, 5, "test-plain-words-end/space-at-end"_a},
    {"ab  cd\n"_a, 2, "test-plain-words-end/two-spaces"_a},
    {"ab\tcd\n"_a, 2, "test-plain-words-end/tab"_a},
    {"ab\rcd\n"_a, 2, "test-plain-words-end/carriage-return"_a},
    {"ab *x\n"_a, 2, "test-plain-words-end/sigil"_a},
    {"ab (x\n"_a, 2, "test-plain-words-end/neighbour-of-the-sigils"_a},
    {"ab <x\n"_a, 2, "test-plain-words-end/less-than"_a},
    {"a*b c%d\n"_a, 7, "test-plain-words-end/sigils-inside-words"_a},
    {"ab\vcd\fef gh\n"_a, 11, "test-plain-words-end/vertical-tab-inside-a-word"_a},
    {"ab \vcd\n"_a, 2, "test-plain-words-end/vertical-tab-first"_a},
    {"abcdefghijklmno pq\n"_a, 18, "test-plain-words-end/space-in-last-lane"_a},
    {"abcdefghijklmno *q\n"_a, 15, "test-plain-words-end/space-in-last-lane-then-sigil"_a},
    {"abcdefghijklmnopqrstuvwxyzabcdefgh\n"_a, 34, "test-plain-words-end/long-word"_a},
};

// Bytes the scans tell apart, most of them word bytes.
constexpr uint8_t Scan_alphabet[] = "abcdefgh  \t\r\n\v\f!\"#$%*+<=/0";

}  // namespace

KOVA_CHECK(test_plain_words_end) {
  for (const int_case& c : Plain_run_cases) {
    const uint8_t* text = c.input->data();
    check_ints_equal_named(static_cast<int32_t>(plain_words_end(text, text + c.input->count) - text), c.expected,
                           c.name, ""_a);
  }
}

// Both scans stop at the same byte and copy the same bytes, from every start
// to every end of a text that puts each kind of byte in every lane.
KOVA_CHECK(test_plain_words_end_scans_agree) {
  constexpr int32_t N = 200;
  static uint8_t text[N];
  static uint8_t wide_copy[N];
  static uint8_t byte_copy[N];
  uint32_t x = 2026;
  for (uint8_t& b : text) {
    x = x * 1103515245u + 12345u;
    b = Scan_alphabet[(x >> 16) % (sizeof Scan_alphabet - 1)];
  }
  bool same = true;
  if (Wide_scans) {
    for (int32_t from = 0; from < 40; from++) {
      for (int32_t to = from; to <= N; to += to < from + 40 ? 1 : 13) {
        const uint8_t* p = text + from;
        const uint8_t* end = text + to;
        const uint8_t* wide = plain_words_end_wide<true>(p, end, wide_copy);
        const uint8_t* bytes = plain_words_end_by_bytes<true>(p, end, byte_copy);
        same = same && wide == bytes && plain_words_end_wide<false>(p, end, nullptr) == wide;
        for (int32_t i = 0; same && i < wide - p; i++) same = wide_copy[i] == text[from + i] && byte_copy[i] == text[from + i];
      }
    }
  }
  check_ints_equal(same ? 1 : 0, 1, "F - test-plain-words-end-scans-agree"_a);
}

}  // namespace kova
