// Scenarios of strings and slices: a slice one byte longer than the room.
#include "core/slices.h"
#include "tests/probe-program/scenario.h"

namespace kova {

// 14 bytes of room after "Ab": 15 bytes stop at the last one.
KOVA_SCENARIO(write_slice_out_of_space, "write-slice-out-of-space") {
  stream_of<16> out;
  write(&out.s, "Ab"_a);
  const array* text = "cdefghijklmnopq"_a;
  slice s = slice_of_array(text);
  write_slice(&out.s, &s);
}

}  // namespace kova
