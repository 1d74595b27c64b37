// What a program gets unless it defines its own. The definitions are weak and
// stand apart from their readers, so the compiler cannot fold the default in.
#include "core/runtime.h"
#include "core/streams.h"

namespace kova {

[[gnu::weak]] extern const int32_t Program_heap_capacity = Heap_capacity;
[[gnu::weak]] extern const int32_t Program_heap_least = 0;
[[gnu::weak]] extern const bool Program_prints_check_summary = false;
[[gnu::weak]] extern const bool Program_tests_files = false;
[[gnu::weak]] extern const bool Program_wipes_buffers = true;
[[gnu::weak]] void program_heap_exhausted() {}
[[gnu::weak]] void program_heap_refused(int32_t, int32_t) { fatal("map-segment: failed\n"_a); }

}  // namespace kova
