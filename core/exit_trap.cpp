// Exit traps and the "Error: " reporters. A stop restores only the point of
// execution: whatever the abandoned routines wrote stays as it was.
#include "core/exit_trap.h"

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

}  // namespace kova
