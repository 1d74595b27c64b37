// Strings and slices: comparisons, writes and the one copy to the Heap.
// A slice whose start is not below its end is empty everywhere, so a reversed
// pair is never read as a huge run of bytes.
#include "core/slices.h"

#include "core/fixtures.h"

namespace kova {

namespace {

// The result is never negative: a null or reversed pair gives 0 before any subtraction, so callers
// may cast it to unsigned or use it as a loop bound.
int32_t slice_length(const slice* s) { return s->start < s->end ? static_cast<int32_t>(s->end - s->start) : 0; }

// With n of 0 neither pointer is read and the answer is 1, which lets an empty slice with a null
// start match an empty prefix. The caller must make sure both sides hold n bytes.
int32_t same_bytes(const uint8_t* a, const uint8_t* b, uint32_t n) {
  for (uint32_t i = 0; i < n; i++) {
    if (a[i] != b[i]) return 0;
  }
  return 1;
}

}  // namespace

// The slice borrows the array's own bytes, so it is good only while the array stays where it is.
slice slice_of_array(const array* a) { return slice{a->data(), a->data() + a->count}; }

// The counts must be compared first: same_bytes is bounded by a's count alone and would run past
// the end of a shorter b.
int32_t same_string_p(const array* a, const array* b) {
  if (a->count != b->count) return 0;
  return same_bytes(a->data(), b->data(), a->count);
}

void check_same_string(const array* a, const array* b, const array* message) {
  check_ints_equal(same_string_p(a, b), 1, message);
}



// The count test keeps the comparison inside the slice. For a slice over the first 3 bytes of
// "Abcd", the prefix "Abcd" has 4 > 3 and fails, though the byte after the slice would have
// matched.
int32_t slice_starts_with(const slice* s, const array* prefix) {
  if (prefix->count > static_cast<uint32_t>(slice_length(s))) return 0;
  return same_bytes(s->start, prefix->data(), prefix->count);
}

// Appends at the write index and leaves the read index alone. The room is measured once, so a
// slice that fits is copied without a test per byte. With size 16 and write at 2, a slice of 14
// bytes still takes this path.
void write_slice(stream* out, const slice* s) {
  int32_t n = slice_length(s);
  uint8_t* d = out->data();
  if (n <= out->size - out->write) {
    for (int32_t i = 0; i < n; i++) d[out->write + i] = s->start[i];
    out->write += n;
    return;
  }
  // A non-empty slice gets here only when it is longer than the room left, so the loop fills the
  // stream and then ends in fatal. With 2 bytes of room and a slice of 3, two are stored and the
  // third ends the process.
  for (int32_t i = 0; i < n; i++) {
    if (out->write >= out->size) fatal("write-slice: out of space"_a);
    d[out->write++] = s->start[i];
  }
}

// Takes everything from the start of the data to the write index, whatever has already been read,
// and changes neither index of s. The last bytes may stay in out's buffer until the caller flushes
// it.
void write_stream_data(buffered_fd* out, stream* s) {
  slice content{s->data(), s->data() + s->write};
  write_slice_buffered(out, &content);
}

// The new array is reached through the handle that allocate_array fills in, so lookup has to come
// after the allocation. An empty, null or reversed slice still allocates, giving an array of count
// 0.
void slice_to_string(allocation_descriptor* d, const slice* s, handle* out) {
  int32_t n = slice_length(s);
  allocate_array(d, static_cast<uint32_t>(n), out);
  // The array may stand at any address: its bytes follow its count word.
  uint8_t* bytes = lookup(*out) + sizeof(array);
  for (int32_t i = 0; i < n; i++) bytes[i] = s->start[i];
}

// --- self-checks ---

namespace {

// The slice over bytes from..to of text; a null text gives the null slice.
slice slice_over(const array* text, int32_t from, int32_t to) {
  // The offsets are ignored for a null text. Otherwise they are not checked against the text, and
  // from may exceed to, which is how the tables build reversed slices.
  if (text == nullptr) return slice{nullptr, nullptr};
  return slice{text->data() + from, text->data() + to};
}

}  // namespace

// The last row has equal counts, so it is the byte loop that must tell the strings apart; the
// second row is settled by the counts.
KOVA_CHECK(test_compare_strings) {
  struct row {
    const array* a;
    const array* b;
    int32_t expected;
    const array* name;
  };
  static constexpr row Rows[] = {
      {""_a, ""_a, 1, "F - test-compare-empty-with-empty-string"_a},
      {""_a, "Abc"_a, 0, "F - test-compare-empty-with-non-empty-string"_a},
      {"Abc"_a, "Abc"_a, 1, "F - test-compare-equal-strings"_a},
      {"Adc"_a, "Abc"_a, 0, "F - test-compare-inequal-strings-equal-sizes"_a},
  };
  for (const row& r : Rows) check_ints_equal(same_string_p(r.a, r.b), r.expected, r.name);
}

// Null, zero-length and reversed slices must all count as empty, in agreement with slice_length.
KOVA_CHECK(test_slice_empty) {
  struct row {
    const array* text;  // null: the null slice
    int32_t from;
    int32_t to;
    int32_t expected;
    const array* name;
  };
  static constexpr row Rows[] = {
      {"Abc"_a, 1, 1, 1, "F - test-slice-empty-true"_a},
      {"Abc"_a, 0, 3, 0, "F - test-slice-empty-false"_a},
      {"Abc"_a, 2, 0, 1, "F - test-slice-empty-if-start-greater-than-end"_a},
      {nullptr, 0, 0, 1, "F - test-slice-empty-null-slice"_a},
  };
  for (const row& r : Rows) {
    slice s = slice_over(r.text, r.from, r.to);
    check_ints_equal(slice_empty(&s), r.expected, r.name);
  }
}

// A null key equals only an empty slice: bytes 1 to 1 of "Ab" match it, while bytes 0 to 2 do not.
// An empty slice also equals the empty string, whether it is null, zero-length or reversed.
KOVA_CHECK(test_slice_equal) {
  struct row {
    const array* text;  // null: the null slice
    int32_t from;
    int32_t to;
    const array* key;  // may be null
    int32_t expected;
    const array* name;
  };
  static constexpr row Rows[] = {
      {"Abc"_a, 0, 3, "Abc"_a, 1, "F - test-slice-equal"_a},
      {"bcd"_a, 0, 3, "Abc"_a, 0, "F - test-slice-equal-false"_a},
      {"Abcd"_a, 0, 4, "Abc"_a, 0, "F - test-slice-equal-too-long"_a},
      {"A"_a, 0, 1, "Abc"_a, 0, "F - test-slice-equal-too-short"_a},
      {nullptr, 0, 0, "Abc"_a, 0, "F - test-slice-equal-empty"_a},
      {"Ab"_a, 0, 2, ""_a, 0, "F - test-slice-equal-with-empty"_a},
      {nullptr, 0, 0, ""_a, 1, "F - test-slice-equal-empty-with-empty"_a},
      {"Ab"_a, 0, 2, nullptr, 0, "F - test-slice-equal-with-null"_a},
      {"Ab"_a, 1, 1, ""_a, 1, "F - test-slice-equal-empty-slice-with-empty"_a},
      {"Ab"_a, 1, 1, nullptr, 1, "F - test-slice-equal-empty-slice-with-null"_a},
      {"Abc"_a, 3, 0, ""_a, 1, "F - test-slice-equal-reversed-is-empty"_a},
  };
  for (const row& r : Rows) {
    slice s = slice_over(r.text, r.from, r.to);
    check_ints_equal(slice_equal(&s, r.key), r.expected, r.name);
  }
}

KOVA_CHECK(test_slice_starts_with) {
  struct row {
    const array* prefix;
    int32_t expected;
    const array* name;
  };
  static constexpr row Rows[] = {
      {"A"_a, 1, "F - test-slice-starts-with-single-character"_a},
      {""_a, 1, "F - test-slice-starts-with-empty-string"_a},
      {"Ab"_a, 1, "F - test-slice-starts-with-multiple-characters"_a},
      {"Abc"_a, 1, "F - test-slice-starts-with-entire-string"_a},
      {"Abd"_a, 0, "F - test-slice-starts-with-fails"_a},
      {"Ac"_a, 0, "F - test-slice-starts-with-fails-2"_a},
      {"Abcd"_a, 0, "F - test-slice-starts-with-longer-prefix"_a},
  };
  // The slice ends before "d", so only the count check keeps it from matching.
  slice s = slice_over("Abcd"_a, 0, 3);
  for (const row& r : Rows) check_ints_equal(slice_starts_with(&s, r.prefix), r.expected, r.name);
}

KOVA_CHECK(test_write_slice) {
  // The fixtures are shared between checks, so each check wipes what it writes to before using it.
  wipe_stream(Fixture_stream);
  slice s = slice_of_array("Abc"_a);
  write_slice(Fixture_stream, &s);
  check_stream_data_equal(Fixture_stream, "Abc"_a, "F - test-write-slice"_a);
}

// Room is tested before each byte, so a slice that exactly fills the stream fits.
KOVA_CHECK(test_write_slice_fills_stream) {
  wipe_stream(Fixture_stream);
  slice first = slice_of_array("Ab"_a);
  slice rest = slice_of_array("cdefghijklmnop"_a);
  write_slice(Fixture_stream, &first);
  // This write begins at index 2, after "Ab", and its 14 bytes bring the total to 16.
  write_slice(Fixture_stream, &rest);
  check_stream_data_equal(Fixture_stream, "Abcdefghijklmnop"_a, "F - test-write-slice-fills-stream"_a);
}

KOVA_CHECK(test_write_slice_buffered) {
  wipe_stream(Fixture_stream);
  wipe_buffered(Fixture_buffered_fd);
  slice s = slice_of_array("Abc"_a);
  write_slice_buffered(Fixture_buffered_fd, &s);
  // Three bytes do not fill the six-byte buffer, so they reach Fixture_stream only through this
  // flush.
  flush(Fixture_buffered_fd);
  check_stream_data_equal(Fixture_stream, "Abc"_a, "F - test-write-slice-buffered"_a);
}

// Ten bytes through a six-byte buffer: one flush on the way, the rest pending.
KOVA_CHECK(test_write_slice_buffered_crosses_refill) {
  wipe_stream(Fixture_stream);
  wipe_buffered(Fixture_buffered_fd);
  slice s = slice_of_array("Abcdefghij"_a);
  write_slice_buffered(Fixture_buffered_fd, &s);
  // Looked at before the final flush: the first six bytes have gone out and "ghij" is still in the
  // buffer.
  check_stream_data_equal(Fixture_stream, "Abcdef"_a, "F - test-write-slice-buffered-crosses-refill: flushed"_a);
  flush(Fixture_buffered_fd);
  check_stream_data_equal(Fixture_stream, "Abcdefghij"_a, "F - test-write-slice-buffered-crosses-refill: all"_a);
}

KOVA_CHECK(test_write_stream_data) {
  wipe_stream(Fixture_stream);
  wipe_buffered(Fixture_buffered_fd);
  fill_stream(Fixture_source_stream, "abcd"_a);
  Fixture_source_stream->read = 2;  // the read index plays no part
  write_stream_data(Fixture_buffered_fd, Fixture_source_stream);
  flush(Fixture_buffered_fd);
  check_stream_data_equal(Fixture_stream, "abcd"_a, "F - test-write-stream-data"_a);
  check_ints_equal(Fixture_source_stream->read, 2, "F - test-write-stream-data: source unchanged"_a);
}

KOVA_CHECK(test_slice_to_string) {
  allocation_descriptor d;
  map_segment(512, &d);
  // Saved before the call because the allocation moves d.current forward.
  uint8_t* old_current = d.current;
  slice s = slice_over("xAbcx"_a, 1, 4);
  handle h{};
  slice_to_string(&d, &s, &h);
  check_same_string(reinterpret_cast<const array*>(lookup(h)), "Abc"_a, "F - test-slice-to-string"_a);
  // The descriptor advances by 11: the 3 bytes of "Abc" and 8 bytes that the allocation needs
  // besides the text.
  check_ints_equal(d.current - old_current, 11, "F - test-slice-to-string: updates allocation descriptor"_a);
}

}  // namespace kova
