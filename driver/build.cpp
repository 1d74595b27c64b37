// What a build's records answer: the source line of each of pack's lines,
// and the reports made so far.
#include "driver/build.h"

#include "core/streams.h"

namespace kova {

const int32_t* joined_lines_of_pack(const build* b) {
  return b->origins_joined ? reinterpret_cast<const int32_t*>(b->pack_origins->data()) : nullptr;
}

build_reports reports_of(const build* b) {
  return build_reports{b->kept, b->kept_count, b->error_total, b->warning_total};
}

}  // namespace kova
