// Text made safe for a terminal: control bytes escaped, long lines cut.
#include "driver/hints.h"

#include "core/fixtures.h"
#include "core/number_text.h"

namespace kova {

void append_shown(stream* out, const uint8_t* text, int32_t n, int32_t limit) {
  int32_t shown = limit > 0 && n > limit ? limit : n;
  for (int32_t i = 0; i < shown; i++) {
    uint8_t c = text[i];
    if (c < 0x20 || c == 0x7f) {
      if (out->size - out->write < 4) return;
      append_byte(out, '\\');
      append_byte(out, 'x');
      append_byte_hex(out, c);
      continue;
    }
    if (out->size - out->write < 1) return;
    append_byte(out, c);
  }
  if (shown < n && out->size - out->write >= 3) write(out, "..."_a);
}

// --- self-checks ---

// Control bytes are shown escaped, and a long line is cut with "...".
KOVA_CHECK(test_append_shown) {
  stream_of<32> out;
  const array* text = "a\x1b[2Jb"_a;
  append_shown(&out.s, text->data(), static_cast<int32_t>(text->count), 0);
  check_stream_data_equal(&out.s, "a\\x1b[2Jb"_a, "F - test-append-shown/escaped"_a);
  wipe_stream(&out.s);
  append_shown(&out.s, "abcdef"_a->data(), 6, 4);
  check_stream_data_equal(&out.s, "abcd..."_a, "F - test-append-shown/cut"_a);
}

}  // namespace kova
