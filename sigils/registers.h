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
// table would give it, or -1 for a name the table lacks.
int32_t known_register(const slice* name);
// The number of the register named by name; an unknown name ends the
// process with the table's not-found error, label first.
int32_t register_number(const slice* name, const array* label);
// Whether name is one of the 24 register names.
int32_t register_name_p(const slice* name);

}  // namespace kova
