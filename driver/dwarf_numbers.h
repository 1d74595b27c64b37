// The number encodings that the debugging sections and the call frames
// both write: fixed-width little-endian words and LEB128. Inline: they are
// called for every byte of the line tables and frame descriptions.
#pragma once
#include "core/streams.h"

namespace kova {

// value's low bytes, least significant first: ELF and DWARF are
// little-endian here.
inline void append_little_endian(stream* s, uint32_t value, int32_t bytes) {
  if (bytes <= s->size - s->write) {  // the common case: straight into the stream
    uint8_t* to = s->data() + s->write;
    for (int32_t i = 0; i < bytes; i++) to[i] = static_cast<uint8_t>(value >> (8 * i));
    s->write += bytes;
    return;
  }
  uint8_t b[4];
  for (int32_t i = 0; i < bytes; i++) b[i] = static_cast<uint8_t>(value >> (8 * i));
  append_bytes_checked(s, b, bytes);  // what fits, then the overflow's report
}

// value in LEB128, unsigned and signed.
inline void append_unsigned_leb(stream* s, uint32_t value) {
  do {
    uint32_t byte = value & 0x7f;
    value >>= 7;
    append_little_endian(s, value != 0 ? byte | 0x80 : byte, 1);
  } while (value != 0);
}

inline void append_signed_leb(stream* s, int32_t value) {
  for (;;) {
    uint32_t byte = static_cast<uint32_t>(value) & 0x7f;
    value >>= 7;  // arithmetic: the sign stays
    bool done = (value == 0 && (byte & 0x40) == 0) || (value == -1 && (byte & 0x40) != 0);
    append_little_endian(s, done ? byte : byte | 0x80, 1);
    if (done) return;
  }
}

}  // namespace kova
