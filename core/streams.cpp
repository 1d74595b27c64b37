// Streams: appending, copying between streams and descriptors, comparing,
// and reading lines. Every copy tests for room before each byte, so a copy
// that exactly fills its stream succeeds and only a byte with no room fails.
#include "core/streams.h"

#include "core/buffered.h"

namespace kova {

void wipe_stream(stream* s) {
  s->write = 0;
  s->read = 0;
  uint8_t* d = s->data();
  for (int32_t i = 0; i < s->size; i++) d[i] = 0;
}

void rewind_reading(stream* s) { s->read = 0; }

void append_bytes(stream* s, const uint8_t* bytes, int32_t n) {
  uint8_t* d = s->data();
  for (int32_t i = 0; i < n; i++) {
    if (s->write >= s->size) fatal("stream overflow\n"_a);
    d[s->write++] = bytes[i];
  }
}

void write(target t, const array* a) {
  if (a == nullptr) return;
  if (t.is_stream()) {
    append_bytes(t.s, a->data(), static_cast<int32_t>(a->count));
  } else {
    write_array_to_fd(t.fd, a);
  }
}

void append_byte(stream* s, int32_t value) {
  if (s->write >= s->size) fatal("append-byte: out of space\n"_a);
  s->data()[s->write++] = static_cast<uint8_t>(value);
}

void write_stream(target t, stream* source) {
  if (!t.is_stream()) {
    _write_stream(t.fd, source);
    return;
  }
  int32_t n = source->write - source->read;
  if (n <= 0) return;
  append_bytes(t.s, source->data() + source->read, n);
  source->read += n;
}

int32_t read(target t, stream* destination) {
  int32_t room = destination->size - destination->write;
  uint8_t* free_start = destination->data() + destination->write;
  if (!t.is_stream()) {
    int32_t got;
    do {
      got = read_fd(t.fd, free_start, room);
    } while (got == Eintr);
    if (got < 0) fatal("read: failed to read from file\n"_a);
    destination->write += got;
    return got;
  }
  stream* source = t.s;
  int32_t n = source->write - source->read;
  if (n > room) n = room;
  if (n <= 0) return 0;
  const uint8_t* from = source->data() + source->read;
  for (int32_t i = 0; i < n; i++) free_start[i] = from[i];
  source->read += n;
  destination->write += n;
  return n;
}

int32_t stream_data_equal(stream* s, const array* a) {
  if (static_cast<uint32_t>(s->write) != a->count) return 0;
  const uint8_t* d = s->data();
  const uint8_t* b = a->data();
  for (uint32_t i = 0; i < a->count; i++) {
    if (d[i] != b[i]) return 0;
  }
  return 1;
}

void check_stream_data_equal(stream* s, const array* a, const array* message) {
  check_ints_equal(stream_data_equal(s, a), 1, message);
}

int32_t next_stream_line_equal(stream* s, const array* a) {
  int32_t i = s->read;
  uint32_t j = 0;
  const uint8_t* d = s->data();
  const uint8_t* b = a->data();
  while (i < s->write && d[i] != '\n') {
    if (j >= a->count) return 0;
    if (d[i] != b[j]) return 0;
    i++;
    j++;
  }
  // Past the newline, or one past the end when the line ended there.
  i++;
  if (j < a->count) return 0;
  s->read = i;
  return 1;
}

void check_next_stream_line_equal(stream* s, const array* a, const array* message) {
  check_ints_equal(next_stream_line_equal(s, a), 1, message);
}

void read_line(stream* source, stream* destination) {
  for (;;) {
    // The room test comes first, so a line needs one byte of room per byte.
    if (destination->write >= destination->size) fatal("read-line: line too long\n"_a);
    if (source->read >= source->write) return;
    uint8_t c = source->data()[source->read++];
    destination->data()[destination->write++] = c;
    if (c == '\n') return;
  }
}

void slurp(buffered_fd* in, stream* destination) {
  stream* buffer = &in->buffer;
  for (;;) {
    if (destination->write >= destination->size) fatal("slurp: destination too small\n"_a);
    if (buffer->read >= buffer->write) {
      wipe_stream(buffer);
      if (read(in->t, buffer) == 0) return;
    }
    destination->data()[destination->write++] = buffer->data()[buffer->read++];
  }
}

}  // namespace kova
