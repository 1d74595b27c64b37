// Streams: the one byte buffer of the system, and the array, its read-only
// sibling for literals. A stream never grows: whoever makes it fixes its
// capacity, and a byte that finds no room ends the process with a message,
// so output is never silently cut short.
#pragma once
#include "core/byte_scan.h"
#include "core/runtime.h"

namespace kova {

// A count word followed by that many bytes; every literal is one.
struct array {
  uint32_t count;
  uint8_t* data() { return reinterpret_cast<uint8_t*>(this + 1); }
  const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(this + 1); }
};
static_assert(sizeof(array) == 4);

// Storage for an array of N bytes (literals, templates). Deriving from array
// makes &storage a constant expression, so globals need no constructors.
template <uint32_t N> struct array_of : array {
  uint8_t bytes[N]{};
};

template <uint32_t N> struct fixed_string {
  char chars[N];
  constexpr fixed_string(const char (&s)[N]) {
    for (uint32_t i = 0; i < N; i++) chars[i] = s[i];
  }
};

// The bytes of a literal, placed in read-only data at compile time. The
// storage keeps the literal's NUL after the counted bytes; it is not counted.
template <fixed_string S>
inline constexpr array_of<sizeof(S.chars)> Array_literal = [] {
  array_of<sizeof(S.chars)> a{};
  a.count = sizeof(S.chars) - 1;
  for (uint32_t i = 0; i < sizeof(S.chars); i++) a.bytes[i] = S.chars[i];
  return a;
}();

// "text"_a: the literal as an array.
template <fixed_string S> constexpr const array* operator""_a() {
  return &Array_literal<S>;
}

// A fixed-capacity byte buffer: 0 <= read <= write <= size, and it never
// grows. The data bytes follow the three words.
struct stream {
  int32_t write;
  int32_t read;
  int32_t size;
  uint8_t* data() { return reinterpret_cast<uint8_t*>(this + 1); }
  const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(this + 1); }
};
static_assert(sizeof(stream) == 12);

// Storage for a stream of N bytes, as a static object or in a caller's frame.
template <int32_t N> struct stream_of {
  stream s{0, 0, N};
  uint8_t bytes[N]{};
};

// A file descriptor or a stream in one 32-bit value: everything a program
// owns lies at or above 0x08000000, so smaller values are descriptors.
struct target {
  union {
    int32_t fd;
    stream* s;
  };
  constexpr target(int32_t descriptor) : fd(descriptor) {}
  constexpr target(stream* destination) : s(destination) {}
  bool is_stream() const { return static_cast<uint32_t>(fd) >= Target_split; }
  static constexpr uint32_t Target_split = 0x08000000;
};
static_assert(sizeof(target) == 4);

// Empties the stream: both indexes 0, every data byte 0.
void wipe_stream(stream* s);
// A buffer about to be refilled or refilled after a flush: wiped, or where
// the program does not wipe its buffers, only emptied.
void empty_buffer(stream* s);
// Read index back to 0; the content stays.
void rewind_reading(stream* s);
// Appends a's bytes to a stream or writes them to a descriptor; null writes
// nothing. A byte that finds a target stream full: "stream overflow\n".
void write(target t, const array* a);
// Appends the low byte of value; a full stream: "append-byte: out of space\n".
void append_byte(stream* s, int32_t value);
// Moves the unread bytes of source to t and advances source's read index.
void write_stream(target t, stream* source);
// Fills destination's free room from t; the count added, 0 at end of input.
int32_t read(target t, stream* destination);
// Whether the content (bytes 0 up to write) equals a.
int32_t stream_data_equal(stream* s, const array* a);
void check_stream_data_equal(stream* s, const array* a, const array* message);
// Whether the next line equals a; a match consumes the line.
int32_t next_stream_line_equal(stream* s, const array* a);
void check_next_stream_line_equal(stream* s, const array* a, const array* message);
// Copies the next line of source, newline included, to destination's end;
// a full destination at the start of a pass: "read-line: line too long\n".
void read_line(stream* source, stream* destination);

struct buffered_fd;
// Appends all remaining input of in to destination; a full destination at the
// start of a pass: "slurp: destination too small\n".
void slurp(buffered_fd* in, stream* destination);

// append_bytes for any n: what fits goes in, and a full stream ends the
// process ("stream overflow\n").
void append_bytes_checked(stream* s, const uint8_t* bytes, int32_t n);
// Appends n bytes; the stream-target half of write and write_stream. Inline:
// a few bytes that fit, the common case, cost no call.
inline void append_bytes(stream* s, const uint8_t* bytes, int32_t n) {
  if (n > 0 && n <= 16 && n <= s->size - s->write) {
    uint8_t* to = s->data() + s->write;
    for (int32_t i = 0; i < n; i++) to[i] = bytes[i];
    s->write += n;
    return;
  }
  append_bytes_checked(s, bytes, n);
}

// The first newline in [start, end), or null.
inline const uint8_t* find_newline(const uint8_t* start, const uint8_t* end) { return find_byte(start, end, '\n'); }
// Moves source's unread bytes to destination's end, as many as there is
// room for, or through the first newline; whether the newline came. The
// line readers' inner step, a run of bytes at a time.
bool move_line_run(stream* source, stream* destination);

}  // namespace kova
