// The number encodings that the debugging sections and the call frames
// both write: fixed-width little-endian words and LEB128.
#pragma once
#include "core/streams.h"

namespace kova {

// value's low bytes, least significant first: ELF and DWARF are
// little-endian here.
void append_little_endian(stream* s, uint32_t value, int32_t bytes);
// value in LEB128, unsigned and signed.
void append_unsigned_leb(stream* s, uint32_t value);
void append_signed_leb(stream* s, int32_t value);

}  // namespace kova
