// hex's entry: standard input to standard output through 64 KiB buffers.
// Its Heap holds the whole image before it is written.
#include "hex/hex.h"

namespace kova {

constinit const bool Program_maps_trace = false;
constinit const int32_t Program_heap_capacity = 2 * Hex_output_capacity;

namespace {
constexpr int32_t Buffer_capacity = 0x10000;  // one read or write call per 64 KiB
constinit buffered_fd_of<Buffer_capacity> In{{0, {0, 0, Buffer_capacity}}};
constinit buffered_fd_of<Buffer_capacity> Out{{1, {0, 0, Buffer_capacity}}};
constinit buffered_fd_of<256> Err{{2, {0, 0, 256}}};
}  // namespace

void program_main() {
  if (Argc > 1) {
    bool help = kernel_string_matches_p(Argv[1], "--help"_a);
    if (help || kernel_string_matches_p(Argv[1], "--version"_a)) {
      write_array_to_fd(1, help ? "usage: hex < TEXT > FILE\n"
                                  "Writes the bytes of hex-byte text (two lower-case hex digits a byte,\n"
                                  "separated by spaces or newlines; '#' comments and blank lines allowed).\n"
                                  "hex test runs the self-checks.\n"_a
                                : "hex (kova) 0.1.0\n"_a);
      exit(0);
    }
    write_array_to_fd(2, "usage: hex < TEXT > FILE (or: hex --help, hex --version, hex test)\n"_a);
    exit(2);
  }
  exit_trap trap{nullptr, 0};
  kova_hex(&In.b, &Out.b, &Err.b, &trap);
}

}  // namespace kova
