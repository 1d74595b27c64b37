// Strings and slices: a slice names bytes inside another buffer (usually a
// line in a stream) without owning them, so words are examined in place and
// copied to the Heap only when they must outlive the line.
#pragma once
#include "core/allocation.h"
#include "core/buffered.h"

namespace kova {

// Start, then end (exclusive). The null slice is two zeros; a slice whose
// start is not below its end is empty.
struct slice {
  const uint8_t* start;
  const uint8_t* end;
};
static_assert(sizeof(slice) == 8);

// The slice over all of a's bytes.
slice slice_of_array(const array* a);
// Whether two arrays hold the same bytes; neither may be null.
int32_t same_string_p(const array* a, const array* b);
void check_same_string(const array* a, const array* b, const array* message);
// Whether the slice holds no byte (inline: scanners ask it of every word).
inline int32_t slice_empty(const slice* s) { return s->start >= s->end ? 1 : 0; }
// Whether the slice's bytes equal a; a null a matches only an empty slice.
// Inline: every stage asks it of word after word, and the lengths differ
// for most.
inline int32_t slice_equal(const slice* s, const array* a) {
  uint32_t n = s->start < s->end ? static_cast<uint32_t>(s->end - s->start) : 0;
  if (a == nullptr) return n == 0 ? 1 : 0;
  if (a->count != n) return 0;
  const uint8_t* b = a->data();
  for (uint32_t i = 0; i < n; i++) {
    if (s->start[i] != b[i]) return 0;
  }
  return 1;
}
int32_t slice_starts_with(const slice* s, const array* prefix);
// Whether two slices hold the same bytes.
inline bool slices_equal_p(const slice* a, const slice* b) {
  int32_t n = static_cast<int32_t>(a->end - a->start);
  if (n != static_cast<int32_t>(b->end - b->start)) return false;
  for (int32_t i = 0; i < n; i++) {
    if (a->start[i] != b->start[i]) return false;
  }
  return true;
}
// A hash of the slice's bytes (FNV-1a), for the driver's name tables.
inline uint32_t slice_hash(const slice* s) {
  uint32_t h = 2166136261u;
  for (const uint8_t* p = s->start; p < s->end; p++) h = (h ^ *p) * 16777619u;
  return h;
}
// Appends the slice's bytes; no room: "write-slice: out of space" (fatal).
void write_slice(stream* out, const slice* s);
// Buffers the slice's bytes, flushing whenever the buffer fills.
inline void write_slice_buffered(buffered_fd* out, const slice* s) {
  write_bytes_buffered(out, s->start, s->start < s->end ? static_cast<int32_t>(s->end - s->start) : 0);
}
// The next line of in, newline included, when it lies whole in in's buffer
// within capacity bytes: taken where it lies, the buffer's read index moved
// past it, with no copy. False, taking nothing, otherwise (the line reader
// that copies is then the one to call). Inline: the line loops of assort and
// pack call it for every line.
inline bool take_buffered_line(buffered_fd* in, int32_t capacity, slice* line) {
  stream* b = &in->buffer;
  int32_t waiting = b->write - b->read;
  if (waiting <= 0) return false;
  const uint8_t* from = b->data() + b->read;
  const uint8_t* newline = find_newline(from, from + (waiting < capacity ? waiting : capacity));
  if (newline == nullptr) return false;
  b->read += static_cast<int32_t>(newline - from) + 1;
  *line = slice{from, newline + 1};
  return true;
}
// Writes the stream's whole content (bytes 0 up to write); changes nothing.
void write_stream_data(buffered_fd* out, stream* s);
// Copies the slice's bytes into a new array on d; its handle goes to out.
void slice_to_string(allocation_descriptor* d, const slice* s, handle* out);

}  // namespace kova
