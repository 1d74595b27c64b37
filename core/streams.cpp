// Streams: appending, copying between streams and descriptors, comparing,
// and reading lines. Every copy tests for room before each byte, so a copy
// that exactly fills its stream succeeds and only a byte with no room fails.
#include "core/streams.h"
#include "core/diagnostics.h"

#include "core/buffered.h"
#include "core/byte_scan.h"
#include "core/fixtures.h"

namespace kova {

void wipe_stream(stream* s) {
  s->write = 0;
  s->read = 0;
  if (s->size > 0) memset(s->data(), 0, static_cast<size_t>(s->size));
}

void empty_buffer(stream* s) {
  if (Program_wipes_buffers) {
    wipe_stream(s);
    return;
  }
  s->write = 0;
  s->read = 0;
}

void rewind_reading(stream* s) { s->read = 0; }

void append_bytes_checked(stream* s, const uint8_t* bytes, int32_t n) {
  if (n <= 0) return;
  // What fits goes in first, as a byte at a time would have gone.
  int32_t room = s->size - s->write;
  int32_t fits = n < room ? n : room;
  if (fits > 0) memcpy(s->data() + s->write, bytes, static_cast<size_t>(fits));
  s->write += fits > 0 ? fits : 0;
  if (fits < n) report(problem::output_overflow, "stream overflow\n"_a);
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
  if (s->write >= s->size) report(problem::output_overflow, "append-byte: out of space\n"_a);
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
  memcpy(free_start, source->data() + source->read, static_cast<size_t>(n));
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

namespace {
// Where the first newline of a 4-byte word is, 0 to 3; 4 when it has none.
// A byte equal to 0x0a makes its byte of w ^ 0x0a0a0a0a zero, which the test
// flags; the lowest flagged byte is a true newline (a false alarm only ever
// sits above one).
inline int32_t newline_in_word(uint32_t w) {
  uint32_t x = w ^ 0x0a0a0a0au;
  uint32_t found = (x - 0x01010101u) & ~x & 0x80808080u;
  return found == 0 ? 4 : static_cast<int32_t>(__builtin_ctz(found) >> 3);
}
}  // namespace

bool move_line_run(stream* source, stream* destination) {
  int32_t room = destination->size - destination->write;
  int32_t waiting = source->write - source->read;
  int32_t n = waiting < room ? waiting : room;
  const uint8_t* from = source->data() + source->read;
  uint8_t* to = destination->data() + destination->write;
  // One pass, a word at a time, each word copied before it is searched: the
  // bytes of a word past its newline land in destination's free room, which
  // nobody reads before it is written again.
  int32_t moved = n;
  bool newline = false;
  int32_t i = 0;
  for (; n - i >= 4; i += 4) {
    uint32_t w = load_word(from + i);
    store_word(to + i, w);
    int32_t at = newline_in_word(w);
    if (at < 4) {
      moved = i + at + 1;
      newline = true;
      break;
    }
  }
  if (!newline) {
    for (; i < n; i++) {
      to[i] = from[i];
      if (from[i] == '\n') {
        moved = i + 1;
        newline = true;
        break;
      }
    }
  }
  source->read += moved;
  destination->write += moved;
  return newline;
}

void read_line(stream* source, stream* destination) {
  for (;;) {
    // The room test comes first, so a line needs one byte of room per byte.
    if (destination->write >= destination->size) report(problem::line_too_long, "read-line: line too long\n"_a);
    if (source->read >= source->write) return;
    if (move_line_run(source, destination)) return;
  }
}

void slurp(buffered_fd* in, stream* destination) {
  stream* buffer = &in->buffer;
  for (;;) {
    if (destination->write >= destination->size) report(problem::input_too_large, "slurp: destination too small\n"_a);
    if (buffer->read >= buffer->write) {
      if (in_place_p(in)) return;
      empty_buffer(buffer);
      if (read(in->t, buffer) == 0) return;
    }
    int32_t room = destination->size - destination->write;
    int32_t waiting = buffer->write - buffer->read;
    int32_t n = waiting < room ? waiting : room;
    memcpy(destination->data() + destination->write, buffer->data() + buffer->read, static_cast<size_t>(n));
    destination->write += n;
    buffer->read += n;
  }
}

// --- self-checks ---

KOVA_CHECK(test_write_single) {
  wipe_stream(Fixture_stream);
  write(Fixture_stream, "Ab"_a);
  check_ints_equal(first_data_word(Fixture_stream), 0x6241, "F - test-write-single"_a);
}

KOVA_CHECK(test_write_appends) {
  wipe_stream(Fixture_stream);
  write(Fixture_stream, "C"_a);
  write(Fixture_stream, nullptr);
  write(Fixture_stream, "D"_a);
  check_ints_equal(first_data_word(Fixture_stream), 0x4443, "F - test-write-appends"_a);
}

namespace {
struct equality_case {
  const array* other;
  int32_t expected;
  const array* message;
};
}  // namespace

KOVA_CHECK(test_stream_data_equal) {
  static constexpr equality_case cases[] = {
      {"Abc"_a, 1, "F - test-stream-data-equal"_a},
      {"Abd"_a, 0, "F - test-stream-data-equal-2"_a},
      {"Abcd"_a, 0, "F - test-stream-data-equal-size-check"_a},
      {"Ab"_a, 0, "F - test-stream-data-equal-size-check/shorter"_a},
  };
  for (const equality_case& c : cases) {
    fill_stream(Fixture_stream, "Abc"_a);
    Fixture_stream->read = 2;  // the whole content counts, read or not
    check_ints_equal(stream_data_equal(Fixture_stream, c.other), c.expected, c.message);
  }
}

namespace {
struct line_case {
  const array* line;
  int32_t expected;
  int32_t read_after;
  const array* message;
  const array* read_message;
};
}  // namespace

// A match consumes the line and its newline; a miss moves nothing.
KOVA_CHECK(test_next_stream_line_equal_stops_at_newline) {
  static constexpr line_case cases[] = {
      {"Abc"_a, 1, 4, "F - test-next-stream-line-equal-stops-at-newline"_a,
       "F - test-next-stream-line-equal-stops-at-newline: read index"_a},
      {"def"_a, 0, 0, "F - test-next-stream-line-equal-stops-at-newline-2"_a,
       "F - test-next-stream-line-equal-stops-at-newline-2: read index"_a},
      {"Ab"_a, 0, 0, "F - test-next-stream-line-equal-stops-at-newline-2/shorter"_a,
       "F - test-next-stream-line-equal-stops-at-newline-2/shorter: read index"_a},
      {"Abcd"_a, 0, 0, "F - test-next-stream-line-equal-stops-at-newline-2/longer"_a,
       "F - test-next-stream-line-equal-stops-at-newline-2/longer: read index"_a},
  };
  for (const line_case& c : cases) {
    fill_stream(Fixture_stream, "Abc\ndef"_a);
    check_ints_equal(next_stream_line_equal(Fixture_stream, c.line), c.expected, c.message);
    check_ints_equal(Fixture_stream->read, c.read_after, c.read_message);
  }
}

namespace {
void check_two_lines(const array* text, const array* first_message, const array* second_message) {
  fill_stream(Fixture_stream, text);
  check_ints_equal(next_stream_line_equal(Fixture_stream, "Abc"_a), 1, first_message);
  check_ints_equal(next_stream_line_equal(Fixture_stream, "def"_a), 1, second_message);
}
}  // namespace

KOVA_CHECK(test_next_stream_line_equal_skips_newline) {
  check_two_lines("Abc\ndef\n"_a, "F - test-next-stream-line-equal-skips-newline: first line"_a,
                  "F - test-next-stream-line-equal-skips-newline: second line"_a);
}

// The same name, for a last line that ends with the data instead.
KOVA_CHECK(test_next_stream_line_equal_skips_newline_at_end) {
  check_two_lines("Abc\ndef"_a, "F - test-next-stream-line-equal-skips-newline/no-final-newline: first line"_a,
                  "F - test-next-stream-line-equal-skips-newline/no-final-newline: second line"_a);
}

KOVA_CHECK(test_next_stream_line_equal_always_fails_after_Eof) {
  fill_stream(Fixture_stream, "Abc"_a);
  check_ints_equal(next_stream_line_equal(Fixture_stream, "Abc"_a), 1,
                   "F - test-next-stream-line-equal-always-fails-after-Eof/precondition"_a);
  check_ints_equal(next_stream_line_equal(Fixture_stream, "Abc"_a), 0,
                   "F - test-next-stream-line-equal-always-fails-after-Eof"_a);
  check_ints_equal(next_stream_line_equal(Fixture_stream, "Abc"_a), 0,
                   "F - test-next-stream-line-equal-always-fails-after-Eof/again"_a);
}

// At the end of the data an empty line matches every time, each match
// stepping one further: the one way a read index passes the write index.
KOVA_CHECK(test_next_stream_line_equal_empty_array_at_end) {
  wipe_stream(Fixture_stream);
  check_ints_equal(next_stream_line_equal(Fixture_stream, ""_a), 1, "F - test-next-stream-line-equal-empty-array-at-end"_a);
  check_ints_equal(next_stream_line_equal(Fixture_stream, ""_a), 1,
                   "F - test-next-stream-line-equal-empty-array-at-end/again"_a);
  check_ints_equal(Fixture_stream->read, 2, "F - test-next-stream-line-equal-empty-array-at-end: read index"_a);
}

KOVA_CHECK(test_read_single) {
  fill_stream(Fixture_stream, "Ab"_a);
  wipe_stream(Fixture_target_stream);
  check_ints_equal(read(Fixture_stream, Fixture_target_stream), 2, "F - test-read-single: return value"_a);
  check_stream_data_equal(Fixture_target_stream, "Ab"_a, "F - test-read-single"_a);
}

KOVA_CHECK(test_read_is_stateful) {
  fill_stream(Fixture_stream, "C"_a);
  wipe_stream(Fixture_target_stream);
  read(Fixture_stream, Fixture_target_stream);
  write(Fixture_stream, "D"_a);
  read(Fixture_stream, Fixture_target_stream);
  check_stream_data_equal(Fixture_target_stream, "CD"_a, "F - test-read-is-stateful"_a);
}

KOVA_CHECK(test_read_returns_0_on_end_of_file) {
  fill_stream(Fixture_stream, "Ab"_a);
  wipe_stream(Fixture_target_stream);
  read(Fixture_stream, Fixture_target_stream);
  check_ints_equal(read(Fixture_stream, Fixture_target_stream), 0, "F - test-read-returns-0-on-end-of-file"_a);
}

// What does not fit stays unread, for the next read to take.
KOVA_CHECK(test_read_returns_0_when_destination_is_full) {
  fill_stream(Fixture_stream, "Abcdefghij"_a);
  wipe_stream(Fixture_target_stream);
  check_ints_equal(read(Fixture_stream, Fixture_target_stream), 8,
                   "F - test-read-returns-0-when-destination-is-full/precondition"_a);
  check_ints_equal(read(Fixture_stream, Fixture_target_stream), 0, "F - test-read-returns-0-when-destination-is-full"_a);
  check_ints_equal(Fixture_stream->read, 8, "F - test-read-returns-0-when-destination-is-full: source read index"_a);
}

KOVA_CHECK(test_write_stream_single) {
  fill_stream(Fixture_source_stream, "Ab"_a);
  wipe_stream(Fixture_stream);
  write_stream(Fixture_stream, Fixture_source_stream);
  check_stream_data_equal(Fixture_stream, "Ab"_a, "F - test-write-stream-single"_a);
  check_ints_equal(Fixture_source_stream->read, 2, "F - test-write-stream-single: source read index"_a);
}

KOVA_CHECK(test_write_stream_appends) {
  fill_stream(Fixture_source_stream, "C"_a);
  wipe_stream(Fixture_stream);
  write_stream(Fixture_stream, Fixture_source_stream);
  write(Fixture_source_stream, "D"_a);
  write_stream(Fixture_stream, Fixture_source_stream);
  check_stream_data_equal(Fixture_stream, "CD"_a, "F - test-write-stream-appends"_a);
}

KOVA_CHECK(test_append_byte_single) {
  wipe_stream(Fixture_stream);
  append_byte(Fixture_stream, 0x41);
  check_stream_data_equal(Fixture_stream, "A"_a, "F - test-append-byte-single"_a);
}

// The destination is the 8-byte target stream: a line whose newline lands in
// its last byte still fits.
KOVA_CHECK(test_read_line) {
  static constexpr line_copy_case cases[] = {
      {"ab\ncd"_a, "ab\n"_a, "F - test-read-line"_a},
      {"cd"_a, "cd"_a, "F - test-read-line-reads-final-line-until-Eof"_a},
      {"abcdefg\nh"_a, "abcdefg\n"_a, "F - test-read-line/newline-in-last-byte"_a},
  };
  check_copies_to_target(cases, [] { read_line(Fixture_stream, Fixture_target_stream); });
}

KOVA_CHECK(test_read_line_reads_next_line) {
  fill_stream(Fixture_stream, "ab\ncd"_a);
  wipe_stream(Fixture_target_stream);
  read_line(Fixture_stream, Fixture_target_stream);
  wipe_stream(Fixture_target_stream);
  read_line(Fixture_stream, Fixture_target_stream);
  check_stream_data_equal(Fixture_target_stream, "cd"_a, "F - test-read-line/second-line"_a);
}

// Through the 6-byte buffer of Fixture_buffered_fd into the 8-byte target.
KOVA_CHECK(test_slurp) {
  static constexpr line_copy_case cases[] = {
      {"ab\ncd"_a, "ab\ncd"_a, "F - test-slurp"_a},
      {"abcdefg"_a, "abcdefg"_a, "F - test-slurp/across-refill"_a},
  };
  check_copies_to_target(cases, [] { slurp(Fixture_buffered_fd, Fixture_target_stream); });
}

}  // namespace kova
