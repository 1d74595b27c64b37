// flat-survey: the bytes of a whole program laid out one after another from
// the fixed origin 0x9000, with no headers of any kind. Segment headers are
// skipped, so a label's address is the origin plus the bytes before it.
#pragma once
#include "core/allocation.h"
#include "core/diagnostics.h"
#include "core/image_sink.h"
#include "core/limits.h"

namespace kova {

constexpr uint32_t Flat_origin = 0x9000;
constexpr int32_t Flat_label_row_size = 12;
static_assert(Flat_label_capacity * Flat_label_row_size == Label_table_capacity);

// A label: its name and its address.
struct flat_label_row {
  handle name;
  uint32_t address;
};
static_assert(sizeof(flat_label_row) == Flat_label_row_size);

// The stage: reads the whole of io's input and writes the image to its
// output. It stands in a namespace of its own beside survey's, so that one
// program can link both.
namespace flat {
void kova_survey(stage_io* io);
}
// Reads in to its end and gives every label its address; and, where record
// is not null, notes every line in it for the second pass.
void compute_offsets(stream* in, stream* labels, survey_record* record = nullptr);
// Writes in from its read index as byte words, label references resolved.
void emit_output(stream* in, image_sink* out, stream* labels);

}  // namespace kova
