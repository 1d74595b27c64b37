// The checks of write-int. Only sigils links this file, so its self-check
// run is the one that carries them.
#include "core/fixtures.h"
#include "core/number_text.h"

namespace kova {

KOVA_CHECK(test_write_int_single) {
  wipe_stream(Fixture_stream);
  write_int(Fixture_stream, 0x64636261);
  check_stream_data_equal(Fixture_stream, "abcd"_a, "F - test-write-int-single"_a);
}

KOVA_CHECK(test_write_int_appends) {
  wipe_stream(Fixture_stream);
  write_int(Fixture_stream, 0x64636261);
  write_int(Fixture_stream, 0x68676665);
  check_stream_data_equal(Fixture_stream, "abcdefgh"_a, "F - test-write-int-appends"_a);
}

}  // namespace kova
