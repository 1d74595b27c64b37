// The driver's own checks of a built image: code that builds but does not do
// what its words say, found from pack's text, the image's program headers
// and survey's label table. Each finding is a warning, reported in the
// lines of pack's text; the filters make none of them.
#pragma once
#include "core/diagnostics.h"
#include "core/image_sink.h"

namespace kova {

// Reports to sink, as warnings, each segment header whose address's offset in
// its page is not where the segment loads (problem::segment_address), and
// each call or jump (e8, e9, eb, 7x, 0f 8x) whose label is in a segment that
// is not code (problem::call_to_data); a kind whose bit (1 << its number) is
// in silenced is not looked for. labels is survey's table, its index live;
// record, survey's record of packed's lines where it kept a complete one
// (null: the lines are read from packed).
void check_image(const stream* packed, const stream* image, stream* labels, const survey_record* record,
                 diagnostic_sink* sink, uint64_t silenced);

}  // namespace kova
