// Splitting a sigils line into words. A tab separates words just as a space
// does (it is skipped before a word, and after '*' it is the same mistake as
// a space); a carriage return where a word would begin is skipped too, and a
// newline there ends the line's words, so CR LF lines come out with a plain
// newline and a CR inside a line loses no word.
#include "sigils/words.h"

#include "core/fixtures.h"
#include "core/scanning.h"

namespace kova {

namespace {
int32_t blank_p(int32_t c) { return c == ' ' || c == '\t' ? 1 : 0; }

// Bytes skipped where a word would begin.
int32_t separator_p(int32_t c) { return blank_p(c) || c == '\r' ? 1 : 0; }

// Whether the string literal at the read index closes on its line; one that
// does not would take the newline, and so the line break, into its word.
int32_t string_closes_p(const stream* line) {
  const uint8_t* data = line->data();
  for (int32_t i = line->read + 1; i < line->write; i++) {
    if (data[i] == '"') return 1;
    if (data[i] == '\\') i++;
  }
  return 0;
}
}  // namespace

void stop_quoting_line(problem kind, const array* what, stream* line) {
  buffered_fd* err = begin_report(kind, "error: "_a);
  write_buffered(err, what);
  end_report_body();
  write_buffered(err, " in '"_a);
  write_stream_data(err, line);
  write_buffered(err, "'"_a);
  end_report();
}

void next_word_or_expression(stream* line, slice* out) {
  const uint8_t* data = line->data();
  while (line->read < line->write && separator_p(data[line->read])) line->read++;
  if (line->read >= line->write) {
    *out = slice{nullptr, nullptr};
    return;
  }
  out->start = data + line->read;
  uint8_t first = data[line->read];
  if (first == '#') {
    line->read = line->write;
    out->end = data + line->write;
    return;
  }
  if (first == '"') {
    if (!string_closes_p(line)) {
      stop_quoting_line(problem::unterminated_string, "unterminated string literal"_a, line);
    }
    skip_string(line);
  }
  // The byte after '*' is looked at only when the line holds one.
  if (first == '*' && line->read + 1 < line->write) {
    uint8_t after = data[line->read + 1];
    if (blank_p(after)) {
      stop_quoting_line(problem::space_after_star, "no space allowed after '*'"_a, line);
    }
    if (after == '(') {
      skip_until_close_paren(line);
      if (line->read >= line->write) {
        stop_quoting_line(problem::expression_not_on_one_line, "*(...) expression must be all on a single line"_a,
                          line);
      }
      line->read++;
    }
  }
  skip_chars_not_matching_whitespace(line);
  out->end = data + line->read;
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

int32_t offset_in(stream* s, const uint8_t* p) { return p == nullptr ? -1 : static_cast<int32_t>(p - s->data()); }

}  // namespace

KOVA_CHECK(test_next_word_or_expression) {
  for (const word_case& c : Word_cases) {
    fill_stream(Fixture_input_stream, c.text);
    slice word;
    next_word_or_expression(Fixture_input_stream, &word);
    check_ints_equal_named(offset_in(Fixture_input_stream, word.start), c.start, c.name, ": start"_a);
    check_ints_equal_named(offset_in(Fixture_input_stream, word.end), c.end, c.name, ": end"_a);
    check_ints_equal_named(Fixture_input_stream->read, c.read, c.name, "/updates-stream-read-correctly"_a);
  }
}

}  // namespace kova
