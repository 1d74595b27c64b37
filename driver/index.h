// kova index: the program as data, for editors. One JSON document says
// every report of a build, every label with its definitions and references,
// every segment, and the address and bytes of every line that became bytes.
// A broken program is described, not refused: its reports are the document's
// diagnostics, and what could be learnt without an image is still given.
#pragma once
#include "core/streams.h"
#include "driver/pipeline.h"

namespace kova {

constexpr int32_t Index_format_version = 1;  // the document's "version"; raised when a field changes meaning

// The document for the sources b has read (read_sources), built as kova
// build would build them (flat: through flat-survey); a source that is not
// text (problem) is its diagnostic, and nothing is built. It is made in a
// buffer of 4 MiB whose bytes are written to spill_fd whenever it fills:
// the stream returned holds the rest, for the caller to write.
stream* index_document(build* b, bool flat, const source_problem& problem, int32_t spill_fd);

// The instruction table's groups as a JSON document, for completion: each
// opcode whose ModR/M reg field selects the row, as the byte words a line
// starts with, and each of its subops with its row's words.
stream* groups_document();

// Appends s[0..n) to out as the inside of a JSON string: quotes, backslashes
// and control bytes escaped, and each byte of what is not well-formed UTF-8
// (a stray or cut-short sequence, an overlong form, a surrogate, a code
// point past U+10FFFF) written as \ufffd, so the document is valid UTF-8.
void append_json_string_body(stream* out, const uint8_t* s, int32_t n);

}  // namespace kova
