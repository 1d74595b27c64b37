// Hex emission: machine code leaves the system as text, each byte two
// lower-case digits and a space, least significant byte first. Nothing here
// flushes; the caller flushes when the text must reach its descriptor.
#pragma once
#include "core/slices.h"

namespace kova {

// w byte words for n (as unsigned), low byte first; w <= 0 writes nothing.
void emit_hex(buffered_fd* out, int32_t n, int32_t w);
// A name as itself and a space; a number as w byte words, metadata dropped.
void emit(buffered_fd* out, const slice* word, int32_t w);
// One byte word per byte of a.
void emit_hex_array(buffered_fd* out, const array* a);

}  // namespace kova
