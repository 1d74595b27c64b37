// Buffered files over a target. A flush hands every pending byte over before
// the buffer is reused: _write_stream retries a short write for the rest, so
// no byte is lost or written twice.
#include "core/buffered.h"

namespace kova {

namespace {
constinit buffered_fd_of<Standard_buffer_capacity> Stdin_storage{{target(0), {0, 0, Standard_buffer_capacity}}, {}};
constinit buffered_fd_of<Standard_buffer_capacity> Stdout_storage{{target(1), {0, 0, Standard_buffer_capacity}}, {}};
constinit buffered_fd_of<Standard_buffer_capacity> Stderr_storage{{target(2), {0, 0, Standard_buffer_capacity}}, {}};
}  // namespace

constinit buffered_fd* const Stdin = &Stdin_storage.b;
constinit buffered_fd* const Stdout = &Stdout_storage.b;
constinit buffered_fd* const Stderr = &Stderr_storage.b;

int32_t read_byte_buffered(buffered_fd* in) {
  stream* b = &in->buffer;
  if (b->read < b->write) return b->data()[b->read++];
  wipe_stream(b);
  if (read(in->t, b) == 0) return Eof;
  b->read = 1;
  return b->data()[0];
}

int32_t read_byte(stream* s) {
  if (s->read >= s->write) fatal("read-byte: empty stream\n"_a);
  return s->data()[s->read++];
}

void write_byte_buffered(buffered_fd* out, int32_t value) {
  stream* b = &out->buffer;
  // A full buffer is flushed only when the next byte arrives.
  if (b->write >= b->size) {
    flush(out);
    wipe_stream(b);
  }
  b->data()[b->write++] = static_cast<uint8_t>(value);
}

void write_buffered(buffered_fd* out, const array* a) {
  const uint8_t* d = a->data();
  for (uint32_t i = 0; i < a->count; i++) write_byte_buffered(out, d[i]);
}

void flush(buffered_fd* out) { write_stream(out->t, &out->buffer); }

void read_line_buffered(buffered_fd* in, stream* destination) {
  stream* b = &in->buffer;
  for (;;) {
    if (destination->write >= destination->size) fatal("read-line-buffered: line too long\n"_a);
    if (b->read >= b->write) {
      wipe_stream(b);
      if (read(in->t, b) == 0) return;
    }
    uint8_t c = b->data()[b->read++];
    destination->data()[destination->write++] = c;
    if (c == '\n') return;
  }
}

void _write_stream(int32_t fd, stream* s) {
  while (s->read < s->write) {
    int32_t written = write_fd(fd, s->data() + s->read, s->write - s->read);
    if (written == Eintr) continue;
    if (written < 0) fatal("_write-stream: failed to write to file\n"_a);
    s->read += written;
  }
}

}  // namespace kova
