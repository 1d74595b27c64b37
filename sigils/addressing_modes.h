// Addressing-mode emission: an operand that sigils recognised leaves as the
// explicit ModR/M (and SIB) field words the rest of the toolchain reads,
// each a number or name with metadata naming its field.
#pragma once
#include "core/slices.h"

namespace kova {

// A "%" operand: "3/mod/direct", then the register number "/rm32". Metadata
// after the name is dropped; an unknown name ends the process.
void emit_direct_mode(buffered_fd* out, const slice* word);
// Memory through registers. Every displacement is written as 32 bits; a base
// of esp or ebp, or any index, goes through a SIB byte.
void emit_indirect_mode(buffered_fd* out, int32_t base, int32_t index, int32_t scale, int32_t displacement);
// Whether a "*" operand is an absolute address: neither "(" nor a register
// name follows the '*'.
int32_t absolute_operand_p(const slice* word);
// Memory at an absolute address: the word after its '*', metadata and all,
// becomes the 32-bit displacement.
void emit_absolute_mode(buffered_fd* out, const slice* word);

}  // namespace kova
