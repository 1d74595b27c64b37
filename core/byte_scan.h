// The byte scans every text goes through: finding a line's newline and
// counting the bytes of a kind. Where the processor has SSE2 (every x86 of
// the last twenty years) they take sixteen bytes a step; elsewhere four, a
// word at a time. Both give the same answer for every input.
#pragma once
#include <stdint.h>

namespace kova {

// Whether the sixteen-byte scans may run here: asked of the processor once.
bool wide_scans_p();

// The sixteen-byte find, for where the processor has SSE2 (its answer is
// find_byte_by_words'), and the processor's answer: 1 yes, 0 no, -1 not
// yet asked. Inline, a line's search costs one call.
const uint8_t* find_byte_wide(const uint8_t* p, const uint8_t* end, uint8_t c);
extern int8_t Wide_scans;
const uint8_t* find_byte_by_words(const uint8_t* p, const uint8_t* end, uint8_t c);

// The first byte equal to c from p on, before end; null when there is none.
inline const uint8_t* find_byte(const uint8_t* p, const uint8_t* end, uint8_t c) {
  if (Wide_scans > 0) return find_byte_wide(p, end, c);
  return wide_scans_p() ? find_byte_wide(p, end, c) : find_byte_by_words(p, end, c);
}

// The bytes equal to a or to b from p up to end (a == b counts one byte
// value); where nul is not null, whether a NUL byte is among them.
int32_t count_bytes(const uint8_t* p, const uint8_t* end, uint8_t a, uint8_t b, bool* nul);

// The word-at-a-time count, for the self-checks that hold both to one answer.
int32_t count_bytes_by_words(const uint8_t* p, const uint8_t* end, uint8_t a, uint8_t b, bool* nul);

}  // namespace kova
