// pack's entry: its own 64 KiB buffers on descriptors 0 and 1 (the 8-byte
// standard ones would cost a system call per 8 bytes), its arguments, and
// the stage itself, which stops with status 1 on an error.
#include "core/buffered.h"
#include "core/filter_arguments.h"
#include "pack/pack.h"

namespace kova {

constinit const bool Program_maps_trace = false;

namespace {
constexpr int32_t Io_buffer_capacity = 0x10000;     // standard input and output
constinit buffered_fd_of<Io_buffer_capacity> Input{{target(0), {0, 0, Io_buffer_capacity}}, {}};
constinit buffered_fd_of<Io_buffer_capacity> Output{{target(1), {0, 0, Io_buffer_capacity}}, {}};
constexpr filter_description Pack{
    "pack"_a,
    "Usage: pack < INPUT > OUTPUT\n"
    "Packs operand words (3/mod/direct, 1/imm32, \"text\") into byte words for survey.\n"_a,
    "prog.kova"_a};
}  // namespace

void program_main() {
  take_filter_arguments(&Pack);
  run_filter_stage(kova_pack, &Input.b, &Output.b);
}

}  // namespace kova
