// Allocation and handles: a bump allocator that never frees, and handles
// that pair an address with the alloc-id stamped at its start, so that a
// handle no longer describing its object is caught instead of followed.
#pragma once
#include "core/streams.h"

namespace kova {

// alloc-id, then the payload's address; alloc-id 0 is the null handle.
struct handle {
  uint32_t alloc_id;
  uint8_t* payload;
};
static_assert(sizeof(handle) == 8);

extern uint32_t Next_alloc_id;  // starts at 256; one per allocation

// Cuts n + 4 bytes from d and stamps a new alloc-id into out and the block;
// no room (the last byte of d is never handed out): "allocate: failed\n".
void allocate_raw(allocation_descriptor* d, uint32_t n, handle* out);
// allocate_raw on a word boundary, for a record used through its fields
// that its caller fills in (its bytes are not zeroed).
void allocate_raw_record(allocation_descriptor* d, uint32_t n, handle* out);
// allocate_raw, then the n object bytes zeroed.
void allocate(allocation_descriptor* d, uint32_t n, handle* out);
// allocate on a word boundary: records and tables of words.
void allocate_record(allocation_descriptor* d, uint32_t n, handle* out);
// A block of n zeroed bytes on a word boundary, by its address alone: for
// the driver's tables, which live as long as the process.
void* allocate_block(allocation_descriptor* d, uint32_t n);
// The object's address, or null for the null handle; a stale handle is fatal
// ("lookup failed\n").
uint8_t* lookup(handle h);
// A zeroed array of n bytes with its count set.
void allocate_array(allocation_descriptor* d, uint32_t n, handle* out);
// A copy of a, count included.
void copy_array(allocation_descriptor* d, const array* a, handle* out);
// An n-byte object that begins with its own allocation descriptor.
void allocate_region(allocation_descriptor* d, uint32_t n, handle* out);
// n zero bytes from address; n <= 0 writes nothing.
void zero_out(uint8_t* address, int32_t n);
// Where d's next allocation would begin; release_heap hands back everything
// allocated after it, for a caller that knows none of it is read again (the
// driver gives the pages of one stage's scratch to the next).
struct heap_mark {
  uint8_t* at;
};
heap_mark mark_heap(const allocation_descriptor* d);
void release_heap(allocation_descriptor* d, heap_mark mark);
// An empty stream of length * element_size bytes, on a word boundary; a
// size beyond 32 bits: "new-stream: size too large\n".
void new_stream(allocation_descriptor* d, uint32_t length, uint32_t element_size, handle* out);

}  // namespace kova
