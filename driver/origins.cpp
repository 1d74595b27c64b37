// Lines and their places: the joined sources, a line's number from a
// position, and the source file that holds a joined line.
#include "driver/origins.h"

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

namespace {

// The top bit of each byte of w that is zero, and no other bit.
inline uint32_t zero_bytes_of(uint32_t w) { return ~(((w & 0x7f7f7f7fu) + 0x7f7f7f7fu) | w) & 0x80808080u; }

// The four byte lanes of lanes added up.
inline int32_t lane_sum(uint32_t lanes) {
  uint32_t pairs = (lanes & 0x00ff00ffu) + ((lanes >> 8) & 0x00ff00ffu);
  return static_cast<int32_t>((pairs & 0xffffu) + (pairs >> 16));
}

// Counts a word at a time the bytes that match(w) marks: it gives the top
// bit of each such byte of the word w. The marks are added up in four byte
// lanes, emptied before one can pass 255; a NUL byte anywhere is noted in
// *nul when it is not null.
template <typename Match> int32_t count_marked(const uint8_t* p, const uint8_t* end, Match match, bool* nul) {
  int32_t count = 0;
  uint32_t nuls = 0;
  while (end - p >= 4) {
    uint32_t lanes = 0;
    const uint8_t* stop = end - p >= 4 * 255 ? p + 4 * 255 : p + ((end - p) & ~3);
    for (; p < stop; p += 4) {
      uint32_t w = load_word(p);
      lanes += match(w) >> 7;
      if (nul != nullptr) nuls |= (w - 0x01010101u) & ~w;
    }
    count += lane_sum(lanes);
  }
  for (; p < end; p++) {
    uint32_t w = 0x01010101u * *p;  // the byte in every lane: its own lane's mark is the one
    count += static_cast<int32_t>((match(w) & 0x80u) >> 7);
    if (nul != nullptr && *p == 0) nuls |= 0x80u;
  }
  if (nul != nullptr) *nul = (nuls & 0x80808080u) != 0;
  return count;
}

}  // namespace

int32_t byte_count(const uint8_t* p, const uint8_t* end, uint8_t c) {
  uint32_t pattern = 0x01010101u * c;
  return count_marked(p, end, [&](uint32_t w) { return zero_bytes_of(w ^ pattern); }, nullptr);
}

int32_t newlines_in_text(const uint8_t* p, const uint8_t* end) {
  bool nul = false;
  int32_t count = count_marked(p, end, [](uint32_t w) { return zero_bytes_of(w ^ 0x0a0a0a0au); }, &nul);
  return nul ? -1 : count;
}

int32_t bytes_count(const uint8_t* p, const uint8_t* end, uint8_t a, uint8_t b) {
  uint32_t pattern_a = 0x01010101u * a;
  uint32_t pattern_b = 0x01010101u * b;
  return count_marked(p, end, [&](uint32_t w) { return zero_bytes_of(w ^ pattern_a) | zero_bytes_of(w ^ pattern_b); },
                      nullptr);
}

int32_t line_count(const stream* text) {
  const uint8_t* p = const_cast<stream*>(text)->data();
  int32_t lines = byte_count(p, p + text->write, '\n');
  if (text->write > 0 && p[text->write - 1] != '\n') lines++;
  return lines;
}

bool nth_line(const stream* text, int32_t n, slice* line) {
  const uint8_t* p = text->data();
  const uint8_t* end = p + text->write;
  for (int32_t at = 1; at < n && p < end; p++) {
    if (*p == '\n') at++;
  }
  if (n < 1 || p >= end) return false;
  const uint8_t* stop = p;
  while (stop < end && *stop != '\n') stop++;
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
    check_ints_equal(byte_count(text, text + n, '\n'), newlines, "F - test-byte-counts/newlines"_a);
    check_ints_equal(byte_count(text, text + n, 1), ones, "F - test-byte-counts/ones"_a);
    check_ints_equal(bytes_count(text, text + n, 'a', 'c'), either, "F - test-byte-counts/either"_a);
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
