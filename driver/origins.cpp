// Lines and their places: the joined sources, a line's number from a
// position, and the source file that holds a joined line.
#include "driver/origins.h"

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

// The top bits of zeros added up: the product sums them in its highest byte.
inline int32_t top_bits(uint32_t zeros) { return static_cast<int32_t>(((zeros >> 7) * 0x01010101u) >> 24); }

}  // namespace

int32_t byte_count(const uint8_t* p, const uint8_t* end, uint8_t c) { return bytes_count(p, end, c, c); }

int32_t newlines_in_text(const uint8_t* p, const uint8_t* end) {
  int32_t count = 0;
  uint32_t nuls = 0;
  for (; end - p >= 4; p += 4) {
    uint32_t w = load_word(p);
    count += top_bits(zero_bytes_of(w ^ 0x0a0a0a0au));
    nuls |= zero_bytes_of(w);
  }
  for (; p < end; p++) {
    count += *p == '\n' ? 1 : 0;
    nuls |= *p == 0 ? 1 : 0;
  }
  return nuls != 0 ? -1 : count;
}

int32_t bytes_count(const uint8_t* p, const uint8_t* end, uint8_t a, uint8_t b) {
  int32_t count = 0;
  uint32_t pattern_a = 0x01010101u * a;
  uint32_t pattern_b = 0x01010101u * b;
  // A word at a time: a byte of w ^ pattern is zero exactly where the word
  // holds the pattern's byte (a byte is counted once where a is b).
  for (; end - p >= 4; p += 4) {
    uint32_t w = load_word(p);
    uint32_t zeros = zero_bytes_of(w ^ pattern_a);
    if (a != b) zeros |= zero_bytes_of(w ^ pattern_b);
    count += top_bits(zeros);
  }
  for (; p < end; p++) count += *p == a || *p == b ? 1 : 0;
  return count;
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

}  // namespace kova
