// Scenarios of streams: every capacity error ends the process. Where the
// boundary matters, a line on standard output shows that the exact fill
// before the error succeeded.
#include "tests/probe-program/scenario.h"

#include "core/fixtures.h"

namespace kova {

KOVA_SCENARIO(stream_overflow, "stream-overflow") {
  wipe_stream(Fixture_stream);
  write(Fixture_stream, "0123456789abcdef"_a);
  write(1, "16 bytes fit\n"_a);
  write(Fixture_stream, "g"_a);
}

KOVA_SCENARIO(append_byte_out_of_space, "append-byte-out-of-space") {
  fill_stream(Fixture_target_stream, "abcdefg"_a);
  append_byte(Fixture_target_stream, 'h');
  write(1, "8 bytes fit\n"_a);
  append_byte(Fixture_target_stream, 'i');
}

KOVA_SCENARIO(read_line_too_long, "read-line-too-long") {
  fill_stream(Fixture_stream, "abcdefghij\n"_a);
  wipe_stream(Fixture_target_stream);
  read_line(Fixture_stream, Fixture_target_stream);
}

// Input that exactly fills the destination still leaves no room for the test
// that comes before every byte.
KOVA_SCENARIO(slurp_destination_too_small, "slurp-destination-too-small") {
  fill_stream(Fixture_stream, "abcdefgh"_a);
  wipe_buffered(Fixture_buffered_fd);
  wipe_stream(Fixture_target_stream);
  slurp(Fixture_buffered_fd, Fixture_target_stream);
}

}  // namespace kova
