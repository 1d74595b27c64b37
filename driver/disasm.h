// kova disasm: an executable's bytes back into the notation, so that kova
// build of the text loads the same bytes at the same addresses. Each
// instruction is written as operand words from its row of the instruction
// table, with its Intel syntax in a comment; every relative target and
// every value taken for an address is a label, so the code means the same
// wherever an edit lays it, and zero padding keeps each segment's address.
#pragma once
#include "core/instructions.h"

namespace kova {

// Names by address, for the targets an instruction's text names: an open
// hash on the Heap, each address holding the index of its first name.
struct address_names {
  uint32_t* addresses;
  int32_t* values;     // -1: an empty slot
  uint32_t mask;       // slots - 1, a power of two minus one
  const slice* names;  // a value's name
};

// A table for up to count addresses, on the Heap; names[value] is a name.
void make_address_names(address_names* t, int32_t count, const slice* names);
// Gives address the value, unless it has one already.
void add_address_name(address_names* t, uint32_t address, int32_t value);
// The value of address, or -1.
int32_t address_value(const address_names* t, uint32_t address);

// Appends the instruction that d decoded from bytes, at address, in Intel
// syntax ("mov eax, [ebp+0x8]"); a relative target inside names is named,
// any other is its address (names may be null).
void write_instruction_text(stream* out, const uint8_t* bytes, const instruction_decoding* d, uint32_t address,
                            const address_names* names);

// kova disasm: the source of the ELF executable at path (with flat, of the
// raw bytes at path laid from origin) on standard output; the end.
[[noreturn]] void disassemble(const char* path, bool flat, uint32_t origin);

}  // namespace kova
