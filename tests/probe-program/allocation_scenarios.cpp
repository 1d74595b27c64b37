// Scenarios of allocation and handles: every way an allocation is refused,
// and the stale handle that lookup catches.
#include "core/allocation.h"
#include "core/limits.h"
#include "tests/probe-program/scenario.h"

namespace kova {

// 508 bytes and the alloc-id word end exactly at the end of 512: refused.
KOVA_SCENARIO(allocate_to_the_end, "allocate-to-the-end") {
  allocation_descriptor d;
  map_segment(512, &d);
  handle h{};
  allocate_raw(&d, 508, &h);
}

// Two of assort's segment streams fit on the 8 MiB Heap; the third does not.
KOVA_SCENARIO(allocate_third_segment_stream, "allocate-third-segment-stream") {
  handle h{};
  for (int32_t i = 0; i < 3; i++) {
    new_stream(&Heap, Assort_segment_capacity, 1, &h);
    write_array_to_fd(1, "stream\n"_a);
  }
}

// An array so long that its count word would wrap the request: refused.
KOVA_SCENARIO(allocate_array_wraps, "allocate-array-wraps") {
  handle h{};
  allocate_array(&Heap, 0xfffffffe, &h);
}

// A region too small to hold its own descriptor: refused, nothing written.
KOVA_SCENARIO(allocate_region_too_small, "allocate-region-too-small") {
  handle h{};
  allocate_region(&Heap, 7, &h);
}

// The descriptor is set back and a second object cut over the first: both
// handles name one block, and only the second one's id is written there.
KOVA_SCENARIO(lookup_stale_handle, "lookup-stale-handle") {
  allocation_descriptor d;
  map_segment(512, &d);
  uint8_t* start = d.current;
  handle first{};
  handle second{};
  allocate(&d, 3, &first);
  d.current = start;
  allocate(&d, 3, &second);
  check_ints_equal(reinterpret_cast<int32_t>(first.payload), reinterpret_cast<int32_t>(second.payload),
                   "F - lookup-stale-handle: same payload"_a);
  lookup(second);
  lookup(first);
}

KOVA_SCENARIO(new_stream_product_too_large, "new-stream-product-too-large") {
  handle h{};
  new_stream(&Heap, 0x10000, 0x10000, &h);
}

// The capacity fits in 32 bits, but not with the 12 header bytes.
KOVA_SCENARIO(new_stream_header_too_large, "new-stream-header-too-large") {
  handle h{};
  new_stream(&Heap, 0xfffffff4, 1, &h);
}

}  // namespace kova
