// Scenarios of tables: the not-found reports, the three full tables, and a
// stale key handle. Each table is 24 bytes of 12-byte rows, so two rows fill it.
#include "core/tables.h"
#include "tests/probe-program/scenario.h"

namespace kova {

namespace {

constexpr int32_t Row_size = 12;

// A full table holding "code" and "data".
void fill_table(stream* table) {
  wipe_stream(table);
  get_or_insert(table, "code"_a, Row_size, &Heap);
  get_or_insert(table, "data"_a, Row_size, &Heap);
}

}  // namespace

KOVA_SCENARIO(get_key_not_found, "get-key-not-found") {
  stream_of<24> table;
  fill_table(&table.s);
  get(&table.s, "bss"_a, Row_size, "segment table"_a);
}

// The key is longer than Stderr's buffer, so it crosses a flush on its way.
KOVA_SCENARIO(get_slice_key_not_found, "get-slice-key-not-found") {
  stream_of<24> table;
  fill_table(&table.s);
  slice key = slice_of_array("Loop_start_12"_a);
  get_slice(&table.s, &key, Row_size, "label table"_a);
}

// With no trap to catch it, the stop ends the process with status 1.
KOVA_SCENARIO(get_or_stop_untrapped, "get-or-stop-untrapped") {
  stream_of<24> table;
  fill_table(&table.s);
  get_or_stop(&table.s, "bss"_a, Row_size, "segment table"_a, Stderr, nullptr);
}

KOVA_SCENARIO(get_or_insert_full, "get-or-insert-full") {
  stream_of<24> table;
  fill_table(&table.s);
  get_or_insert(&table.s, "bss"_a, Row_size, &Heap);
}

// 20 bytes hold one 12-byte row and 8 bytes: too few for a second row, which
// is refused rather than written past the table.
KOVA_SCENARIO(get_or_insert_partial_row, "get-or-insert-partial-row") {
  stream_of<20> table;
  wipe_stream(&table.s);
  get_or_insert(&table.s, "code"_a, Row_size, &Heap);
  write(1, "one row fits\n"_a);
  get_or_insert(&table.s, "data"_a, Row_size, &Heap);
}

KOVA_SCENARIO(get_or_insert_slice_full, "get-or-insert-slice-full") {
  stream_of<24> table;
  fill_table(&table.s);
  slice key = slice_of_array("bss"_a);
  get_or_insert_slice(&table.s, &key, Row_size, &Heap);
}

KOVA_SCENARIO(get_or_insert_handle_full, "get-or-insert-handle-full") {
  stream_of<24> table;
  fill_table(&table.s);
  handle key{};
  copy_array(&Heap, "bss"_a, &key);
  get_or_insert_handle(&table.s, key, Row_size);
}

// The key handle is resolved before anything else: a stale one is reported
// as such, even though the table is full as well.
KOVA_SCENARIO(get_or_insert_handle_stale_key, "get-or-insert-handle-stale-key") {
  stream_of<24> table;
  fill_table(&table.s);
  uint8_t* start = Heap.current;
  handle key{};
  handle over{};
  copy_array(&Heap, "bss"_a, &key);
  Heap.current = start;
  copy_array(&Heap, "bss"_a, &over);
  get_or_insert_handle(&table.s, key, Row_size);
}

}  // namespace kova
