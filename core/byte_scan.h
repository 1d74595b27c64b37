// The byte scans every text goes through: finding a line's newline and
// counting the bytes of a kind. Where the processor has SSE2 (every x86 of
// the last twenty years) they take sixteen bytes a step; elsewhere four, a
// word at a time. Both give the same answer for every input.
#pragma once
#include <stdint.h>

namespace kova {

// Whether the sixteen-byte scans may run here: the processor's answer,
// asked by the entry routine before anything else runs.
extern bool Wide_scans;
void ask_for_wide_scans();

// The two forms of the find, the same answer from each.
const uint8_t* find_byte_wide(const uint8_t* p, const uint8_t* end, uint8_t c);
const uint8_t* find_byte_by_words(const uint8_t* p, const uint8_t* end, uint8_t c);

// The first byte equal to c from p on, before end; null when there is none.
// Inline, a line's search costs one call.
inline const uint8_t* find_byte(const uint8_t* p, const uint8_t* end, uint8_t c) {
  return Wide_scans ? find_byte_wide(p, end, c) : find_byte_by_words(p, end, c);
}

// The bytes equal to a or to b from p up to end (a == b counts one byte
// value); where nul is not null, whether a NUL byte is among them.
int32_t count_bytes(const uint8_t* p, const uint8_t* end, uint8_t a, uint8_t b, bool* nul);

// The word-at-a-time count, for the self-checks that hold both to one answer.
int32_t count_bytes_by_words(const uint8_t* p, const uint8_t* end, uint8_t a, uint8_t b, bool* nul);

// Sixteen bytes as lanes, for a scan of a kind of its own: a comparison
// gives all ones in each lane where it holds, and lane_bits one bit a lane.
// Only code compiled for SSE2, run where Wide_scans says so, may use them.
typedef char byte_lanes __attribute__((vector_size(16)));
typedef signed char signed_lanes __attribute__((vector_size(16)));  // for comparisons by size
constexpr int32_t Lane_bytes = 16;

[[gnu::target("sse2")]] inline byte_lanes load_lanes(const uint8_t* p) {
  byte_lanes v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}
[[gnu::target("sse2")]] inline byte_lanes lanes_of(uint8_t c) {
  byte_lanes v = {};
  return v + static_cast<char>(c);
}
// a and b added lane by lane, each sum wrapping as an unsigned byte does.
[[gnu::target("sse2")]] inline byte_lanes wrapping_add(byte_lanes a, byte_lanes b) {
  typedef unsigned char wrapping_lanes __attribute__((vector_size(16)));
  return reinterpret_cast<byte_lanes>(reinterpret_cast<wrapping_lanes>(a) + reinterpret_cast<wrapping_lanes>(b));
}
[[gnu::target("sse2")]] inline uint32_t lane_bits(byte_lanes matches) {
  return static_cast<uint32_t>(__builtin_ia32_pmovmskb128(matches));
}

}  // namespace kova
