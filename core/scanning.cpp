// Tokens and words: every scanner is one forward loop over bytes already in
// memory, and a stream form is its slice form run over the unread bytes.
// next_word_or_string skips spaces, tabs and carriage returns before a word:
// a newline there yields an empty word, which its callers take as the end of
// the line's words (so a line ending in CR LF needs no special case, and a CR
// before content hides none of it).
#include "core/scanning.h"

#include "core/byte_scan.h"
#include "core/fixtures.h"

namespace kova {

int32_t whitespace_p(int32_t c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r' ? 1 : 0; }

namespace {
int32_t offset_in(const stream* s, const uint8_t* p) { return static_cast<int32_t>(p - s->data()); }
const uint8_t* read_point(const stream* s) { return s->data() + s->read; }
const uint8_t* write_point(const stream* s) { return s->data() + s->write; }
}  // namespace

void skip_chars_matching(stream* s, int32_t c) {
  s->read = offset_in(s, skip_chars_matching_in_slice(read_point(s), write_point(s), c));
}

void skip_chars_matching_whitespace(stream* s) {
  s->read = offset_in(s, skip_chars_matching_whitespace_in_slice(read_point(s), write_point(s)));
}

void skip_chars_not_matching(stream* s, int32_t c) {
  s->read = offset_in(s, skip_chars_not_matching_in_slice(read_point(s), write_point(s), c));
}

void skip_chars_not_matching_whitespace(stream* s) {
  s->read = offset_in(s, skip_chars_not_matching_whitespace_in_slice(read_point(s), write_point(s)));
}

const uint8_t* skip_string_in_slice(const uint8_t* start, const uint8_t* end) {
  if (start >= end) return end;
  // The opening quote is taken on trust; an escape may step past the end,
  // which counts as reaching it.
  const uint8_t* p = start + 1;
  while (p < end) {
    if (*p == '"') return p + 1;
    p += *p == '\\' ? 2 : 1;
  }
  return end;
}

void skip_string(stream* s) { s->read = offset_in(s, skip_string_in_slice(read_point(s), write_point(s))); }

const uint8_t* skip_until_close_paren_in_slice(const uint8_t* start, const uint8_t* end) {
  if (start >= end) return end;
  // The first byte is the '*' of a "*(" expression, never the ')' sought.
  const uint8_t* p = find_byte(start + 1, end, ')');
  return p != nullptr ? p : end;
}

void skip_until_close_paren(stream* s) {
  s->read = offset_in(s, skip_until_close_paren_in_slice(read_point(s), write_point(s)));
}

void next_token(stream* s, int32_t delimiter, slice* out) {
  skip_chars_matching(s, delimiter);
  out->start = read_point(s);
  skip_chars_not_matching(s, delimiter);
  out->end = read_point(s);
}

namespace {
// The word that begins at the read index: a comment takes the rest of the
// stream; any other word (past its closing quote, when strings are kept
// whole) runs to the next whitespace byte, which stays unread.
void word_at_read_point(stream* s, slice* out, bool strings_whole) {
  if (s->read >= s->write) {
    out->start = nullptr;
    out->end = nullptr;
    return;
  }
  out->start = read_point(s);
  if (*out->start == '#') {
    s->read = s->write;
  } else {
    if (strings_whole && *out->start == '"') skip_string(s);
    skip_chars_not_matching_whitespace(s);
  }
  out->end = read_point(s);
}
}  // namespace

// The surveys take every word of every line through here, twice: the same
// steps as skip_chars_matching_whitespace and word_at_read_point, in one
// loop over local pointers.
void next_word(stream* s, slice* out) {
  uint8_t* p = s->data() + s->read;
  uint8_t* end = s->data() + s->write;
  while (p < end && Whitespace.is[*p]) p++;
  if (p >= end) {
    s->read = s->write;
    out->start = nullptr;
    out->end = nullptr;
    return;
  }
  out->start = p;
  if (*p == '#') {
    p = end;
  } else {
    while (p < end && !Whitespace.is[*p]) p++;
  }
  out->end = p;
  s->read = static_cast<int32_t>(p - s->data());
}

void next_word_or_string(stream* s, slice* out) {
  const uint8_t* d = s->data();
  int32_t i = s->read;
  while (i < s->write && (d[i] == ' ' || d[i] == '\t' || d[i] == '\r')) i++;
  s->read = i;
  word_at_read_point(s, out, true);
}

}  // namespace kova

// --- self-checks ---

namespace kova {

namespace {

// Where a scanner stopped, as an offset into the fixture's data; the slice
// forms start at the read index too, so one table serves both forms.
struct skip_case {
  const array* name;
  const array* text;
  int32_t from;
  int32_t (*run)(stream* s);
  int32_t expected;
};

int32_t matching_space(stream* s) { skip_chars_matching(s, ' '); return s->read; }
int32_t matching_whitespace(stream* s) { skip_chars_matching_whitespace(s); return s->read; }
int32_t not_matching_space(stream* s) { skip_chars_not_matching(s, ' '); return s->read; }
int32_t not_matching_whitespace(stream* s) { skip_chars_not_matching_whitespace(s); return s->read; }
int32_t string_end(stream* s) { skip_string(s); return s->read; }
int32_t close_paren(stream* s) { skip_until_close_paren(s); return s->read; }
int32_t matching_space_in_slice(stream* s) {
  return offset_in(s, skip_chars_matching_in_slice(read_point(s), write_point(s), ' '));
}
int32_t matching_whitespace_in_slice(stream* s) {
  return offset_in(s, skip_chars_matching_whitespace_in_slice(read_point(s), write_point(s)));
}
int32_t not_matching_space_in_slice(stream* s) {
  return offset_in(s, skip_chars_not_matching_in_slice(read_point(s), write_point(s), ' '));
}
int32_t not_matching_whitespace_in_slice(stream* s) {
  return offset_in(s, skip_chars_not_matching_whitespace_in_slice(read_point(s), write_point(s)));
}
int32_t string_end_in_slice(stream* s) { return offset_in(s, skip_string_in_slice(read_point(s), write_point(s))); }
int32_t close_paren_in_slice(stream* s) {
  return offset_in(s, skip_until_close_paren_in_slice(read_point(s), write_point(s)));
}

constexpr skip_case Skip_cases[] = {
    {"F - test-skip-chars-matching"_a, "  ab"_a, 0, matching_space, 2},
    {"F - test-skip-chars-matching-none"_a, "ab"_a, 0, matching_space, 0},
    {"F - test-skip-chars-matching-whitespace"_a, " \n\t\r\fab"_a, 0, matching_whitespace, 4},
    {"F - test-skip-chars-not-matching"_a, "ab "_a, 0, not_matching_space, 2},
    {"F - test-skip-chars-not-matching-none"_a, " ab"_a, 0, not_matching_space, 0},
    {"F - test-skip-chars-not-matching-all"_a, "ab"_a, 0, not_matching_space, 2},
    {"F - test-skip-chars-not-matching-whitespace"_a, "a\fb\r\n"_a, 0, not_matching_whitespace, 3},
    {"F - test-skip-chars-matching-in-slice"_a, "  ab"_a, 0, matching_space_in_slice, 2},
    {"F - test-skip-chars-matching-in-slice-none"_a, "ab"_a, 0, matching_space_in_slice, 0},
    {"F - test-skip-chars-matching-whitespace-in-slice"_a, " \n\t\r\fab"_a, 0, matching_whitespace_in_slice, 4},
    {"F - test-skip-chars-not-matching-in-slice"_a, "ab "_a, 0, not_matching_space_in_slice, 2},
    {"F - test-skip-chars-not-matching-in-slice-none"_a, " ab"_a, 0, not_matching_space_in_slice, 0},
    {"F - test-skip-chars-not-matching-in-slice-all"_a, "ab"_a, 0, not_matching_space_in_slice, 2},
    {"F - test-skip-chars-not-matching-whitespace-in-slice"_a, "a\fb\r\n"_a, 0, not_matching_whitespace_in_slice, 3},
    {"F - test-skip-string"_a, "\"abc\" def"_a, 0, string_end, 5},
    {"F - test-skip-string-ignores-spaces"_a, "\"a b\"/yz"_a, 0, string_end, 5},
    {"F - test-skip-string-ignores-escapes"_a, "\"a\\\"b\"/yz"_a, 0, string_end, 6},
    {"F - test-skip-string-works-from-mid-stream"_a, "0 \"a\\\"b\"/yz"_a, 2, string_end, 8},
    {"F - test-skip-string-in-slice"_a, "\"abc\" def"_a, 0, string_end_in_slice, 5},
    {"F - test-skip-string-in-slice-ignores-spaces"_a, "\"a b\"/yz"_a, 0, string_end_in_slice, 5},
    {"F - test-skip-string-in-slice-ignores-escapes"_a, "\"a\\\"b\"/yz"_a, 0, string_end_in_slice, 6},
    {"F - test-skip-string-in-slice-stops-at-end"_a, "\"abc"_a, 0, string_end_in_slice, 4},
    {"F - test-skip-string-in-slice-escape-at-end"_a, "\"ab\\"_a, 0, string_end_in_slice, 4},
    {"F - test-skip-until-close-paren"_a, "*(abc) def"_a, 0, close_paren, 5},
    {"F - test-skip-until-close-paren-ignores-spaces"_a, "*(a b)/yz"_a, 0, close_paren, 5},
    {"F - test-skip-until-close-paren-works-from-mid-stream"_a, "0 *(a b)/yz"_a, 2, close_paren, 7},
    {"F - test-skip-until-close-paren-in-slice"_a, "*(abc) def"_a, 0, close_paren_in_slice, 5},
    {"F - test-skip-until-close-paren-in-slice-ignores-spaces"_a, "*(a b)/yz"_a, 0, close_paren_in_slice, 5},
    {"F - test-skip-until-close-paren-in-slice-stops-at-end"_a, "*(abc"_a, 0, close_paren_in_slice, 5},
};

// A word or token as offsets into the fixture's data, the null slice as
// Null_offset, and the read index the scanner left behind.
struct word_case {
  const array* name;  // the check's name; the comparison adds "F - " and a suffix
  const array* text;
  void (*run)(stream* s, slice* out);
  int32_t start;
  int32_t end;
  int32_t read;
};

constexpr int32_t Null_offset = -1;

int32_t offset_or_null(stream* s, const uint8_t* p) { return p == nullptr ? Null_offset : offset_in(s, p); }

void token_of(stream* s, slice* out) { next_token(s, ' ', out); }
void token_from_slice_of(stream* s, slice* out) { next_token_from_slice(read_point(s), write_point(s), ' ', out); }

constexpr word_case Word_cases[] = {
    {"test-next-token"_a, "  ab cd"_a, token_of, 2, 4, 4},
    {"test-next-token-Eof"_a, ""_a, token_of, 0, 0, 0},
    {"test-next-token-from-slice"_a, "  ab cd"_a, token_from_slice_of, 2, 4, 0},
    {"test-next-token-from-slice-Eof"_a, ""_a,
     [](stream*, slice* out) { next_token_from_slice(nullptr, nullptr, ' ', out); }, Null_offset, Null_offset, 0},
    {"test-next-token-from-slice-only-delimiters"_a, "    "_a, token_from_slice_of, 4, 4, 0},
    {"test-next-word"_a, "  ab cd"_a, next_word, 2, 4, 4},
    {"test-next-word-skips-all-whitespace"_a, "\t\r\n ab\tcd"_a, next_word, 4, 6, 6},
    {"test-next-word-returns-whole-comment"_a, "  # a\n"_a, next_word, 2, 6, 6},
    {"test-next-word-returns-empty-string-on-eof"_a, ""_a, next_word, Null_offset, Null_offset, 0},
    {"test-next-word-returns-empty-string-on-newline"_a, "  \n"_a, next_word, Null_offset, Null_offset, 3},
    {"test-next-word-or-string"_a, "  ab cd"_a, next_word_or_string, 2, 4, 4},
    {"test-next-word-or-string-returns-whole-comment"_a, "  # a"_a, next_word_or_string, 2, 5, 5},
    {"test-next-word-or-string-returns-empty-string-on-eof"_a, ""_a, next_word_or_string, Null_offset,
     Null_offset, 0},
    {"test-next-word-or-string-returns-string-literal"_a, " \"a b\"/imm32 "_a, next_word_or_string, 1, 12,
     12},
    {"test-next-word-or-string-returns-string-with-escapes"_a, " \"a\\\"b\"/x"_a, next_word_or_string, 1, 9,
     9},
    {"test-next-word-or-string-skips-tabs"_a, " \t ab\tcd"_a, next_word_or_string, 3, 5, 5},
    {"test-next-word-or-string-returns-empty-string-on-crlf"_a, " \r\n"_a, next_word_or_string, 2, 2, 2},
    {"test-next-word-or-string-skips-carriage-return"_a, " \rab\n"_a, next_word_or_string, 2, 4, 4},
};

}  // namespace

KOVA_CHECK(test_skip_cases) {
  for (const skip_case& c : Skip_cases) {
    fill_stream(Fixture_input_stream, c.text);
    Fixture_input_stream->read = c.from;
    check_ints_equal(c.run(Fixture_input_stream), c.expected, c.name);
  }
}

KOVA_CHECK(test_word_cases) {
  for (const word_case& c : Word_cases) {
    fill_stream(Fixture_input_stream, c.text);
    slice out{};
    c.run(Fixture_input_stream, &out);
    check_ints_equal_named(offset_or_null(Fixture_input_stream, out.start), c.start, c.name, ": start"_a);
    check_ints_equal_named(offset_or_null(Fixture_input_stream, out.end), c.end, c.name, ": end"_a);
    check_ints_equal_named(Fixture_input_stream->read, c.read, c.name, "/updates-stream-read-correctly"_a);
  }
}

}  // namespace kova
