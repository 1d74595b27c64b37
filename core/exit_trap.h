// Exit traps: a stop ends the process unless its caller armed a trap, in
// which case control comes back to that caller as if the failed call had
// returned. Self-checks use this to run code that must fail, and inspect it.
#pragma once
#include "core/buffered.h"

namespace kova {

// Resume point (null: not armed), then value: 0, or a caught stop's status
// plus 1, so a stop with status 0 is told from no stop at all.
struct exit_trap {
  void** resume;
  int32_t value;
};
static_assert(sizeof(exit_trap) == 8);

// Never returns: ends the process with status when trap is null or not
// armed, else stores status + 1 and resumes after the armed call.
[[noreturn]] void stop(exit_trap* trap, int32_t status);

// Arms trap for the one call f makes, runs it, and returns the trap's value.
// The jump buffer lives in this frame, so the trap is disarmed on the way out.
template <class F> [[gnu::noinline]] int32_t call_trapped(exit_trap& trap, F f) {
  void* jump[5];
  trap.value = 0;
  trap.resume = nullptr;
  if (__builtin_setjmp(jump) == 0) {
    trap.resume = jump;
    f();
  }
  trap.resume = nullptr;
  return trap.value;
}

// "Error: ", message and a newline to t, then stop(trap, 1).
[[noreturn]] void report_error(exit_trap* trap, target t, const array* message);
// "Error: ", message, ": ", the byte as two hex digits and a newline through
// out (flushed), then stop(trap, 1).
[[noreturn]] void report_error_byte(exit_trap* trap, buffered_fd* out, const array* message, int32_t byte);

}  // namespace kova
