// Lines and their places: the joined sources, a line's number from a
// position, and the source file that holds a joined line.
#include "driver/origins.h"

#include "core/byte_scan.h"
#include "core/fixtures.h"
#include "core/number_text.h"

namespace kova {

int32_t line_at(const stream* text, int32_t position) {
  if (position <= 0) return 0;
  if (position > text->write) position = text->write;
  int32_t line = 1;
  const uint8_t* d = text->data();
  for (int32_t i = 0; i < position - 1; i++) line += d[i] == '\n' ? 1 : 0;
  return line;
}

int32_t newlines_in_text(const uint8_t* p, const uint8_t* end) {
  bool nul = false;
  int32_t count = count_bytes(p, end, '\n', '\n', &nul);
  return nul ? -1 : count;
}

int32_t line_count(const stream* text) {
  const uint8_t* p = const_cast<stream*>(text)->data();
  int32_t lines = count_bytes(p, p + text->write, '\n', '\n', nullptr);
  if (text->write > 0 && p[text->write - 1] != '\n') lines++;
  return lines;
}

bool nth_line(const stream* text, int32_t n, slice* line, line_cursor* cursor) {
  const uint8_t* p = text->data();
  const uint8_t* end = p + text->write;
  int32_t at = 1;
  if (cursor->text == p && cursor->size == text->write && cursor->n <= n) {
    at = cursor->n;
    p = cursor->start;
  }
  while (at < n && p < end) {
    const uint8_t* newline = find_newline(p, end);
    if (newline == nullptr) {
      p = end;
      break;
    }
    p = newline + 1;
    at++;
  }
  if (n < 1 || p >= end) return false;
  *cursor = line_cursor{text->data(), text->write, n, p};
  const uint8_t* stop = find_newline(p, end);
  if (stop == nullptr) stop = end;
  line->start = const_cast<uint8_t*>(p);
  line->end = const_cast<uint8_t*>(stop);
  return true;
}

bool nth_line_after(const stream* text, int32_t* n, slice* line) {
  const uint8_t* begin = text->data();
  const uint8_t* end = begin + text->write;
  const uint8_t* p = *n == 0 ? begin : line->end + 1;
  if (p >= end) return false;
  const uint8_t* stop = find_newline(p, end);
  if (stop == nullptr) stop = end;
  line->start = const_cast<uint8_t*>(p);
  line->end = const_cast<uint8_t*>(stop);
  ++*n;
  return true;
}

const source_file* locate(const source_file* files, int32_t file_count, int32_t n, int32_t* line_in_file) {
  const source_file* found = nullptr;
  for (int32_t i = 0; i < file_count; i++) {
    if (files[i].first_line <= n) found = &files[i];
  }
  if (found != nullptr) *line_in_file = n - found->first_line + 1;
  return found;
}

// --- self-checks ---

// A cursor speeds a search but never changes its line: one at a later
// line, one of another text or of this one at another size (its start
// bogus), and a fresh one all give line n, and leave the cursor there.
KOVA_CHECK(test_nth_line_cursor) {
  stream_of<16> text;
  append_bytes(&text.s, reinterpret_cast<const uint8_t*>("a\nbb\n\nccc"), 9);
  stream_of<16> other;
  append_bytes(&other.s, reinterpret_cast<const uint8_t*>("a\nbb\n\nccc"), 9);
  const uint8_t* t = text.s.data();
  struct cursor_case {
    line_cursor cursor;
    int32_t n;
    int32_t start;  // line n's bytes in text, or -1 for none
    int32_t end;
    const array* name;
  };
  const cursor_case cases[] = {
      {{}, 2, 2, 4, "test-nth-line-fresh"_a},
      {{t, 9, 2, t + 2}, 4, 6, 9, "test-nth-line-forwards"_a},
      {{t, 9, 4, t + 6}, 2, 2, 4, "test-nth-line-backwards"_a},
      {{t, 9, 3, t + 5}, 3, 5, 5, "test-nth-line-empty"_a},
      {{other.s.data(), 9, 3, t + 1}, 3, 5, 5, "test-nth-line-another-text"_a},
      {{t, 8, 3, t + 1}, 3, 5, 5, "test-nth-line-another-size"_a},
      {{t, 9, 2, t + 2}, 5, -1, -1, "test-nth-line-past-the-end"_a},
      {{}, 0, -1, -1, "test-nth-line-zero"_a},
  };
  for (const cursor_case& c : cases) {
    line_cursor cursor = c.cursor;
    slice line{nullptr, nullptr};
    bool found = nth_line(&text.s, c.n, &line, &cursor);
    int32_t start = found ? static_cast<int32_t>(line.start - t) : -1;
    int32_t end = found ? static_cast<int32_t>(line.end - t) : -1;
    bool left = !found || (cursor.text == t && cursor.n == c.n && cursor.start == line.start);
    check_ints_equal_named(left ? start * 100 + end : -2, c.start * 100 + c.end, c.name, ""_a);
  }
}

// The counts a word at a time agree with a byte at a time, at every length
// (the tail after the last whole word) and past the 255 words a lane holds;
// a NUL anywhere is found, a 0x01 byte counted as itself.
KOVA_CHECK(test_byte_counts) {
  uint8_t text[1200];
  for (int32_t i = 0; i < 1200; i++) text[i] = static_cast<uint8_t>(i % 7 == 0 ? '\n' : i % 11 == 0 ? 1 : 'a' + i % 5);
  const int32_t lengths[] = {0, 1, 3, 4, 5, 7, 1019, 1020, 1021, 1200};
  for (int32_t n : lengths) {
    int32_t newlines = 0, ones = 0, either = 0;
    for (int32_t i = 0; i < n; i++) {
      newlines += text[i] == '\n';
      ones += text[i] == 1;
      either += text[i] == 'a' || text[i] == 'c';
    }
    check_ints_equal(count_bytes(text, text + n, '\n', '\n', nullptr), newlines, "F - test-byte-counts/newlines"_a);
    check_ints_equal(count_bytes(text, text + n, 1, 1, nullptr), ones, "F - test-byte-counts/ones"_a);
    check_ints_equal(count_bytes(text, text + n, 'a', 'c', nullptr), either, "F - test-byte-counts/either"_a);
    check_ints_equal(newlines_in_text(text, text + n), newlines, "F - test-byte-counts/text"_a);
  }
  const int32_t nul_places[] = {0, 3, 4, 1018, 1199};
  for (int32_t at : nul_places) {
    uint8_t kept = text[at];
    text[at] = 0;
    check_ints_equal(newlines_in_text(text, text + 1200), -1, "F - test-byte-counts/nul"_a);
    text[at] = kept;
  }
}

}  // namespace kova
