// hex's entry: standard input to standard output through 64 KiB buffers.
// Its Heap holds the whole image before it is written.
#include "core/filter_arguments.h"
#include "hex/hex.h"

namespace kova {

constinit const bool Program_maps_trace = false;
constinit const int32_t Program_heap_capacity = 2 * Hex_output_capacity;

namespace {
constexpr int32_t Buffer_capacity = 0x10000;  // one read or write call per 64 KiB
constinit buffered_fd_of<Buffer_capacity> In{{0, {0, 0, Buffer_capacity}}};
constinit buffered_fd_of<Buffer_capacity> Out{{1, {0, 0, Buffer_capacity}}};
constexpr filter_description Hex{
    "hex"_a,
    "Usage: hex < TEXT > FILE\n"
    "Writes the bytes of hex-byte text (two lower-case hex digits a byte,\n"
    "separated by spaces or newlines; '#' comments and blank lines allowed).\n"_a,
    "prog.hex"_a};
}  // namespace

void program_main() {
  take_filter_arguments(&Hex);
  run_filter_stage(kova_hex, &In.b, &Out.b);
}

}  // namespace kova
