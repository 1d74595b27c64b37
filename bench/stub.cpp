// The benchmark's stub: a program built as the filters are (the same entry,
// Heap and flags) that makes the read and write calls a filter makes on the
// same sizes and nothing else, so a filter's time over the stub's is the cost
// of its own work. Arguments: read size, write size, bytes to write.
#include "core/runtime.h"

namespace kova {

namespace {

constexpr int32_t Stub_buffer_capacity = 0x100000;  // the largest call size the stub makes
constinit uint8_t Stub_buffer[Stub_buffer_capacity] = {};

// The decimal argument i, clamped to the buffer (0 when absent).
int32_t argument(int32_t i) {
  if (i >= Argc) return 0;
  int32_t n = 0;
  for (const char* c = Argv[i]; *c >= '0' && *c <= '9'; c++) n = n * 10 + (*c - '0');
  return n;
}

}  // namespace

constinit const bool Program_maps_trace = false;

void program_main() {
  int32_t read_size = argument(1), write_size = argument(2), total = argument(3);
  if (read_size <= 0 || read_size > Stub_buffer_capacity) read_size = 8;
  if (write_size <= 0 || write_size > Stub_buffer_capacity) write_size = 8;
  for (;;) {
    int32_t n = read_fd(0, Stub_buffer, read_size);
    if (n == Eintr) continue;
    if (n <= 0) break;
  }
  for (int32_t left = total; left > 0;) {
    int32_t n = write_fd(1, Stub_buffer, left < write_size ? left : write_size);
    if (n == Eintr) continue;
    if (n <= 0) exit(255);
    left -= n;
  }
  exit(0);
}

}  // namespace kova
