// The byte scans every text goes through: finding a line's newline and
// counting the bytes of a kind. Where the processor has SSE2 (every x86 of
// the last twenty years) they take sixteen bytes a step; elsewhere four, a
// word at a time. Both give the same answer for every input.
#pragma once
#include <stdint.h>

namespace kova {

// Whether the sixteen-byte scans may run here: asked of the processor once.
bool wide_scans_p();

// The first byte equal to c from p on, before end; null when there is none.
const uint8_t* find_byte(const uint8_t* p, const uint8_t* end, uint8_t c);

// The bytes equal to a or to b from p up to end (a == b counts one byte
// value); where nul is not null, whether a NUL byte is among them.
int32_t count_bytes(const uint8_t* p, const uint8_t* end, uint8_t a, uint8_t b, bool* nul);

// The word-at-a-time forms, for the self-checks that hold both to one answer.
const uint8_t* find_byte_by_words(const uint8_t* p, const uint8_t* end, uint8_t c);
int32_t count_bytes_by_words(const uint8_t* p, const uint8_t* end, uint8_t a, uint8_t b, bool* nul);

}  // namespace kova
