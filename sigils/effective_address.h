// Effective-address parsing: a memory operand written after '*' ("ecx",
// "(ecx+4)", "(ecx + edx<<3 - 4)") becomes the four parts of an x86
// effective address. Numbers in an expression are hexadecimal.
#pragma once
#include "core/slices.h"
#include "sigils/words.h"

namespace kova {

// The parts of a memory operand; a parse starts from base 0, index 4 (no
// index, the SIB encoding), scale 0 and displacement 0.
struct effective_address {
  int32_t base;
  int32_t index;
  int32_t scale;         // the shift count after "<<", as written
  int32_t displacement;  // signed, 32 bits
};
static_assert(sizeof(effective_address) == 16);

// The effective address of a word that begins with '*'; a malformed
// expression ends the process with an "error: " line on standard error (a
// displacement beyond 32 bits quoting line, the line the word lies in).
effective_address parse_effective_address(const slice* word, const line_view* line);
// The number of the register whose three-letter name begins s, and s's start
// past it; an unknown name ends the process ("next-register: get-slice: ...").
int32_t next_register(slice* s);
// A signed hex number at s's start: an optional sign, optional whitespace,
// an optional "0x", digits; s's start past what was read. No digits: 0.
// When too_wide is given, it is set to 1 if the number lies outside
// -0x80000000 to 0xffffffff, what 32 bits hold with the sign applied (the
// value returned is then its low 32 bits).
int32_t next_hex_int(slice* s, int32_t* too_wide = nullptr);
// The same without sign or whitespace; too_wide is set if the digits need
// more than 32 bits.
uint32_t next_positive_hex_int(slice* s, int32_t* too_wide = nullptr);

}  // namespace kova
