// Tables: one linear search shared by every operation, in insertion order,
// so the first matching row wins. Rows are never moved or removed, and a
// failure that ends the process leaves the table as it was.
#include "core/tables.h"

#include "core/fixtures.h"

namespace kova {

namespace {

constexpr int32_t Key_bytes = sizeof(handle);  // every row begins with its key

// The value of the first row whose key array satisfies matches, or null.
template <class Match> uint8_t* search(stream* table, int32_t row_size, Match matches) {
  uint8_t* row = table->data();
  uint8_t* rows_end = row + table->write;
  for (; row < rows_end; row += row_size) {
    auto* key = reinterpret_cast<const array*>(lookup(*reinterpret_cast<handle*>(row)));
    if (matches(key)) return row + Key_bytes;
  }
  return nullptr;
}

uint8_t* search_array(stream* table, const array* key, int32_t row_size) {
  return search(table, row_size, [&](const array* row_key) { return same_string_p(row_key, key); });
}

uint8_t* search_slice(stream* table, const slice* key, int32_t row_size) {
  return search(table, row_size, [&](const array* row_key) { return slice_equal(key, row_key); });
}

// The start of a new row, or the full message when a whole row no longer fits.
uint8_t* new_row(stream* table, int32_t row_size, const array* full_message) {
  if (table->size - table->write < row_size) fatal(full_message);
  return table->data() + table->write;
}

// Stores the key and claims the row: a zeroed value, the write index past it.
uint8_t* fill_row(stream* table, uint8_t* row, int32_t row_size, const handle& key) {
  zero_out(row, row_size);
  *reinterpret_cast<handle*>(row) = key;
  table->write += row_size;
  return row + Key_bytes;
}

// The not-found report of the stopping lookups, through err and flushed.
[[noreturn]] void stop_not_found(buffered_fd* err, const array* label, const array* middle, const slice* key,
                                 exit_trap* trap) {
  write_buffered(err, label);
  write_buffered(err, middle);
  write_slice_buffered(err, key);
  write_buffered(err, Line_end);
  flush(err);
  stop(trap, 1);
}

}  // namespace

uint8_t* get(stream* table, const array* key, int32_t row_size, const array* label) {
  uint8_t* value = search_array(table, key, row_size);
  if (value != nullptr) return value;
  write_array_to_fd(2, label);
  write_array_to_fd(2, ": get: key not found: "_a);
  write_array_to_fd(2, key);
  write_array_to_fd(2, Line_end);
  exit(1);
}

uint8_t* get_slice(stream* table, const slice* key, int32_t row_size, const array* label) {
  uint8_t* value = search_slice(table, key, row_size);
  if (value != nullptr) return value;
  write_array_to_fd(2, label);
  write_array_to_fd(2, ": get-slice: key not found: "_a);
  write_slice_buffered(Stderr, key);
  flush(Stderr);
  write_array_to_fd(2, Line_end);
  exit(1);
}

uint8_t* get_or_stop(stream* table, const array* key, int32_t row_size, const array* label, buffered_fd* err,
                     exit_trap* trap) {
  uint8_t* value = search_array(table, key, row_size);
  if (value != nullptr) return value;
  slice key_bytes = slice_of_array(key);
  stop_not_found(err, label, ": get-or-stop: key not found: "_a, &key_bytes, trap);
}

uint8_t* get_slice_or_stop(stream* table, const slice* key, int32_t row_size, const array* label,
                           buffered_fd* err, exit_trap* trap) {
  uint8_t* value = search_slice(table, key, row_size);
  if (value != nullptr) return value;
  stop_not_found(err, label, ": get-slice-or-stop: key not found: "_a, key, trap);
}

uint8_t* maybe_get(stream* table, const array* key, int32_t row_size) {
  return search_array(table, key, row_size);
}

uint8_t* maybe_get_slice(stream* table, const slice* key, int32_t row_size) {
  return search_slice(table, key, row_size);
}

uint8_t* get_or_insert(stream* table, const array* key, int32_t row_size, allocation_descriptor* d) {
  uint8_t* value = search_array(table, key, row_size);
  if (value != nullptr) return value;
  uint8_t* row = new_row(table, row_size, "get-or-insert: table is full\n"_a);
  handle copy{};
  copy_array(d, key, &copy);
  return fill_row(table, row, row_size, copy);
}

uint8_t* get_or_insert_slice(stream* table, const slice* key, int32_t row_size, allocation_descriptor* d) {
  uint8_t* value = search_slice(table, key, row_size);
  if (value != nullptr) return value;
  uint8_t* row = new_row(table, row_size, "get-or-insert-slice: table is full\n"_a);
  handle copy{};
  slice_to_string(d, key, &copy);
  return fill_row(table, row, row_size, copy);
}

uint8_t* get_or_insert_handle(stream* table, handle key, int32_t row_size) {
  auto* key_array = reinterpret_cast<const array*>(lookup(key));
  uint8_t* value = search_array(table, key_array, row_size);
  if (value != nullptr) return value;
  uint8_t* row = new_row(table, row_size, "get-or-insert-handle: table is full\n"_a);
  return fill_row(table, row, row_size, key);
}

// --- self-checks ---

namespace {

// The checks' table: 24 bytes of 12-byte rows (a key and a 4-byte value), so
// the first value lies 20 bytes after the table's start and the second 32.
constexpr int32_t Check_row_size = 12;
using check_table = stream_of<24>;

// A check's comparisons numbered in order: "F - NAME/0", "F - NAME/1", ...
struct numbered_check {
  const array* name;
  int32_t next;
};

void check_numbered(numbered_check* c, int32_t actual, int32_t expected) {
  constexpr const array* Suffixes[] = {"/0"_a, "/1"_a, "/2"_a, "/3"_a, "/4"_a, "/5"_a, "/6"_a, "/7"_a, "/8"_a, "/9"_a};
  check_ints_equal_named(actual, expected, c->name, Suffixes[c->next++ % 10]);
}

int32_t offset_in(check_table& t, const uint8_t* p) { return static_cast<int32_t>(p - reinterpret_cast<uint8_t*>(&t.s)); }

// Whether row i's key looks up to an array holding text.
int32_t row_key_is(check_table& t, int32_t i, const array* text) {
  auto* key = reinterpret_cast<const array*>(lookup(*reinterpret_cast<handle*>(t.s.data() + i * Check_row_size)));
  return same_string_p(key, text);
}

// What every insertion operation shows: a new row per new key, the old row
// for a known one, a zeroed value even over stale bytes.
template <class Insert> void check_insertions(const array* name, Insert insert) {
  numbered_check c{name, 0};
  check_table t;
  wipe_stream(&t.s);
  uint8_t* value = insert(&t.s, "code"_a);
  check_numbered(&c, offset_in(t, value), 20);
  check_numbered(&c, t.s.write, 12);
  check_numbered(&c, row_key_is(t, 0, "code"_a), 1);
  value = insert(&t.s, "code"_a);
  check_numbered(&c, offset_in(t, value), 20);
  check_numbered(&c, t.s.write, 12);
  for (int32_t i = Check_row_size; i < 24; i++) t.s.data()[i] = 0xff;  // stale bytes past the rows
  value = insert(&t.s, "data"_a);
  check_numbered(&c, offset_in(t, value), 32);
  check_numbered(&c, t.s.write, 24);
  check_numbered(&c, row_key_is(t, 1, "data"_a), 1);
  check_numbered(&c, *reinterpret_cast<int32_t*>(value), 0);
}

// A table holding "code" and, when both, "data", keys copied onto d.
void fill_check_table(check_table& t, allocation_descriptor* d, bool both) {
  wipe_stream(&t.s);
  get_or_insert(&t.s, "code"_a, Check_row_size, d);
  if (both) get_or_insert(&t.s, "data"_a, Check_row_size, d);
}

}  // namespace

KOVA_CHECK(test_get_or_insert) {
  allocation_descriptor d;
  map_segment(512, &d);
  check_insertions("test-get-or-insert"_a, [&](stream* table, const array* key) {
    return get_or_insert(table, key, Check_row_size, &d);
  });
}

KOVA_CHECK(test_get_or_insert_slice) {
  allocation_descriptor d;
  map_segment(512, &d);
  check_insertions("test-get-or-insert-slice"_a, [&](stream* table, const array* key) {
    slice s = slice_of_array(key);
    return get_or_insert_slice(table, &s, Check_row_size, &d);
  });
}

// Each call brings its own copy of the key: rows are found by content.
KOVA_CHECK(test_get_or_insert_handle) {
  allocation_descriptor d;
  map_segment(512, &d);
  check_insertions("test-get-or-insert-handle"_a, [&](stream* table, const array* key) {
    handle h{};
    copy_array(&d, key, &h);
    return get_or_insert_handle(table, h, Check_row_size);
  });
}

KOVA_CHECK(test_get) {
  allocation_descriptor d;
  map_segment(512, &d);
  check_table t;
  fill_check_table(t, &d, true);
  numbered_check c{"test-get"_a, 0};
  check_numbered(&c, offset_in(t, get(&t.s, "code"_a, Check_row_size, "segment table"_a)), 20);
  check_numbered(&c, offset_in(t, get(&t.s, "data"_a, Check_row_size, "segment table"_a)), 32);
}

KOVA_CHECK(test_get_slice) {
  allocation_descriptor d;
  map_segment(512, &d);
  check_table t;
  fill_check_table(t, &d, true);
  numbered_check c{"test-get-slice"_a, 0};
  const array* line = "code data"_a;
  slice code{line->data(), line->data() + 4};
  slice data{line->data() + 5, line->data() + 9};
  check_numbered(&c, offset_in(t, get_slice(&t.s, &code, Check_row_size, "segment table"_a)), 20);
  check_numbered(&c, offset_in(t, get_slice(&t.s, &data, Check_row_size, "segment table"_a)), 32);
}

KOVA_CHECK(test_maybe_get) {
  allocation_descriptor d;
  map_segment(512, &d);
  check_table t;
  fill_check_table(t, &d, false);
  numbered_check c{"test-maybe-get"_a, 0};
  check_numbered(&c, offset_in(t, maybe_get(&t.s, "code"_a, Check_row_size)), 20);
  check_numbered(&c, t.s.write, 12);
  check_numbered(&c, row_key_is(t, 0, "code"_a), 1);
  check_numbered(&c, reinterpret_cast<int32_t>(maybe_get(&t.s, "data"_a, Check_row_size)), 0);
  check_numbered(&c, reinterpret_cast<int32_t>(maybe_get(&t.s, "cod"_a, Check_row_size)), 0);
}

KOVA_CHECK(test_maybe_get_slice) {
  allocation_descriptor d;
  map_segment(512, &d);
  check_table t;
  fill_check_table(t, &d, false);
  numbered_check c{"test-maybe-get-slice"_a, 0};
  slice code = slice_of_array("code"_a);
  slice data = slice_of_array("data"_a);
  slice prefix = slice_of_array("cod"_a);
  slice empty{nullptr, nullptr};
  check_numbered(&c, offset_in(t, maybe_get_slice(&t.s, &code, Check_row_size)), 20);
  check_numbered(&c, t.s.write, 12);
  check_numbered(&c, row_key_is(t, 0, "code"_a), 1);
  check_numbered(&c, reinterpret_cast<int32_t>(maybe_get_slice(&t.s, &data, Check_row_size)), 0);
  check_numbered(&c, reinterpret_cast<int32_t>(maybe_get_slice(&t.s, &prefix, Check_row_size)), 0);
  check_numbered(&c, reinterpret_cast<int32_t>(maybe_get_slice(&t.s, &empty, Check_row_size)), 0);
}

namespace {

// A present key returns its row without a stop; an absent one stops with
// status 1 through the armed trap after writing message to the error fd,
// and leaves the table alone.
template <class Get> void check_stops(const array* name, const array* absent, const array* message, Get get_one) {
  allocation_descriptor d;
  map_segment(512, &d);
  check_table t;
  fill_check_table(t, &d, false);
  numbered_check c{name, 0};
  wipe_stream(Fixture_error_stream);
  wipe_buffered(Fixture_error_buffered_fd);
  exit_trap trap{};
  uint8_t* value = nullptr;
  int32_t stopped = call_trapped(trap, [&] { value = get_one(&t.s, "code"_a, &trap); });
  check_numbered(&c, stopped, 0);
  check_numbered(&c, offset_in(t, value), 20);
  value = nullptr;
  stopped = call_trapped(trap, [&] { value = get_one(&t.s, absent, &trap); });
  check_numbered(&c, stopped, 2);
  check_numbered(&c, stream_data_equal(Fixture_error_stream, message), 1);
  check_numbered(&c, reinterpret_cast<int32_t>(value), 0);
  check_numbered(&c, t.s.write, 12);
}

}  // namespace

KOVA_CHECK(test_get_or_stop) {
  check_stops("test-get-or-stop"_a, "data"_a, "segment table: get-or-stop: key not found: data\n"_a,
              [](stream* table, const array* key, exit_trap* trap) {
                return get_or_stop(table, key, Check_row_size, "segment table"_a, Fixture_error_buffered_fd, trap);
              });
}

KOVA_CHECK(test_get_slice_or_stop) {
  check_stops("test-get-slice-or-stop"_a, "segment2"_a,
              "segment table: get-slice-or-stop: key not found: segment2\n"_a,
              [](stream* table, const array* key, exit_trap* trap) {
                slice s = slice_of_array(key);
                return get_slice_or_stop(table, &s, Check_row_size, "segment table"_a, Fixture_error_buffered_fd,
                                         trap);
              });
}

// Rows added behind the insertions' back may repeat a key; the earliest one
// is the one every search returns.
KOVA_CHECK(test_first_matching_row_wins) {
  allocation_descriptor d;
  map_segment(512, &d);
  check_table t;
  wipe_stream(&t.s);
  for (int32_t i = 0; i < 2; i++) copy_array(&d, "code"_a, reinterpret_cast<handle*>(t.s.data() + i * Check_row_size));
  t.s.write = 24;
  numbered_check c{"test-first-matching-row-wins"_a, 0};
  slice code = slice_of_array("code"_a);
  check_numbered(&c, offset_in(t, maybe_get(&t.s, "code"_a, Check_row_size)), 20);
  check_numbered(&c, offset_in(t, maybe_get_slice(&t.s, &code, Check_row_size)), 20);
  check_numbered(&c, offset_in(t, get_or_insert(&t.s, "code"_a, Check_row_size, &d)), 20);
}

namespace {
// Key blocks laid out in static data as a constant table's are: the alloc-id
// word, then the array. Any alloc-id serves as long as the block repeats it.
constexpr uint32_t Static_alloc_id = 0x11;
constinit uint8_t Eax_key[] = {0x11, 0, 0, 0, 3, 0, 0, 0, 'e', 'a', 'x'};
constinit uint8_t Ecx_key[] = {0x11, 0, 0, 0, 3, 0, 0, 0, 'e', 'c', 'x'};
}  // namespace

KOVA_CHECK(test_get_slice_static_keys) {
  check_table t;
  wipe_stream(&t.s);
  uint8_t* keys[] = {Eax_key, Ecx_key};
  for (int32_t i = 0; i < 2; i++) {
    uint8_t* row = t.s.data() + i * Check_row_size;
    *reinterpret_cast<handle*>(row) = handle{Static_alloc_id, keys[i]};
    *reinterpret_cast<int32_t*>(row + Key_bytes) = i;
  }
  t.s.write = 24;
  slice ecx = slice_of_array("ecx"_a);
  uint8_t* value = get_slice(&t.s, &ecx, Check_row_size, "Registers"_a);
  check_ints_equal(*reinterpret_cast<int32_t*>(value), 1, "F - test-get-slice-static-keys"_a);
}

}  // namespace kova
