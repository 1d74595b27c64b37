// Scenarios of number text: bad digit characters and streams without room
// for a number end the process with a message that names the operation.
#include "tests/probe-program/scenario.h"

#include "core/fixtures.h"
#include "core/number_text.h"

namespace kova {

KOVA_SCENARIO(invalid_hex_char, "invalid-hex-char") {
  slice s = slice_of_array("3G"_a);
  parse_hex_int_from_slice(&s);
}

KOVA_SCENARIO(not_a_decimal_digit, "not-a-decimal-digit") { to_decimal_digit('x'); }

KOVA_SCENARIO(write_int32_decimal_out_of_space, "write-int32-decimal-out-of-space") {
  wipe_stream(Fixture_target_stream);
  write_int32_decimal(Fixture_target_stream, -1234567);
  write(1, "8 bytes fit\n"_a);
  write_int32_decimal(Fixture_target_stream, 5);
}

// Three bytes of room are not enough for a word.
KOVA_SCENARIO(write_int_out_of_space, "write-int-out-of-space") {
  fill_stream(Fixture_target_stream, "a"_a);
  write_int(Fixture_target_stream, 0x64636261);
  write(1, "5 bytes fit\n"_a);
  write_int(Fixture_target_stream, 0x68676665);
}

}  // namespace kova
