// Tables: streams of fixed-size rows, each an 8-byte key handle and a value.
// Search is linear in insertion order: the programs' tables are small or
// filled once, and one plain loop is easy to audit. The row size is not
// stored; every call passes it. Each operation returns the row's value.
// The driver, which holds much larger programs, may attach an index that
// finds the same rows sooner; the filters never do.
#pragma once
#include "core/diagnostics.h"
#include "core/slices.h"

namespace kova {

// Absent key: a report of kind missing, in the words label, ": get: key not
// found: ", key, newline (-slice for get_slice), the key its word.
uint8_t* get(stream* table, const array* key, int32_t row_size, const array* label, problem missing = problem::other);
uint8_t* get_slice(stream* table, const slice* key, int32_t row_size, const array* label,
                   problem missing = problem::other);
// Absent key: the message to err (flushed), then stop(trap, 1).
uint8_t* get_or_stop(stream* table, const array* key, int32_t row_size, const array* label,
                     buffered_fd* err, exit_trap* trap);
uint8_t* get_slice_or_stop(stream* table, const slice* key, int32_t row_size, const array* label,
                           buffered_fd* err, exit_trap* trap);
// Absent key: null.
uint8_t* maybe_get(stream* table, const array* key, int32_t row_size);
uint8_t* maybe_get_slice(stream* table, const slice* key, int32_t row_size);
// Absent key: a new zeroed row whose key is copied onto d; a full table: a
// report of kind full, "get-or-insert: table is full\n" (or -slice / -handle).
uint8_t* get_or_insert(stream* table, const array* key, int32_t row_size, allocation_descriptor* d,
                       problem full = problem::other);
uint8_t* get_or_insert_slice(stream* table, const slice* key, int32_t row_size, allocation_descriptor* d,
                             problem full = problem::other);
// Absent key: a new row whose key is the handle itself.
uint8_t* get_or_insert_handle(stream* table, handle key, int32_t row_size, problem full = problem::other);

// From now on every operation above finds rows through a hash index with
// room for capacity rows of all tables together (its memory, about 16 bytes
// a row, cut from d, which must outlive every table searched): the same
// rows, the same messages, the same order as the scan. Rows past that room,
// from a null or stale key on, in a sixteenth table or in a table of 256 MiB
// or more are found by the scan. Not for the filters.
void index_tables(allocation_descriptor* d, int32_t capacity);
// Forgets every table the index knows, and shrinks the slots in use back to
// the first few, when the tables searched so far will not be searched again:
// the next ones' rows then share fewer slots, in less memory, than with the
// old rows kept.
void restart_index();
// The rows the run about to begin will take into the index, at the most:
// the slots in use start as many as hold them (within the reservation), so
// that no doubling takes every row in again.
void expect_index_rows(int32_t rows);
// Detaches the index: the operations scan again.
void unindex_tables();

}  // namespace kova
