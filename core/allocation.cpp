// Allocation and handles: objects are cut in order from a descriptor and
// never given back, so allocation is one bump and a stale handle is the only
// misuse to catch. The last byte of a descriptor is never handed out: an
// allocation must end strictly below the end address.
#include "core/allocation.h"
#include "core/diagnostics.h"

#include "core/slices.h"

namespace kova {

constinit uint32_t Next_alloc_id = 256;

namespace {

// Objects lie back to back with no alignment gap, so a payload's words may
// sit at any address: every word is read and written through load_word and
// store_word, which make no assumption of alignment.
constexpr uint32_t Alloc_id_bytes = 4;  // the word that repeats the alloc-id
constexpr uint32_t Count_bytes = 4;     // an array's count word

// Arrays, streams and regions are records that every family works on
// through their fields, so each starts on a word boundary: up to three bytes
// are skipped before one. Anything else is packed where it falls.
void start_on_word_boundary(allocation_descriptor* d) {
  uint32_t misalignment = reinterpret_cast<uint32_t>(d->current) % sizeof(uint32_t);
  if (misalignment == 0) return;
  uint32_t skip = sizeof(uint32_t) - misalignment;
  if (d->current >= d->end || static_cast<uint32_t>(d->end - d->current) <= skip) report(problem::out_of_memory, "allocate: failed\n"_a);
  d->current += skip;
}

void zero_bytes(uint8_t* address, uint32_t n) {
  if (n > 0) memset(address, 0, n);
}

}  // namespace

void allocate_raw(allocation_descriptor* d, uint32_t n, handle* out) {
  uint32_t current = reinterpret_cast<uint32_t>(d->current);
  uint32_t end = reinterpret_cast<uint32_t>(d->end);
  // Measured against the room left, so a request near 4 GiB cannot wrap
  // the sum around past the end.
  uint32_t room = current < end ? end - current : 0;
  if (room <= Alloc_id_bytes || n >= room - Alloc_id_bytes) {
    if (d == &Heap && Running_stage == nullptr) program_heap_exhausted();
    report(problem::out_of_memory, "allocate: failed\n"_a);
  }
  uint8_t* payload = d->current;
  store_word(payload, Next_alloc_id);
  out->alloc_id = Next_alloc_id;
  out->payload = payload;
  Next_alloc_id++;
  d->current = payload + Alloc_id_bytes + n;
  if (d == &Heap && d->current > Heap_untouched) Heap_untouched = d->current;
}

void allocate(allocation_descriptor* d, uint32_t n, handle* out) {
  const uint8_t* untouched = Heap_untouched;
  allocate_raw(d, n, out);
  uint8_t* object = out->payload + Alloc_id_bytes;
  // Only what lies below the Heap's untouched part can hold old bytes.
  if (d == &Heap && object + n > untouched) n = object < untouched ? static_cast<uint32_t>(untouched - object) : 0;
  zero_bytes(object, n);
}

uint8_t* lookup(handle h) {
  if (h.alloc_id == 0) return nullptr;
  if (load_word(h.payload) != h.alloc_id) fatal("lookup failed\n"_a);
  return h.payload + Alloc_id_bytes;
}

void allocate_array(allocation_descriptor* d, uint32_t n, handle* out) {
  // The count word must not wrap the request into a small one.
  if (n > 0xffffffffu - Count_bytes) report(problem::out_of_memory, "allocate: failed\n"_a);
  start_on_word_boundary(d);
  allocate(d, n + Count_bytes, out);
  store_word(out->payload + Alloc_id_bytes, n);
}

void copy_array(allocation_descriptor* d, const array* a, handle* out) {
  uint32_t count = load_word(&a->count);
  allocate_array(d, count, out);
  uint8_t* bytes = out->payload + Alloc_id_bytes + Count_bytes;
  const uint8_t* from = a->data();
  for (uint32_t i = 0; i < count; i++) bytes[i] = from[i];
}

void allocate_region(allocation_descriptor* d, uint32_t n, handle* out) {
  // A region smaller than its own descriptor would be written past its end.
  if (n < sizeof(allocation_descriptor)) report(problem::out_of_memory, "allocate: failed\n"_a);
  start_on_word_boundary(d);
  allocate(d, n, out);
  uint8_t* object = out->payload + Alloc_id_bytes;
  // The region's descriptor is two words at the object's start.
  store_word(object + offsetof(allocation_descriptor, current),
             reinterpret_cast<uint32_t>(object + sizeof(allocation_descriptor)));
  store_word(object + offsetof(allocation_descriptor, end), reinterpret_cast<uint32_t>(object + n));
}

void zero_out(uint8_t* address, int32_t n) {
  if (n > 0) zero_bytes(address, static_cast<uint32_t>(n));
}

void allocate_raw_record(allocation_descriptor* d, uint32_t n, handle* out) {
  start_on_word_boundary(d);
  allocate_raw(d, n, out);
}

void allocate_record(allocation_descriptor* d, uint32_t n, handle* out) {
  start_on_word_boundary(d);
  allocate(d, n, out);
}

void new_stream(allocation_descriptor* d, uint32_t length, uint32_t element_size, handle* out) {
  uint64_t capacity = static_cast<uint64_t>(length) * element_size;
  if (capacity + sizeof(stream) > 0xffffffffu) fatal("new-stream: size too large\n"_a);
  start_on_word_boundary(d);
  allocate(d, static_cast<uint32_t>(capacity) + sizeof(stream), out);
  // allocate zeroed every byte, so both indexes are 0 and the data is clear.
  store_word(out->payload + Alloc_id_bytes + offsetof(stream, size), static_cast<uint32_t>(capacity));
}

void* allocate_block(allocation_descriptor* d, uint32_t n) {
  handle h;
  allocate_record(d, n, &h);
  return lookup(h);
}

heap_mark mark_heap(const allocation_descriptor* d) { return heap_mark{d->current}; }
// The blocks handed back were handed out before, so their bytes are no
// longer fresh zero pages: only d's untouched mark, which only rises, says
// where those begin, and it stays where it is.
void release_heap(allocation_descriptor* d, heap_mark mark) { d->current = mark.at; }

// --- self-checks ---

namespace {

// A private 512-byte descriptor, as the checks of this family use.
constexpr int32_t Check_segment_capacity = 512;

}  // namespace

KOVA_CHECK(test_allocate_raw_success) {
  allocation_descriptor d;
  map_segment(Check_segment_capacity, &d);
  uint8_t* old_current = d.current;
  uint32_t saved_id = Next_alloc_id;
  Next_alloc_id = 52;
  handle h{};
  allocate_raw(&d, 3, &h);
  check_ints_equal(h.alloc_id, 52, "F - test-allocate-raw-success: sets alloc-id in handle"_a);
  check_ints_equal(reinterpret_cast<int32_t>(h.payload), reinterpret_cast<int32_t>(old_current),
                   "F - test-allocate-raw-success: sets payload in handle"_a);
  check_ints_equal(load_word(h.payload), 52, "F - test-allocate-raw-success: sets alloc-id in payload"_a);
  check_ints_equal(Next_alloc_id, 53, "F - test-allocate-raw-success: increments Next-alloc-id"_a);
  check_ints_equal(d.current - old_current, 7, "F - test-allocate-raw-success: updates allocation descriptor"_a);
  Next_alloc_id = saved_id;
}

// The largest allocation a descriptor grants ends one byte before its end.
KOVA_CHECK(test_allocate_raw_leaves_last_byte) {
  allocation_descriptor d;
  map_segment(Check_segment_capacity, &d);
  handle h{};
  allocate_raw(&d, Check_segment_capacity - 5, &h);
  check_ints_equal(d.end - d.current, 1, "F - test-allocate-raw-leaves-last-byte"_a);
}

KOVA_CHECK(test_lookup_success) {
  allocation_descriptor d;
  map_segment(Check_segment_capacity, &d);
  handle h{};
  allocate_raw(&d, 3, &h);
  check_ints_equal(reinterpret_cast<int32_t>(lookup(h)), reinterpret_cast<int32_t>(h.payload + 4),
                   "F - test-lookup-success"_a);
}

KOVA_CHECK(test_lookup_null_returns_null) {
  handle h{0, nullptr};
  check_ints_equal(reinterpret_cast<int32_t>(lookup(h)), 0, "F - test-lookup-null-returns-null"_a);
}

KOVA_CHECK(test_allocate_array) {
  allocation_descriptor d;
  map_segment(Check_segment_capacity, &d);
  uint8_t* old_current = d.current;
  uint32_t saved_id = Next_alloc_id;
  for (uint8_t* p = d.current; p < d.end; p++) *p = 0xff;  // stale bytes to be cleared
  Next_alloc_id = 52;
  handle h{};
  allocate_array(&d, 3, &h);
  check_ints_equal(h.alloc_id, 52, "F - test-allocate-array: sets alloc-id in handle"_a);
  check_ints_equal(load_word(h.payload), 52, "F - test-allocate-array: sets alloc-id in payload"_a);
  check_ints_equal(load_word(h.payload + 4), 3, "F - test-allocate-array: sets array size in payload"_a);
  check_ints_equal(static_cast<int32_t>(load_word(h.payload + 8) & 0xffffff), 0, "F - test-allocate-array: zeroes the bytes"_a);
  check_ints_equal(Next_alloc_id, 53, "F - test-allocate-array: increments Next-alloc-id"_a);
  check_ints_equal(d.current - old_current, 11, "F - test-allocate-array: updates allocation descriptor"_a);
  Next_alloc_id = saved_id;
}

KOVA_CHECK(test_copy_array) {
  allocation_descriptor d;
  map_segment(Check_segment_capacity, &d);
  uint8_t* old_current = d.current;
  uint32_t saved_id = Next_alloc_id;
  Next_alloc_id = 52;
  const array* original = "Abcdefghijkl"_a;
  handle h{};
  copy_array(&d, original, &h);
  auto* copy = reinterpret_cast<const array*>(lookup(h));
  check_ints_equal(h.alloc_id, 52, "F - test-copy-array: sets alloc-id in handle"_a);
  check_ints_equal(load_word(h.payload), 52, "F - test-copy-array: sets alloc-id in payload"_a);
  check_ints_equal(copy->count, 12, "F - test-copy-array: sets array size in payload"_a);
  check_same_string(copy, original, "F - test-copy-array: copies the bytes"_a);
  check_ints_equal(Next_alloc_id, 53, "F - test-copy-array: increments Next-alloc-id"_a);
  check_ints_equal(d.current - old_current, 20, "F - test-copy-array: updates allocation descriptor"_a);
  Next_alloc_id = saved_id;
}

// A region is a descriptor of its own: n - 8 bytes, under the same rules.
KOVA_CHECK(test_allocate_region) {
  allocation_descriptor d;
  map_segment(Check_segment_capacity, &d);
  handle h{};
  allocate_region(&d, 32, &h);
  auto* region = reinterpret_cast<allocation_descriptor*>(lookup(h));
  uint8_t* object = reinterpret_cast<uint8_t*>(region);
  check_ints_equal(region->current - object, 8, "F - test-allocate-region: current after its descriptor"_a);
  check_ints_equal(region->end - object, 32, "F - test-allocate-region: end at the object's end"_a);
  handle inner{};
  allocate_raw(region, 19, &inner);  // 23 of the 24 bytes: all but the last
  check_ints_equal(reinterpret_cast<int32_t>(inner.payload), reinterpret_cast<int32_t>(object + 8),
                   "F - test-allocate-region: allocates from the region"_a);
  check_ints_equal(region->end - region->current, 1, "F - test-allocate-region: keeps the last byte"_a);
}

KOVA_CHECK(test_zero_out) {
  uint8_t bytes[4] = {0x34, 0x35, 0x36, 0x37};
  zero_out(bytes, 3);
  zero_out(bytes + 3, 0);
  zero_out(bytes + 3, -1);
  check_ints_equal(static_cast<int32_t>(load_word(bytes)), 0x37000000, "F - test-zero-out"_a);
}

KOVA_CHECK(test_new_stream) {
  allocation_descriptor d;
  map_segment(Check_segment_capacity, &d);
  uint8_t* old_current = d.current;
  handle h{};
  new_stream(&d, 3, 2, &h);
  auto* s = reinterpret_cast<stream*>(lookup(h));
  check_ints_equal(reinterpret_cast<int32_t>(h.payload), reinterpret_cast<int32_t>(old_current),
                   "F - test-new-stream: returns current pointer of allocation descriptor"_a);
  check_ints_equal(s->size, 6, "F - test-new-stream: sets size correctly"_a);
  check_ints_equal(s->write, 0, "F - test-new-stream: starts empty"_a);
  check_ints_equal(d.current - old_current, 22, "F - test-new-stream: updates allocation descriptor"_a);
}

// After an object of odd size, an array, a stream and a region each still
// start on a word boundary; a raw allocation is packed where it falls.
KOVA_CHECK(test_records_on_word_boundary) {
  allocation_descriptor d;
  map_segment(Check_segment_capacity, &d);
  handle odd{};
  allocate(&d, 1, &odd);
  uint8_t* packed = d.current;
  handle raw{};
  allocate(&d, 2, &raw);
  check_ints_equal(reinterpret_cast<int32_t>(raw.payload), reinterpret_cast<int32_t>(packed),
                   "F - test-records-on-word-boundary: raw allocation packed"_a);
  handle h{};
  allocate_array(&d, 3, &h);
  check_ints_equal(static_cast<int32_t>(reinterpret_cast<uint32_t>(lookup(h)) % 4), 0,
                   "F - test-records-on-word-boundary: array"_a);
  new_stream(&d, 3, 1, &h);
  check_ints_equal(static_cast<int32_t>(reinterpret_cast<uint32_t>(lookup(h)) % 4), 0,
                   "F - test-records-on-word-boundary: stream"_a);
  check_ints_equal(reinterpret_cast<stream*>(lookup(h))->size, 3, "F - test-records-on-word-boundary: stream size"_a);
  allocate_region(&d, 9, &h);
  check_ints_equal(static_cast<int32_t>(reinterpret_cast<uint32_t>(lookup(h)) % 4), 0,
                   "F - test-records-on-word-boundary: region"_a);
}

}  // namespace kova
