// Where a line of one stage's text came from: the line of which source file,
// as the user wrote it. sigils keeps lines one for one; assort and pack each
// say, for every line they write, the line of their input it came from.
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
// The newlines from p up to end, or -1 when a NUL byte is among them: one
// pass over a source for its lines and the test that it is text.
int32_t newlines_in_text(const uint8_t* p, const uint8_t* end);
// The lines of text.
int32_t line_count(const stream* text);
// Where nth_line last found a line of one text, so that the next search
// in it starts there: callers walk a text's lines mostly forwards (the
// index, line by line of pack's text; the reports, in their lines' order).
// A caller keeps one for each text it reads so; one for a text given back,
// whose pages another may take, is set to line_cursor{} first.
struct line_cursor {
  const uint8_t* text;
  int32_t size;
  int32_t n;
  const uint8_t* start;
};
// Line n (1-based) of text without its newline; false past the end. The
// search starts from cursor where it is text's and not past n, and cursor
// is left at the line found.
bool nth_line(const stream* text, int32_t n, slice* line, line_cursor* cursor);
// The line after line *n (from 0), *n counting it; false past the end. For
// a walk over every line, where nth_line would start afresh each time.
bool nth_line_after(const stream* text, int32_t* n, slice* line);

// The source that holds joined line n, and n's number in it.
const source_file* locate(const source_file* files, int32_t file_count, int32_t n, int32_t* line_in_file);

}  // namespace kova
