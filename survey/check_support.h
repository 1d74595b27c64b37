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

// A program for a survey's stage run with its first pass's record and
// without it; finished: whether the runs end well.
struct agreement_case {
  const array* input;
  bool finished;
  const array* name;
};
// Runs stage over each case's input twice into a byte sink, *noted false
// then true (the stage keeps a record where it is true): one check a case,
// that both runs wrote the same lines and bytes and reported alike, and
// that only the second kept a record.
void check_noted_as_read(const agreement_case* cases, int32_t count, stage_function stage, bool* noted);

}  // namespace kova
