// The word reader of sigils: like the core's, except that a whole "*(...)"
// expression is one word although it holds spaces. Its errors quote the
// line, so they are reported here, from the line stream.
#pragma once
#include "core/diagnostics.h"

namespace kova {

// The next word of the line at its read index into out, and the read index
// past it; spaces, tabs and carriage returns before it are skipped. Empty at
// the line's end or at a newline; a comment runs to the end of the line. A
// string literal that does not close on its line stops the run.
void next_word_or_expression(stream* line, slice* out);

// Reports "error: ", what, " in '", the line as read and a closing "'", of
// kind; the run stops.
[[noreturn]] void stop_quoting_line(problem kind, const array* what, stream* line);

}  // namespace kova
