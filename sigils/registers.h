// The register table of sigils: the 24 register names an operand may use,
// each mapped to its 3-bit x86 register number. It is laid out whole at
// compile time, rows and key blocks included, so a lookup finds it ready and
// nothing can change it: it lives in read-only data.
#pragma once
#include "core/slices.h"

namespace kova {

constexpr int32_t Register_row_size = 12;  // key handle, then the number
constexpr int32_t Register_count = 24;     // 32-bit, 8-bit and xmm names
constexpr uint32_t Register_alloc_id = 0x11;  // in every key handle and key block

// eax..edi, al..bh, xmm0..xmm7, numbered 0 to 7 in each group.
extern stream* const Registers;

// The number of the register named by name, read from its bytes as the
// table would give it, or -1 for a name the table lacks. Inline: every
// operand asks it.
inline int32_t known_register(const slice* name) {
  if (name->start >= name->end) return -1;
  const uint8_t* p = name->start;
  switch (name->end - name->start) {
    case 2: {
      // al cl dl bl, then ah ch dh bh.
      int32_t high = p[1] == 'h' ? 4 : p[1] == 'l' ? 0 : -1;
      if (high < 0) return -1;
      switch (p[0]) {
        case 'a': return high;
        case 'c': return high + 1;
        case 'd': return high + 2;
        case 'b': return high + 3;
      }
      return -1;
    }
    case 3:
      if (p[0] != 'e') return -1;
      switch (p[1] << 8 | p[2]) {
        case 'a' << 8 | 'x': return 0;
        case 'c' << 8 | 'x': return 1;
        case 'd' << 8 | 'x': return 2;
        case 'b' << 8 | 'x': return 3;
        case 's' << 8 | 'p': return 4;
        case 'b' << 8 | 'p': return 5;
        case 's' << 8 | 'i': return 6;
        case 'd' << 8 | 'i': return 7;
      }
      return -1;
    case 4:
      return p[0] == 'x' && p[1] == 'm' && p[2] == 'm' && p[3] >= '0' && p[3] <= '7' ? p[3] - '0' : -1;
  }
  return -1;
}

// The number the table's search gives name: for a name it does not hold, the
// table's not-found error, label first, ends the process.
int32_t unknown_register_number(const slice* name, const array* label);
// The number of the register named by name; an unknown name ends the
// process with the table's not-found error, label first.
inline int32_t register_number(const slice* name, const array* label) {
  int32_t number = known_register(name);
  return number >= 0 ? number : unknown_register_number(name, label);
}
// Whether name is one of the 24 register names.
inline int32_t register_name_p(const slice* name) { return known_register(name) >= 0 ? 1 : 0; }

}  // namespace kova
