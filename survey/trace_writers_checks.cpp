// Checks of the trace writers that only survey uses; flat-survey links the
// writers too but logs nothing but label addresses.
#include "core/trace.h"
#include "survey/trace_writers.h"
#include "survey/lines.h"

namespace kova {

KOVA_CHECK(test_trace_sssns) {
  wipe_trace();
  trace_sssns("A"_a, "b"_a, "c "_a, 3, " e"_a);
  check_stream_data_equal(Trace, "Abc 0x00000003 e\n"_a, "F - test-trace-sssns"_a);
}

KOVA_CHECK(test_trace_slsls) {
  wipe_trace();
  slice b = slice_of_array("b"_a);
  slice d = slice_of_array("d"_a);
  trace_slsls("A"_a, &b, "c"_a, &d, "e"_a);
  check_stream_data_equal(Trace, "Abcde\n"_a, "F - test-trace-slsls"_a);
}

KOVA_CHECK(test_trace_slsss) {
  wipe_trace();
  slice b = slice_of_array("b"_a);
  trace_slsss("A"_a, &b, "c"_a, "d"_a, "e"_a);
  check_stream_data_equal(Trace, "Abcde\n"_a, "F - test-trace-slsss"_a);
}

}  // namespace kova
