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

namespace {
// Where the last nth_line found its line: callers walk a text's lines
// mostly forwards (the index, line by line of pack's text, whose segments
// each keep their lines' order), so the next search starts there.
struct line_cursor {
  const uint8_t* text;
  int32_t size;
  int32_t n;
  const uint8_t* start;
};
constinit line_cursor Last_line{nullptr, 0, 0, nullptr};
}  // namespace

void forget_line_places() { Last_line = line_cursor{nullptr, 0, 0, nullptr}; }

bool nth_line(const stream* text, int32_t n, slice* line) {
  const uint8_t* p = text->data();
  const uint8_t* end = p + text->write;
  int32_t at = 1;
  if (Last_line.text == p && Last_line.size == text->write && Last_line.n <= n) {
    at = Last_line.n;
    p = Last_line.start;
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
  Last_line = line_cursor{text->data(), text->write, n, p};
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

// The counts a word at a time agree with a byte at a time, at every length
// (the tail after the last whole word) and past the 255 words a lane holds;
// a NUL anywhere is found, a 0x01 byte counted as itself.
KOVA_CHECK(test_byte_counts) {
  static constinit uint8_t text[1200] = {};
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
