// The word reader of sigils: like the core's, except that a whole "*(...)"
// expression is one word although it holds spaces. Its errors quote the
// line, so they are reported here, from the line stream.
#pragma once
#include "core/slices.h"

namespace kova {

// The next word of the line at its read index into out, and the read index
// past it; spaces, tabs and carriage returns before it are skipped. Empty at
// the line's end or at a newline; a comment runs to the end of the line. A
// string literal that does not close on its line ends the process.
void next_word_or_expression(stream* line, slice* out);

// Writes the line as read and a closing "'" after whatever the caller has
// already put in Stderr, flushes it, and ends the process with status 1.
[[noreturn]] void stop_quoting_line(stream* line);

}  // namespace kova
