// Buffered files: a stream in front of a target, so input is taken and
// output given a byte at a time without a system call per byte. Because the
// target may be a stream, the self-checks run the same code on memory.
#pragma once
#include "core/streams.h"

namespace kova {

// A target followed by the stream that buffers it (for reading or writing).
struct buffered_fd {
  target t;
  stream buffer;
};
static_assert(sizeof(buffered_fd) == 16);

template <int32_t N> struct buffered_fd_of {
  buffered_fd b;
  uint8_t bytes[N]{};
};

constexpr int32_t Eof = -1;  // what read_byte_buffered returns at the end

// A buffered-fd in place: its target is its own buffer, a stream laid just
// after the target word. Read, all of the stream is waiting in the buffer
// and nothing is refilled; written, the bytes land in the stream itself, a
// flush moves nothing, and a full one is a "stream overflow" as a full
// stream target is. The driver lays its stages' texts out so, and its
// stages read and write them with no copy.
inline bool in_place_p(const buffered_fd* b) { return b->t.is_stream() && b->t.s == &b->buffer; }
// The buffered-fd in place over s, which must have a spare word before it.
inline buffered_fd* in_place_over(stream* s) {
  auto* b = reinterpret_cast<buffered_fd*>(reinterpret_cast<uint8_t*>(s) - sizeof(target));
  b->t = target(s);
  return b;
}

constexpr int32_t Standard_buffer_capacity = 8;  // Stdin, Stdout, Stderr
extern buffered_fd* const Stdin;
extern buffered_fd* const Stdout;
extern buffered_fd* const Stderr;

// read_byte_buffered's path when the buffer is empty: refill it from the
// target, then the first byte, or Eof.
int32_t refill_and_read_byte(buffered_fd* in);
// The next input byte (0 to 255), or Eof. Inline: a byte waiting in the
// buffer, the common case, costs no call.
inline int32_t read_byte_buffered(buffered_fd* in) {
  stream* b = &in->buffer;
  if (b->read < b->write) return b->data()[b->read++];
  return refill_and_read_byte(in);
}
// The next unread byte of a plain stream; an exhausted stream is fatal
// ("read-byte: empty stream\n").
int32_t read_byte(stream* s);
// write_byte_buffered's path when the buffer is full: flush, then buffer.
void flush_and_write_byte(buffered_fd* out, int32_t value);
// Buffers the low byte of value, flushing first when the buffer is full.
inline void write_byte_buffered(buffered_fd* out, int32_t value) {
  stream* b = &out->buffer;
  if (b->write < b->size) {
    b->data()[b->write++] = static_cast<uint8_t>(value);
    return;
  }
  flush_and_write_byte(out, value);
}
// write_bytes_buffered's path when the bytes do not all fit: a run at a
// time, flushing the full buffer before the next run.
void write_bytes_buffered_in_runs(buffered_fd* out, const uint8_t* bytes, int32_t n);
// write_byte_buffered for each of n bytes, in order: the same flushes at the
// same points, a run at a time. Inline: bytes that fit the buffer, the common
// case, cost no call (and a short word no call to memcpy).
inline void write_bytes_buffered(buffered_fd* out, const uint8_t* bytes, int32_t n) {
  stream* b = &out->buffer;
  // Unsigned, so that a negative n takes the careful path, which writes nothing.
  if (static_cast<uint32_t>(n) > static_cast<uint32_t>(b->size - b->write)) {
    write_bytes_buffered_in_runs(out, bytes, n);
    return;
  }
  uint8_t* to = b->data() + b->write;
  b->write += n;
  if (n > 16) {
    memcpy(to, bytes, static_cast<size_t>(n));
    return;
  }
  int32_t i = 0;
  for (; n - i >= 4; i += 4) store_word(to + i, load_word(bytes + i));
  for (; i < n; i++) to[i] = bytes[i];
}
// write_byte_buffered for every byte of a, in order.
inline void write_buffered(buffered_fd* out, const array* a) {
  write_bytes_buffered(out, a->data(), static_cast<int32_t>(a->count));
}
// Hands the pending bytes to the target; the buffer is not wiped.
void flush(buffered_fd* out);
// Copies the next input line, newline included, to destination's end; a full
// destination at the start of a pass: "read-line-buffered: line too long\n".
void read_line_buffered(buffered_fd* in, stream* destination);
// Writes all unread bytes of s to fd and advances its read index; a failed
// write: "_write-stream: failed to write to file\n".
void _write_stream(int32_t fd, stream* s);

}  // namespace kova
