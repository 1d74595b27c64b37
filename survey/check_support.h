// What the self-checks of survey and flat-survey build their cases with
// (and the probe its scenarios): fixture runs, names on the Heap, and table
// rows laid word by word. None of it is part of a program's run.
#pragma once
#include "core/allocation.h"
#include "core/diagnostics.h"
#include "core/image_sink.h"

namespace kova {

// Input in the fixture input stream (and behind its buffered-fd), the
// fixture output stream and its buffered-fd emptied.
void fill_fixture_run(const array* input);
// A copy of text on the Heap, as the passes keep names.
handle heap_name(const array* text);

// Appends n words to s, testing the room for each first; no room: message
// reported, status 1.
void append_row_words(stream* s, const uint32_t* words, int32_t n, const array* message);
// One row word by word: flat-survey's label (2 words of handle, address),
// survey's segment (5) and label (6).
void stream_add2(stream* s, uint32_t a, uint32_t b, uint32_t c);
void stream_add5(stream* s, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e);
void stream_add6(stream* s, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f);
// The same from handles.
void add_segment_row(stream* segments, handle name, uint32_t start, uint32_t file_offset, uint32_t size);
void add_label_row(stream* labels, handle name, handle segment, uint32_t offset, uint32_t address);

// What a run of a survey's stage into a byte sink leaves, as a build runs
// it: the image's bytes, the record of its lines, its reports' words and
// the last one's kind and line, whether it finished and whether it kept a
// complete record of the lines.
struct sink_run {
  stream_of<256> image;
  stream_of<64 * sizeof(image_line)> lines;
  stream_of<256> errors;
  bool finished;
  bool noted;
  problem last_kind;
  int32_t last_line;
};
// Runs stage over input into a byte sink, every error asked for.
void run_into_byte_sink(const array* input, stage_function stage, sink_run* out);
// Whether two runs wrote the same lines and bytes (at least one line) and
// reported alike.
bool same_sink_runs_p(const sink_run* a, const sink_run* b);

}  // namespace kova
