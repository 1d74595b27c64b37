// The '#tls' line: a comment to every filter, and to kova build the request
// for a PT_TLS header over a template in one of the program's segments, as
// a C library's startup needs of a program that has thread-local storage.
#pragma once
#include "core/diagnostics.h"

namespace kova {

// Reads the one line of the joined sources whose first word is '#tls'
// (#tls START FILESZ MEMSZ ALIGN, START a label or an address) into *out,
// and its joined line into *line; false where there is none. Each fault of
// such a line (its words, a second one) is reported to sink as an error of
// problem::tls_line at its joined line, and then none is read.
bool read_tls_line(const stream* sources, tls_header* out, int32_t* line, diagnostic_sink* sink);

// After survey wrote image with t's header: reports at line a label t names
// that labels (survey's table, its index live) does not hold, and a
// template whose bytes lie in no one segment.
void check_tls_header(const stream* image, stream* labels, const tls_header& t, int32_t line, diagnostic_sink* sink);

}  // namespace kova
