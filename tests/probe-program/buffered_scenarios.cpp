// Scenarios of buffered files: the errors that end the process, a line too
// long, an exhausted stream, and a flush to or a refill from a descriptor
// that is not open (99).
#include "tests/probe-program/scenario.h"

#include "core/fixtures.h"

namespace kova {

KOVA_SCENARIO(read_line_buffered_too_long, "read-line-buffered-too-long") {
  fill_stream(Fixture_stream, "abcdefghij\n"_a);
  wipe_buffered(Fixture_buffered_fd);
  wipe_stream(Fixture_target_stream);
  read_line_buffered(Fixture_buffered_fd, Fixture_target_stream);
}

KOVA_SCENARIO(read_byte_empty_stream, "read-byte-empty-stream") {
  fill_stream(Fixture_stream, "A"_a);
  read_byte(Fixture_stream);
  write(1, "one byte read\n"_a);
  read_byte(Fixture_stream);
}

namespace {
constinit buffered_fd_of<Standard_buffer_capacity> Unopened_output{{target(99), {0, 0, Standard_buffer_capacity}}, {}};
constinit buffered_fd_of<Standard_buffer_capacity> Unopened_input{{target(99), {0, 0, Standard_buffer_capacity}}, {}};
}  // namespace

KOVA_SCENARIO(flush_to_unopened_descriptor, "flush-to-unopened-descriptor") {
  write_buffered(&Unopened_output.b, "abc"_a);
  flush(&Unopened_output.b);
}

KOVA_SCENARIO(read_byte_buffered_fails, "read-byte-buffered-fails") {
  read_byte_buffered(&Unopened_input.b);
}

}  // namespace kova
