// Scenarios of the runtime frame: failing comparisons and their effect on
// the status, as a self-check run would show them.
#include "tests/probe-program/scenario.h"

namespace kova {

KOVA_SCENARIO(failing_comparison, "failing-comparison") {
  check_ints_equal(1, 1, "F - test-probe-passes"_a);
  check_ints_equal(1, 2, "F - test-write-single"_a);
  check_ints_equal(3, 3, "F - test-probe-passes"_a);
  exit(Test_failures);
}

// 256 failures: the kernel keeps the low 8 bits of the status, so 0.
KOVA_SCENARIO(many_failures, "256-failures") {
  for (int32_t i = 0; i < 256; i++) check_ints_equal(0, 1, "F - test-probe-fails"_a);
  exit(Test_failures);
}

}  // namespace kova
