// The Trace: an in-memory log of lines that survey and flat-survey fill with
// the layout they decide, and that the self-checks scan. It is never written
// out, so a line that no longer fits is dropped whole and the run goes on:
// a log nobody reads in filter mode must not reject a valid program.
#pragma once
#include "core/streams.h"

namespace kova {

extern stream* Trace;
extern allocation_descriptor Trace_segment;

// Maps size bytes for the Trace; its stream holds size - 12 bytes of log.
void create_trace(int32_t size);
// Appends line and a newline when both fit whole; an empty line adds nothing.
void trace(const array* line);
// The same for a line built from pieces in a scratch stream (its content).
void trace_line(stream* line);
constexpr int32_t Trace_line_capacity = 1024;  // a scratch line: two names and a number
void wipe_trace();
// Whether the unread bytes begin with line and a newline; nothing moves.
int32_t next_line_matches_p(stream* s, const array* line);
// Past the next newline, or to the write index.
void skip_next_line(stream* s);
// Searches from the read index for a whole line equal to line; a match
// leaves the read index after it, a miss leaves it where it was.
int32_t trace_scan(const array* line);
void check_trace_scan(const array* line, const array* message);
// check_trace_scan from the start of the log.
void check_trace_includes(const array* line, const array* message);

}  // namespace kova
