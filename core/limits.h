// What a program can hold: every capacity a stage reports when it is
// exceeded, in one place, so that the stages, the driver's messages and the
// documentation name the same number. A stage that keeps a name of its own
// for one of these defines it from here; where two stages must agree, the
// agreement is asserted beside the code that relies on it.
#pragma once
#include <stdint.h>

namespace kova {

// --- lines ---

constexpr int32_t Line_capacity = 512;          // a line of notation that sigils, assort and survey read, newline included
constexpr int32_t Pack_line_capacity = 0x1000;  // a line that pack reads, newline included (4096, as its message says)

// --- segments and labels ---

constexpr int32_t Segment_capacity = 10;            // segments in one program: assort's table, survey's, the driver's layout
constexpr int32_t Label_capacity = 16384;           // labels in one program, survey's rows of 24 bytes
constexpr int32_t Flat_label_capacity = 32768;      // labels in one program, flat-survey's rows of 12 bytes
constexpr int32_t Label_table_capacity = 0x60000;   // bytes of the label table both surveys fill: either count of rows

// --- whole texts ---

constexpr int32_t Survey_input_capacity = 0x600000;     // survey's and flat-survey's whole input, 6 MiB
constexpr uint32_t Assort_segment_capacity = 0x300000;  // one segment's lines in the assort filter, 3 MiB: its Heap holds two
constexpr int32_t Pack_output_capacity = 0x1000000;     // pack's packed text, 16 MiB, well past what survey reads
constexpr int32_t Hex_output_capacity = 0x1000000;      // the image hex holds before writing it, 16 MiB

// --- the driver, which holds every stage's text at once ---

constexpr int32_t Driver_source_capacity = 0x10000000;  // the sources of one build, joined, 256 MiB
constexpr int32_t Driver_index_capacity = 0x20000;      // rows the index of the stages' tables holds at the start
constexpr int32_t Driver_segment_count = 64;            // segments in one program kova builds: assort's and survey's tables widen to it

}  // namespace kova
