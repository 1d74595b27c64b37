// Tables: one linear search shared by every operation, in insertion order,
// so the first matching row wins. Rows are never moved or removed, and a
// failure that ends the process leaves the table as it was. The scan is
// written out by hand because it is the inner loop of survey: per row it
// checks the alloc-id as lookup does, then the count, then the bytes.
// The driver may attach an index; every hit it gives is checked against the
// row, and whatever it cannot vouch for goes back to the scan.
#include "core/tables.h"

#include "core/diagnostics.h"

#include "core/fixtures.h"

namespace kova {

namespace {

constexpr int32_t Key_bytes = sizeof(handle);  // every row begins with its key
constexpr uint32_t Count_bytes = 4;            // an array's count word before its bytes

// The key being searched for, as bytes; whole is set for an array key.
struct key_text {
  const uint8_t* bytes;
  uint32_t count;
  const array* whole;  // null: a slice key
};

key_text text_of(const array* key) { return key_text{key->data(), key->count, key}; }

key_text text_of(const slice* key) {
  // A slice whose start is not below its end is empty, as slice_equal reads it.
  uint32_t n = key->start < key->end ? static_cast<uint32_t>(key->end - key->start) : 0;
  return key_text{key->start, n, nullptr};
}

inline uint32_t load_pair(const uint8_t* address) {
  uint16_t pair;
  __builtin_memcpy(&pair, address, sizeof pair);
  return pair;
}

// Whether the array at object holds k's bytes: the count first, then the
// last word (keys often share a prefix), then the rest; a key shorter than
// a word by its first two bytes and its third, without a loop.
inline bool array_holds(const uint8_t* object, const key_text& k) {
  uint32_t n = k.count;
  if (load_word(object) != n) return false;
  const uint8_t* bytes = object + Count_bytes;
  if (n >= 4) {
    if (load_word(bytes + n - 4) != load_word(k.bytes + n - 4)) return false;
    for (uint32_t i = 0; i + 4 <= n; i += 4) {
      if (load_word(bytes + i) != load_word(k.bytes + i)) return false;
    }
    return true;
  }
  if (n >= 2) return load_pair(bytes) == load_pair(k.bytes) && (n == 2 || bytes[2] == k.bytes[2]);
  return n == 0 || bytes[0] == k.bytes[0];
}

// A row with the null key: a slice key matches it when empty; an array key
// meets a null array, as the comparison of arrays always has.
[[gnu::noinline]] bool null_row_matches(const key_text& k) {
  if (k.whole == nullptr) return k.count == 0;
  return same_string_p(reinterpret_cast<const array*>(lookup(handle{0, nullptr})), k.whole) != 0;
}

// Whether the row's key equals k; a stale key handle ends the process in
// lookup, as a search that reaches the row always has.
inline bool row_holds(const uint8_t* row, const key_text& k) {
  uint32_t alloc_id = load_word(row);
  auto* payload = reinterpret_cast<uint8_t*>(load_word(row + 4));
  if (alloc_id == 0) return null_row_matches(k);
  if (load_word(payload) != alloc_id) lookup(handle{alloc_id, payload});
  return array_holds(payload + 4, k);
}

// The value of the first row from byte offset from on whose key equals k.
uint8_t* scan_rows(stream* table, int32_t row_size, int32_t from, const key_text& k) {
  uint8_t* row = table->data() + from;
  uint8_t* rows_end = table->data() + table->write;
  for (; row < rows_end; row += row_size) {
    if (row_holds(row, k)) return row + Key_bytes;
  }
  return nullptr;
}

// --- the index the driver may attach ---
//
// Open addressing over (table, key bytes). An entry names a row by its
// offset; rows are taken into the index lazily, in order, before each
// search, so rows written straight into a table stream are found too. A
// table is indexed up to its first row the index cannot vouch for (a null
// or stale key, a full index); past that point the plain scan answers.
// The slots in use start few and double, within the reservation made once,
// so that a small program's index stays small enough to stay in cache.
// Slots beyond those in use are always empty, and a slot holds an entry
// only while counted in used.

// An entry: the table's number (1-based) in its top bits and the row's
// offset below them, 0 for an empty slot; then the key's hash.
struct index_entry {
  uint32_t place;
  uint32_t hash;
};

constexpr uint32_t Place_table_shift = 28;  // rows lie below 256 MiB into a table
constexpr uint32_t Place_offset_mask = (1u << Place_table_shift) - 1;
constexpr int32_t Indexed_table_capacity = 15;  // numbers 1 to 15; tables beyond are scanned
constexpr uint32_t First_slots = 64;             // slots in use at first; they double when half full
constexpr uint32_t Blocked_room = 0x80000000u;   // room of a blocked table: any rows past indexed_end

// What the index knows of one table: its rows below indexed_end are in the
// index, and the keys of its first and last indexed rows as they were then.
struct indexed_table {
  stream* table;
  int32_t row_size;
  int32_t indexed_end;
  bool blocked;  // the row at indexed_end cannot be indexed
  // How many bytes past indexed_end the table may hold with nothing to take
  // in: less than a row, or any number once blocked.
  uint32_t room;
  uint32_t tag;  // the table's number in an entry's place
  handle first_key;
  handle last_key;
  const uint8_t* last_row;  // where last_key was read; null while no row is indexed
};

struct table_index {
  index_entry* entries;  // null: no index attached
  uint32_t reserved;     // slots in the reservation, a power of two
  uint32_t mask;         // slots in use - 1
  uint32_t shift;        // 32 - log2(slots in use): a hash's top bits name its first slot
  int32_t used;
  int32_t table_count;
  indexed_table tables[Indexed_table_capacity];
  indexed_table* last;  // the table searched last, most often the next one
};

constinit table_index Index{};

// An odd multiplier with its bits spread: a product's top bits, which name
// the slot, depend on every bit of the word multiplied.
constexpr uint32_t Hash_multiplier = 0x9e3779b1u;

// A word of the key at a time, then its tail in one word with its length on
// top, each folded in by one product: no finishing steps are needed, since
// the slot is taken from the top bits.
[[gnu::always_inline]] inline uint32_t hash_key(const stream* table, const key_text& k) {
  uint32_t h = reinterpret_cast<uint32_t>(table);
  const uint8_t* bytes = k.bytes;
  for (uint32_t words = k.count / 4; words > 0; words--, bytes += 4) h = (h ^ load_word(bytes)) * Hash_multiplier;
  uint32_t tail = k.count % 4;
  if (tail != 0) {
    uint32_t w = tail << 24;
    if (tail == 1) {
      w |= bytes[0];
    } else {
      w |= load_pair(bytes);
      if (tail == 3) w |= static_cast<uint32_t>(bytes[2]) << 16;
    }
    h = (h ^ w) * Hash_multiplier;
  }
  return h;
}

// The hash of the key the row holds now (a row found valid by row_holds).
uint32_t row_hash(const stream* table, const uint8_t* row) {
  const uint8_t* object = reinterpret_cast<const uint8_t*>(load_word(row + 4)) + 4;
  return hash_key(table, key_text{object + Count_bytes, load_word(object), nullptr});
}

handle key_at(const stream* table, int32_t offset) {
  const uint8_t* row = const_cast<stream*>(table)->data() + offset;
  return handle{load_word(row), reinterpret_cast<uint8_t*>(load_word(row + 4))};
}

// Whether the first and last indexed rows still hold the keys they held
// when indexed, for a record whose row size is the table's.
inline bool keys_in_place(const indexed_table* r, const stream* table) {
  const uint8_t* last = r->last_row;
  if (last == nullptr) return true;
  const uint8_t* first = const_cast<stream*>(table)->data();
  return ((load_word(first) ^ r->first_key.alloc_id) |
          (load_word(first + 4) ^ reinterpret_cast<uint32_t>(r->first_key.payload)) |
          (load_word(last) ^ r->last_key.alloc_id) |
          (load_word(last + 4) ^ reinterpret_cast<uint32_t>(r->last_key.payload))) == 0;
}

// Marks whether the row at r->indexed_end can be indexed, and the room that follows.
void set_blocked(indexed_table* r, bool blocked) {
  r->blocked = blocked;
  r->room = blocked ? Blocked_room : static_cast<uint32_t>(r->row_size);
}

// The first slots (a power of two) in use, with the shift that names one.
void use_slots(uint32_t slots) {
  Index.mask = slots - 1;
  Index.shift = 32;
  for (uint32_t n = slots; n > 1; n /= 2) Index.shift--;
}

// Forgets every row of every table; each is taken in again from its start.
void clear_index() {
  if (Index.used > 0) {
    for (uint32_t i = 0; i <= Index.mask; i++) Index.entries[i].place = 0;
  }
  Index.used = 0;
  for (int32_t t = 0; t < Index.table_count; t++) {
    Index.tables[t].indexed_end = 0;
    Index.tables[t].last_row = nullptr;
    set_blocked(&Index.tables[t], false);
  }
}

// Whether the slots in use have room for one more entry: half full, they
// must double first.
inline bool slot_to_spare() { return static_cast<uint32_t>(Index.used) < (Index.mask + 1) / 2; }

// Moves r past the row at indexed_end, whose key is key.
inline void pass_row(indexed_table* r, handle key) {
  if (r->indexed_end == 0) r->first_key = key;
  r->last_key = key;
  r->last_row = r->table->data() + r->indexed_end;
  r->indexed_end += r->row_size;
}

// Puts the row at r->indexed_end, whose key is key with hash h, into the
// empty slot e, and moves r past it.
inline void enter_row(indexed_table* r, index_entry* e, handle key, uint32_t h) {
  *e = index_entry{r->tag | static_cast<uint32_t>(r->indexed_end), h};
  Index.used++;
  pass_row(r, key);
}

// Takes the row at r->indexed_end into the index, unless its key already is
// (the earlier row wins); false when the row cannot be indexed. Half full,
// the slots in use double and every table is taken in again.
bool index_row(indexed_table* r) {
  if (!slot_to_spare()) {
    if (Index.mask + 1 == Index.reserved) return false;
    use_slots(2 * (Index.mask + 1));
    clear_index();
    return true;  // the caller goes on from the table's new indexed_end, 0
  }
  stream* table = r->table;
  handle key = key_at(table, r->indexed_end);
  if (key.alloc_id == 0 || load_word(key.payload) != key.alloc_id) return false;
  const uint8_t* object = key.payload + 4;
  key_text k{object + Count_bytes, load_word(object), nullptr};
  uint32_t h = hash_key(table, k);
  for (uint32_t slot = h >> Index.shift;; slot = (slot + 1) & Index.mask) {
    index_entry* e = &Index.entries[slot];
    if (e->place == 0) {
      enter_row(r, e, key, h);
      return true;
    }
    if ((e->place & ~Place_offset_mask) == r->tag && e->hash == h &&
        row_holds(table->data() + (e->place & Place_offset_mask), k))
      break;
  }
  pass_row(r, key);
  return true;
}

// Whether indexed() would leave r as it is: the same row size, no row gone
// and none waiting to be taken in, the first and last indexed keys where
// they were.
[[gnu::always_inline]] inline bool up_to_date(const indexed_table* r, const stream* table, int32_t row_size) {
  if (r->row_size != row_size || static_cast<uint32_t>(table->write - r->indexed_end) >= r->room) return false;
  return keys_in_place(r, table);
}

// The table's record, brought up to date with its rows; null when the table
// is not indexed. A table that shrank, changed its row size, or whose first
// or last indexed key is no longer where it was (a wipe and a refill) makes
// the index start over.
[[gnu::noinline]] indexed_table* indexed(stream* table, int32_t row_size) {
  indexed_table* r = Index.last != nullptr && Index.last->table == table ? Index.last : nullptr;
  for (int32_t t = 0; r == nullptr && t < Index.table_count; t++) {
    if (Index.tables[t].table == table) r = &Index.tables[t];
  }
  if (r == nullptr) {
    if (Index.table_count == Indexed_table_capacity || static_cast<uint32_t>(table->size) > Place_offset_mask)
      return nullptr;
    r = &Index.tables[Index.table_count++];
    *r = indexed_table{table, row_size, 0, false, 0, static_cast<uint32_t>(Index.table_count) << Place_table_shift,
                       {0, nullptr}, {0, nullptr}, nullptr};
    set_blocked(r, false);
  }
  if (r->row_size != row_size || table->write < r->indexed_end || !keys_in_place(r, table)) {
    clear_index();
    r->row_size = row_size;
    set_blocked(r, false);
  }
  while (!r->blocked && table->write - r->indexed_end >= row_size) set_blocked(r, !index_row(r));
  Index.last = r;
  return r;
}

// A row that the index named for k's hash holds another key of another
// hash: it changed under the index, which starts over; only the scan is
// trusted.
[[gnu::noinline]] uint8_t* changed_under_index(stream* table, int32_t row_size, const key_text& k) {
  clear_index();
  return scan_rows(table, row_size, 0, k);
}

// Where a search that found nothing through the index stopped: the row an
// insertion then adds may go into that empty slot at once, its key's hash
// known, instead of waiting for indexed() to hash it again.
struct miss {
  indexed_table* record;  // null: the new row is left to indexed()
  index_entry* slot;
  uint32_t hash;
};

// The value of the first row whose key equals k: through the index where one
// is attached, else (or for what the index cannot vouch for) by the scan.
// The table searched last is taken as it is when nothing about it changed.
// A miss through the index is noted in m, when given.
[[gnu::always_inline]] inline uint8_t* find(stream* table, int32_t row_size, const key_text& k, miss* m) {
  indexed_table* r = Index.last;
  if (r == nullptr || r->table != table || !up_to_date(r, table, row_size)) {
    if (Index.entries == nullptr) return scan_rows(table, row_size, 0, k);
    r = indexed(table, row_size);
    if (r == nullptr) return scan_rows(table, row_size, 0, k);
  }
  uint32_t h = hash_key(table, k);
  index_entry* entries = Index.entries;
  uint32_t slot = h >> Index.shift;
  for (uint32_t place; (place = entries[slot].place) != 0; slot = (slot + 1) & Index.mask) {
    if (entries[slot].hash != h || (place & ~Place_offset_mask) != r->tag) continue;
    uint8_t* row = table->data() + (place & Place_offset_mask);
    if (row_holds(row, k)) return row + Key_bytes;
    if (row_hash(table, row) != h) return changed_under_index(table, row_size, k);
    // another key of the same hash
  }
  if (m != nullptr) *m = miss{r, &entries[slot], h};
  if (table->write <= r->indexed_end) return nullptr;  // no row past the indexed ones
  return scan_rows(table, row_size, r->indexed_end, k);
}

// After a miss noted in m, the row just added at offset goes into the index
// where the search stopped, as indexed() would put it there, when every
// row before it is indexed and a slot is to spare.
inline void enter_new_row(const miss& m, stream* table, int32_t offset) {
  indexed_table* r = m.record;
  if (r == nullptr || r->blocked || r->indexed_end != offset || !slot_to_spare()) return;
  enter_row(r, m.slot, key_at(table, offset), m.hash);
}

[[gnu::always_inline]] inline uint8_t* search_array(stream* table, const array* key, int32_t row_size,
                                                    miss* m = nullptr) {
  return find(table, row_size, text_of(key), m);
}

[[gnu::always_inline]] inline uint8_t* search_slice(stream* table, const slice* key, int32_t row_size,
                                                    miss* m = nullptr) {
  return find(table, row_size, text_of(key), m);
}

// The null handle as a key: every row's key is compared with a null array,
// as the comparison of arrays always has; no index is consulted.
uint8_t* search_null_key(stream* table, int32_t row_size) {
  uint8_t* row = table->data();
  uint8_t* rows_end = row + table->write;
  for (; row < rows_end; row += row_size) {
    auto* key = reinterpret_cast<const array*>(lookup(key_at(table, static_cast<int32_t>(row - table->data()))));
    if (same_string_p(key, nullptr)) return row + Key_bytes;
  }
  return nullptr;
}

// The start of a new row, or the full message when a whole row no longer fits.
uint8_t* new_row(stream* table, int32_t row_size, problem full, const array* full_message) {
  if (table->size - table->write < row_size) report(full, full_message);
  return table->data() + table->write;
}

// Stores the key and claims the row: a zeroed value, the write index past it.
// The value is cleared a word at a time, as rows are records of words.
uint8_t* fill_row(stream* table, uint8_t* row, int32_t row_size, const handle& key) {
  store_word(row, key.alloc_id);
  store_word(row + 4, reinterpret_cast<uint32_t>(key.payload));
  int32_t i = Key_bytes;
  for (; i + 4 <= row_size; i += 4) store_word(row + i, 0);
  for (; i < row_size; i++) row[i] = 0;
  table->write += row_size;
  return row + Key_bytes;
}

// fill_row, then the new row into the index where the search missed it.
[[gnu::always_inline]] inline uint8_t* add_row(stream* table, uint8_t* row, int32_t row_size, const handle& key,
                                               const miss& m) {
  int32_t offset = static_cast<int32_t>(row - table->data());
  uint8_t* value = fill_row(table, row, row_size, key);
  enter_new_row(m, table, offset);
  return value;
}

// The not-found report of the lookups that cannot go on without the row.
[[noreturn]] void report_not_found(const array* label, const array* middle, const slice* key, problem missing) {
  buffered_fd* err = begin_report(missing);
  report_word(key);
  write_buffered(err, label);
  write_buffered(err, middle);
  write_slice_buffered(err, key);
  write_buffered(err, Line_end);
  end_report();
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

void index_tables(allocation_descriptor* d, int32_t capacity) {
  uint32_t slots = First_slots;
  while (slots < 2 * static_cast<uint32_t>(capacity > 8 ? capacity : 8)) slots *= 2;
  handle h{};
  // Heap objects are packed without alignment; the slots are rounded up to
  // a word boundary inside their block.
  allocate(d, slots * sizeof(index_entry) + alignof(index_entry), &h);
  uint32_t start = reinterpret_cast<uint32_t>(lookup(h));
  start = (start + alignof(index_entry) - 1) & ~static_cast<uint32_t>(alignof(index_entry) - 1);
  Index.entries = reinterpret_cast<index_entry*>(start);
  Index.reserved = slots;
  use_slots(First_slots);
  Index.used = 0;
  Index.table_count = 0;
  Index.last = nullptr;  // allocate zeroed the slots: all empty
}

void restart_index() {
  if (Index.entries == nullptr) return;
  clear_index();
  use_slots(First_slots);
  Index.table_count = 0;
  Index.last = nullptr;
}

void expect_index_rows(int32_t rows) {
  if (Index.entries == nullptr) return;
  uint32_t slots = First_slots;
  while (slots < Index.reserved && slots < 2 * static_cast<uint32_t>(rows > 0 ? rows : 0)) slots *= 2;
  if (slots - 1 <= Index.mask) return;
  // The slots beyond the old mask are empty already.
  use_slots(slots);
  clear_index();
}

void unindex_tables() { Index = table_index{}; }

uint8_t* get(stream* table, const array* key, int32_t row_size, const array* label, problem missing) {
  uint8_t* value = search_array(table, key, row_size);
  if (value != nullptr) return value;
  slice name = slice_of_array(key);
  report_not_found(label, ": get: key not found: "_a, &name, missing);
}

uint8_t* get_slice(stream* table, const slice* key, int32_t row_size, const array* label, problem missing) {
  uint8_t* value = search_slice(table, key, row_size);
  if (value != nullptr) return value;
  report_not_found(label, ": get-slice: key not found: "_a, key, missing);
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

uint8_t* get_or_insert(stream* table, const array* key, int32_t row_size, allocation_descriptor* d, problem full) {
  miss m{};
  uint8_t* value = search_array(table, key, row_size, &m);
  if (value != nullptr) return value;
  uint8_t* row = new_row(table, row_size, full, "get-or-insert: table is full\n"_a);
  handle copy{};
  copy_array(d, key, &copy);
  return add_row(table, row, row_size, copy, m);
}

uint8_t* get_or_insert_slice(stream* table, const slice* key, int32_t row_size, allocation_descriptor* d,
                             problem full) {
  miss m{};
  uint8_t* value = search_slice(table, key, row_size, &m);
  if (value != nullptr) return value;
  uint8_t* row = new_row(table, row_size, full, "get-or-insert-slice: table is full\n"_a);
  handle copy{};
  slice_to_string(d, key, &copy);
  return add_row(table, row, row_size, copy, m);
}

uint8_t* get_or_insert_handle(stream* table, handle key, int32_t row_size, problem full) {
  auto* key_array = reinterpret_cast<const array*>(lookup(key));
  miss m{};
  uint8_t* value =
      key_array == nullptr ? search_null_key(table, row_size) : search_array(table, key_array, row_size, &m);
  if (value != nullptr) return value;
  uint8_t* row = new_row(table, row_size, full, "get-or-insert-handle: table is full\n"_a);
  return add_row(table, row, row_size, key, m);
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

// --- the index ---

namespace {

// Runs body with an index of capacity rows attached, then detaches it.
template <class Body> void with_index(int32_t capacity, Body body) {
  allocation_descriptor d;
  map_segment(0x10000, &d);
  d.current += 1;  // as on the Heap, where objects are packed without alignment
  index_tables(&d, capacity);
  body();
  unindex_tables();
}

}  // namespace

// Every check above again with the index attached: the same rows, the same
// values. Their tables share stack addresses, so each one meets the rows of
// the one before: a wiped and refilled table.
KOVA_CHECK(test_indexed_operations_match_the_scan) {
  with_index(64, [] {
    test_get_or_insert();
    test_get_or_insert_slice();
    test_get_or_insert_handle();
    test_get();
    test_get_slice();
    test_maybe_get();
    test_maybe_get_slice();
    test_get_or_stop();
    test_get_slice_or_stop();
    test_first_matching_row_wins();
    test_get_slice_static_keys();
  });
}

// Rows written straight into the stream after a wipe, same count, keys in
// the other order: found where they now are.
KOVA_CHECK(test_indexed_refill_behind_the_operations) {
  with_index(64, [] {
    allocation_descriptor d;
    map_segment(512, &d);
    check_table t;
    fill_check_table(t, &d, true);
    numbered_check c{"test-indexed-refill-behind-the-operations"_a, 0};
    check_numbered(&c, offset_in(t, maybe_get(&t.s, "code"_a, Check_row_size)), 20);
    wipe_stream(&t.s);
    copy_array(&d, "data"_a, reinterpret_cast<handle*>(t.s.data()));
    copy_array(&d, "code"_a, reinterpret_cast<handle*>(t.s.data() + Check_row_size));
    t.s.write = 24;
    check_numbered(&c, offset_in(t, maybe_get(&t.s, "code"_a, Check_row_size)), 32);
    check_numbered(&c, offset_in(t, maybe_get(&t.s, "data"_a, Check_row_size)), 20);
  });
}

// A null key stops the index at its row; the scan answers past it, and an
// empty slice still matches the null key. Rows inserted after it are left
// to the scan too, each found at its own row.
KOVA_CHECK(test_indexed_null_key_row) {
  with_index(64, [] {
    allocation_descriptor d;
    map_segment(512, &d);
    stream_of<60> t;
    wipe_stream(&t.s);
    copy_array(&d, "code"_a, reinterpret_cast<handle*>(t.s.data()));
    copy_array(&d, "data"_a, reinterpret_cast<handle*>(t.s.data() + 2 * Check_row_size));
    t.s.write = 36;
    numbered_check c{"test-indexed-null-key-row"_a, 0};
    slice empty{nullptr, nullptr};
    slice data = slice_of_array("data"_a);
    slice more = slice_of_array("more"_a);
    slice last = slice_of_array("last"_a);
    uint8_t* base = reinterpret_cast<uint8_t*>(&t.s);
    auto at = [&](uint8_t* value) { return static_cast<int32_t>(value - base); };
    check_numbered(&c, at(maybe_get(&t.s, "code"_a, Check_row_size)), 20);
    check_numbered(&c, at(maybe_get_slice(&t.s, &empty, Check_row_size)), 32);
    check_numbered(&c, at(maybe_get_slice(&t.s, &data, Check_row_size)), 44);
    check_numbered(&c, at(get_or_insert_slice(&t.s, &more, Check_row_size, &d)), 56);
    check_numbered(&c, at(maybe_get_slice(&t.s, &more, Check_row_size)), 56);
    check_numbered(&c, at(get_or_insert_slice(&t.s, &last, Check_row_size, &d)), 68);
    check_numbered(&c, at(get_slice(&t.s, &last, Check_row_size, "segment table"_a)), 68);
    check_numbered(&c, at(get_or_insert_slice(&t.s, &data, Check_row_size, &d)), 44);
    check_numbered(&c, t.s.write, 60);
  });
}

namespace {
constexpr int32_t Many_rows = 700;  // more than the small index below holds, its slots doubling twice
}  // namespace

// Hundreds of keys, inserted through the operations into an index of room
// for fewer: each found at its own row, the rows past the index's room too.
KOVA_CHECK(test_indexed_many_rows) {
  with_index(100, [] {
    allocation_descriptor d;
    map_segment(0x4000, &d);
    stream_of<Many_rows * Check_row_size> t;
    wipe_stream(&t.s);
    uint8_t name[4] = {'k', 0, 0, 0};
    auto key = [&](int32_t i) {
      name[1] = static_cast<uint8_t>('a' + i % 26);
      name[2] = static_cast<uint8_t>('a' + i / 26 % 26);
      name[3] = static_cast<uint8_t>('0' + i / 676);
      return slice{name, name + (i % 3 == 0 ? 3 : 4)};
    };
    int32_t misplaced = 0;
    for (int32_t i = 0; i < Many_rows; i++) {
      slice k = key(i);
      uint8_t* value = get_or_insert_slice(&t.s, &k, Check_row_size, &d);
      *reinterpret_cast<int32_t*>(value) = i;
    }
    for (int32_t i = 0; i < Many_rows; i++) {
      slice k = key(i);
      uint8_t* value = maybe_get_slice(&t.s, &k, Check_row_size);
      if (value == nullptr || *reinterpret_cast<int32_t*>(value) != i) misplaced++;
    }
    check_ints_equal(misplaced, 0, "F - test-indexed-many-rows/0"_a);
    slice absent = slice_of_array("none"_a);
    check_ints_equal(reinterpret_cast<int32_t>(maybe_get_slice(&t.s, &absent, Check_row_size)), 0,
                     "F - test-indexed-many-rows/1"_a);
  });
}

}  // namespace kova
