// Scenarios of the survey passes: the row builders of their self-checks end
// the process when a table has no room for the next word.
#include "flat-survey/flat_survey.h"
#include "survey/check_support.h"
#include "survey/survey.h"
#include "tests/probe-program/scenario.h"

namespace kova {

namespace {
// Room for one 20-byte row and one more word, so the second row stops at its
// second word.
constinit stream_of<24> Rows;
}  // namespace

KOVA_SCENARIO(stream_add5_overflow, "stream-add5-overflow") {
  stream_add5(&Rows.s, 1, 2, 3, 4, 5);
  stream_add5(&Rows.s, 1, 2, 3, 4, 5);
}

KOVA_SCENARIO(stream_add6_overflow, "stream-add6-overflow") {
  stream_add6(&Rows.s, 1, 2, 3, 4, 5, 6);
  stream_add6(&Rows.s, 1, 2, 3, 4, 5, 6);
}

KOVA_SCENARIO(stream_add2_overflow, "stream-add2-overflow") {
  stream_add2(&Rows.s, 1, 2, 3);
  stream_add2(&Rows.s, 1, 2, 3);
  stream_add2(&Rows.s, 1, 2, 3);
}

}  // namespace kova
