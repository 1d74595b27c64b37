// Where a line of one stage's text came from: the line of which source file,
// as the user wrote it. sigils keeps lines one for one and pack keeps the
// lines assort gives it, so only assort's regrouping needs a map, and that
// map is made by assort itself (see make_assort_probe).
#pragma once
#include "core/slices.h"

namespace kova {

// One source file in the joined text: its path and its first line there.
struct source_file {
  const char* path;
  int32_t first_line;  // 1-based, in the joined text
};

// The 1-based number of the line of text that holds the byte just before
// position (the last byte a reader took); 0 when position is 0.
int32_t line_at(const stream* text, int32_t position);
// The lines of text.
int32_t line_count(const stream* text);
// Line n (1-based) of text without its newline; false past the end.
bool nth_line(const stream* text, int32_t n, slice* line);
// The line after line *n (from 0), *n counting it; false past the end. For
// a walk over every line, where nth_line would start afresh each time.
bool nth_line_after(const stream* text, int32_t* n, slice* line);

// The source that holds joined line n, and n's number in it.
const source_file* locate(const source_file* files, int32_t file_count, int32_t n, int32_t* line_in_file);

// A text for assort that it groups exactly as it groups sigils_text (every
// line keeps the bytes assort decides by: its leading blanks and the start
// of its first word, a header line whole), each line tagged " #@N" with its
// line number N; short lines, so assort's limits are not met sooner.
void make_assort_probe(const stream* sigils_text, stream* probe);
// From assort's output of the probe: for each of its lines (1-based, index
// 0 unused) the line of sigils' text it came from. false when a line has no
// tag.
bool read_assort_probe(const stream* assorted_probe, int32_t* origins, int32_t capacity);

}  // namespace kova
