// What a build's records answer: the source line of a stage's line, through
// the origins assort and pack kept.
#include "driver/build.h"

#include "core/streams.h"

namespace kova {

int32_t source_line_of(const build* b, int32_t depth, int32_t n) {
  if (n <= 0) return 0;
  if (depth == 2) {
    const stream* pack = b->pack_origins;
    if (pack == nullptr || n > pack->write / 4) return 0;
    n = static_cast<int32_t>(load_word(const_cast<stream*>(pack)->data() + 4 * (n - 1)));
    if (b->origins_joined) return n;
    depth = 1;
  }
  if (depth == 1) {
    const stream* assort = b->assort_origins;
    if (assort == nullptr || n > assort->write / 4) return 0;
    n = static_cast<int32_t>(load_word(const_cast<stream*>(assort)->data() + 4 * (n - 1)));
  }
  return n;
}

const int32_t* joined_lines_of_pack(const build* b) {
  return b->origins_joined ? reinterpret_cast<const int32_t*>(b->pack_origins->data()) : nullptr;
}

build_reports reports_of(const build* b) {
  return build_reports{b->kept, b->kept_count, b->error_total, b->warning_total};
}

}  // namespace kova
