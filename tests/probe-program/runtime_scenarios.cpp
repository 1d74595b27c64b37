// Scenarios of the runtime frame: failing comparisons and their effect on
// the status, ended as a self-check run ends, and the endings that no
// self-check survives: a refused mapping, a failed write, an uncaught stop.
#include "tests/probe-program/scenario.h"

#include "core/exit_trap.h"

namespace kova {

KOVA_SCENARIO(failing_comparison, "failing-comparison") {
  check_ints_equal(1, 1, "F - test-probe-passes"_a);
  check_ints_equal(1, 2, "F - test-write-single"_a);
  check_ints_equal(3, 3, "F - test-probe-passes"_a);
  end_check_run(false);
}

// 256 failures still end with status 1, where the count would give 0.
KOVA_SCENARIO(many_failures, "256-failures") {
  for (int32_t i = 0; i < 256; i++) check_ints_equal(0, 1, "F - test-probe-fails"_a);
  end_check_run(false);
}

// kova's ending: the counts on a line of their own after the dots.
KOVA_SCENARIO(check_summary, "check-summary") {
  check_ints_equal(1, 1, "F - test-probe-passes"_a);
  check_ints_equal(1, 2, "F - test-write-single"_a);
  check_ints_equal(3, 3, "F - test-probe-passes"_a);
  end_check_run(true);
}

// Nearly 4 GiB: more than a 32-bit address space can give.
KOVA_SCENARIO(map_segment_refused, "map-segment-refused") {
  allocation_descriptor d{nullptr, nullptr};
  map_segment(-0x1000, &d);
}

// Descriptor 99 is not open; the failure ends the run silently with 255.
KOVA_SCENARIO(write_to_unopened_descriptor, "write-to-unopened-descriptor") {
  write(1, "before\n"_a);
  write(99, "lost\n"_a);
  write(1, "after\n"_a);
}

// A trap that was never armed lets the stop end the process, with its status.
KOVA_SCENARIO(stop_unarmed_trap, "stop-unarmed-trap") {
  exit_trap trap{nullptr, 0};
  stop(&trap, 7);
}

// No trap: the report reaches descriptor 2 through Stderr, flushed, and the
// stop ends the process with status 1.
KOVA_SCENARIO(report_error_byte_uncaught, "report-error-byte-uncaught") {
  report_error_byte(nullptr, Stderr, "unexpected byte"_a, 0x3a);
}

}  // namespace kova
