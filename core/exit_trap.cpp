// Exit traps and the "Error: " reporters. A stop restores only the point of
// execution: whatever the abandoned routines wrote stays as it was.
#include "core/exit_trap.h"

#include "core/fixtures.h"
#include "core/number_text.h"

namespace kova {

void stop(exit_trap* trap, int32_t status) {
  if (trap == nullptr || trap->resume == nullptr) exit(status);
  trap->value = status + 1;
  __builtin_longjmp(trap->resume, 1);
}

void report_error(exit_trap* trap, target t, const array* message) {
  write(t, "Error: "_a);
  write(t, message);
  write(t, Line_end);
  stop(trap, 1);
}

void report_error_byte(exit_trap* trap, buffered_fd* out, const array* message, int32_t byte) {
  write_buffered(out, "Error: "_a);
  write_buffered(out, message);
  write_buffered(out, ": "_a);
  write_byte_hex_buffered(out, byte);
  write_buffered(out, Line_end);
  flush(out);
  stop(trap, 1);
}

// --- self-checks ---

// The compiler must not learn that these never return, or it would drop the
// comparison that proves the stop skips it: GCC's noipa says so, and Clang,
// which lacks it, infers nothing about a function left unoptimised.
#if defined(__clang__)
#define KOVA_OPAQUE [[clang::optnone, gnu::noinline]]
#else
#define KOVA_OPAQUE [[gnu::noipa]]
#endif

namespace {
KOVA_OPAQUE void stop_with_status_1(exit_trap* trap) { stop(trap, 1); }

KOVA_OPAQUE void call_stopping_routine(exit_trap* trap) {
  stop_with_status_1(trap);
  check_ints_equal(0, 1, "F - test-stop-skips-returns-on-exit/code-after-stop"_a);
}
}  // namespace

KOVA_CHECK(test_stop_skips_returns_on_exit) {
  exit_trap trap;
  int32_t value = call_trapped(trap, [&] { call_stopping_routine(&trap); });
  check_ints_equal(value, 2, "F - test-stop-skips-returns-on-exit"_a);
  value = call_trapped(trap, [] {});
  check_ints_equal(value, 0, "F - test-stop-skips-returns-on-exit/no-stop"_a);
}

KOVA_CHECK(test_report_error_to_stream) {
  wipe_stream(Fixture_error_stream);
  exit_trap trap;
  int32_t value = call_trapped(trap, [&] { report_error(&trap, Fixture_error_stream, "bad input"_a); });
  check_ints_equal(value, 2, "F - test-report-error-to-stream: value"_a);
  check_stream_data_equal(Fixture_error_stream, "Error: bad input\n"_a, "F - test-report-error-to-stream"_a);
}

// The report is longer than the 6-byte buffer, so it shows the final flush.
KOVA_CHECK(test_report_error_byte) {
  wipe_stream(Fixture_error_stream);
  wipe_buffered(Fixture_error_buffered_fd);
  exit_trap trap;
  int32_t value =
      call_trapped(trap, [&] { report_error_byte(&trap, Fixture_error_buffered_fd, "bad byte"_a, 0x0a); });
  check_ints_equal(value, 2, "F - test-report-error-byte: value"_a);
  check_stream_data_equal(Fixture_error_stream, "Error: bad byte: 0a\n"_a, "F - test-report-error-byte"_a);
}

}  // namespace kova
