// Buffered files over a target. A flush hands every pending byte over before
// the buffer is reused: _write_stream retries a short write for the rest, so
// no byte is lost or written twice.
#include "core/buffered.h"
#include "core/diagnostics.h"

#include "core/fixtures.h"

namespace kova {

namespace {
constinit buffered_fd_of<Standard_buffer_capacity> Stdin_storage{{target(0), {0, 0, Standard_buffer_capacity}}, {}};
constinit buffered_fd_of<Standard_buffer_capacity> Stdout_storage{{target(1), {0, 0, Standard_buffer_capacity}}, {}};
constinit buffered_fd_of<Standard_buffer_capacity> Stderr_storage{{target(2), {0, 0, Standard_buffer_capacity}}, {}};
}  // namespace

constinit buffered_fd* const Stdin = &Stdin_storage.b;
constinit buffered_fd* const Stdout = &Stdout_storage.b;
constinit buffered_fd* const Stderr = &Stderr_storage.b;

int32_t refill_and_read_byte(buffered_fd* in) {
  stream* b = &in->buffer;
  if (in_place_p(in)) return Eof;
  empty_buffer(b);
  if (read(in->t, b) == 0) return Eof;
  b->read = 1;
  return b->data()[0];
}

int32_t read_byte(stream* s) {
  if (s->read >= s->write) fatal("read-byte: empty stream\n"_a);
  return s->data()[s->read++];
}

// A full buffer is flushed only when the next byte arrives.
void flush_and_write_byte(buffered_fd* out, int32_t value) {
  stream* b = &out->buffer;
  if (in_place_p(out)) report(problem::output_overflow, "stream overflow\n"_a);
  flush(out);
  empty_buffer(b);
  b->data()[b->write++] = static_cast<uint8_t>(value);
}

void write_bytes_buffered_in_runs(buffered_fd* out, const uint8_t* bytes, int32_t n) {
  stream* b = &out->buffer;
  while (n > 0) {
    if (b->write >= b->size) {
      if (in_place_p(out)) report(problem::output_overflow, "stream overflow\n"_a);
      flush(out);
      empty_buffer(b);
    }
    int32_t room = b->size - b->write;
    int32_t run = n < room ? n : room;
    memcpy(b->data() + b->write, bytes, static_cast<size_t>(run));
    b->write += run;
    bytes += run;
    n -= run;
  }
}

void flush(buffered_fd* out) {
  if (!in_place_p(out)) write_stream(out->t, &out->buffer);
}

void read_line_buffered(buffered_fd* in, stream* destination) {
  stream* b = &in->buffer;
  for (;;) {
    if (destination->write >= destination->size) report(problem::line_too_long, "read-line-buffered: line too long\n"_a);
    if (b->read >= b->write) {
      if (in_place_p(in)) return;
      empty_buffer(b);
      if (read(in->t, b) == 0) return;
    }
    if (move_line_run(b, destination)) return;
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

// --- self-checks ---
// Fixture_buffered_fd has a 6-byte buffer over Fixture_stream, so the checks
// see every refill and flush in the target stream.

namespace {
// Fixture_buffered_fd freshly wiped, with input waiting in its target.
void prepare_input(const array* input) {
  fill_stream(Fixture_stream, input);
  wipe_buffered(Fixture_buffered_fd);
}

// Fixture_buffered_fd freshly wiped, over an empty target.
void prepare_output() {
  wipe_stream(Fixture_stream);
  wipe_buffered(Fixture_buffered_fd);
}
}  // namespace

KOVA_CHECK(test_read_byte_buffered_single) {
  prepare_input("Ab"_a);
  check_ints_equal(read_byte_buffered(Fixture_buffered_fd), 0x41, "F - test-read-byte-buffered-single"_a);
}

KOVA_CHECK(test_read_byte_buffered_multiple) {
  prepare_input("Ab"_a);
  read_byte_buffered(Fixture_buffered_fd);
  check_ints_equal(read_byte_buffered(Fixture_buffered_fd), 0x62, "F - test-read-byte-buffered-multiple"_a);
}

// Eof leaves the buffer empty, so input that arrives later is still read.
KOVA_CHECK(test_read_byte_buffered_end_of_file) {
  prepare_input(""_a);
  check_ints_equal(read_byte_buffered(Fixture_buffered_fd), Eof, "F - test-read-byte-buffered-end-of-file"_a);
  write(Fixture_stream, "A"_a);
  check_ints_equal(read_byte_buffered(Fixture_buffered_fd), 0x41,
                   "F - test-read-byte-buffered-end-of-file/later-input"_a);
}

KOVA_CHECK(test_read_byte_buffered_refills_buffer) {
  prepare_input("Abcdefgh"_a);
  Fixture_buffered_fd->buffer.read = 6;
  check_ints_equal(read_byte_buffered(Fixture_buffered_fd), 0x41, "F - test-read-byte-buffered-refills-buffer"_a);
  prepare_input("Abcdefgh"_a);
  for (int32_t i = 0; i < 6; i++) read_byte_buffered(Fixture_buffered_fd);
  check_ints_equal(read_byte_buffered(Fixture_buffered_fd), 0x67,
                   "F - test-read-byte-buffered-refills-buffer/seventh-byte"_a);
}

KOVA_CHECK(test_write_byte_buffered_single) {
  prepare_output();
  write_byte_buffered(Fixture_buffered_fd, 0x41);
  flush(Fixture_buffered_fd);
  check_stream_data_equal(Fixture_stream, "A"_a, "F - test-write-byte-buffered-single"_a);
}

KOVA_CHECK(test_write_byte_buffered_multiple_flushes) {
  prepare_output();
  write_buffered(Fixture_buffered_fd, "abcdef"_a);
  check_stream_data_equal(Fixture_stream, ""_a, "F - test-write-byte-buffered-multiple-flushes/full-buffer-waits"_a);
  write_byte_buffered(Fixture_buffered_fd, 0x67);
  check_stream_data_equal(Fixture_stream, "abcdef"_a, "F - test-write-byte-buffered-multiple-flushes/first-flush"_a);
  flush(Fixture_buffered_fd);
  check_stream_data_equal(Fixture_stream, "abcdefg"_a, "F - test-write-byte-buffered-multiple-flushes"_a);
}

KOVA_CHECK(test_write_buffered_single) {
  prepare_output();
  write_buffered(Fixture_buffered_fd, "Abc"_a);
  flush(Fixture_buffered_fd);
  check_stream_data_equal(Fixture_stream, "Abc"_a, "F - test-write-buffered-single"_a);
}

KOVA_CHECK(test_write_buffered_with_intermediate_flush) {
  prepare_output();
  write_buffered(Fixture_buffered_fd, "Abcdefg"_a);
  check_stream_data_equal(Fixture_stream, "Abcdef"_a, "F - test-write-buffered-with-intermediate-flush"_a);
  stream* pending = &Fixture_buffered_fd->buffer;
  check_ints_equal(pending->write - pending->read, 1, "F - test-write-buffered-with-intermediate-flush: pending"_a);
}

// Into the 8-byte target stream: a line whose newline lands in its last byte
// still fits, though it needs a refill of the 6-byte buffer on the way.
KOVA_CHECK(test_read_line_buffered) {
  static constexpr line_copy_case cases[] = {
      {"ab\ncd"_a, "ab\n"_a, "F - test-read-line-buffered"_a},
      {"cd"_a, "cd"_a, "F - test-read-line-buffered-reads-final-line-until-Eof"_a},
      {"abcdefg\nh"_a, "abcdefg\n"_a, "F - test-read-line-buffered/across-refill"_a},
  };
  check_copies_to_target(cases, [] { read_line_buffered(Fixture_buffered_fd, Fixture_target_stream); });
}

}  // namespace kova

namespace kova {

// In place, a whole text is read where it lies and the end stays the end
// (no refill empties it); written, bytes land in the stream itself and a
// flush leaves them there, once.
KOVA_CHECK(test_in_place_buffered) {
  struct {
    uint32_t spare;
    stream_of<16> text;
  } storage{};
  stream* s = &storage.text.s;
  write(s, "ab\ncd\n"_a);
  buffered_fd* b = in_place_over(s);
  stream_of<16> line;
  read_line_buffered(b, &line.s);
  check_stream_data_equal(&line.s, "ab\n"_a, "F - test-in-place-buffered/line"_a);
  read_line_buffered(b, &line.s);
  read_line_buffered(b, &line.s);
  check_stream_data_equal(&line.s, "ab\ncd\n"_a, "F - test-in-place-buffered/end"_a);
  check_ints_equal(read_byte_buffered(b), Eof, "F - test-in-place-buffered/eof"_a);
  check_ints_equal(s->write, 6, "F - test-in-place-buffered/text-kept"_a);
  write_bytes_buffered(b, reinterpret_cast<const uint8_t*>("ef\n"), 3);
  flush(b);
  flush(b);
  check_stream_data_equal(s, "ab\ncd\nef\n"_a, "F - test-in-place-buffered/written"_a);
}

}  // namespace kova
