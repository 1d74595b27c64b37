// The instruction table: every IA-32 instruction form of 32-bit protected
// mode, one row a form, which pack's checks, the disassembler and the
// listing all read. It is data, in opcode order: a reader finds an opcode
// by eye, and a question about an instruction is answered from its row.
// 16-bit addressing (a 67 prefix) is decoded, since the processor runs it.
#pragma once
#include "core/slices.h"
#include "core/streams.h"

namespace kova {

// --- the codes a row is written in ---

// Maps: the opcode bytes before the row's opcode byte.
constexpr uint8_t Map_one = 0;   // none
constexpr uint8_t Map_0f = 1;    // 0f
constexpr uint8_t Map_0f38 = 2;  // 0f 38
constexpr uint8_t Map_0f3a = 3;  // 0f 3a
constexpr uint8_t Map_0f0f = 4;  // 0f 0f, the opcode byte after the operands

// What the ModR/M reg field holds, and what a register r/m names.
constexpr uint8_t Class_none = 0;     // no ModR/M byte follows the opcode
constexpr uint8_t Class_subop = 1;    // reg selects the row (a group)
constexpr uint8_t Class_ignored = 2;  // reg is read by nothing
constexpr uint8_t Class_r8 = 3;       // al cl dl bl ah ch dh bh
constexpr uint8_t Class_r16 = 4;      // ax .. di
constexpr uint8_t Class_r32 = 5;      // eax .. edi, whatever the operand size
constexpr uint8_t Class_rv = 6;       // eax .. edi, or ax .. di under a 66 prefix
constexpr uint8_t Class_mm = 7;       // mm0 .. mm7
constexpr uint8_t Class_xmm = 8;      // xmm0 .. xmm7
constexpr uint8_t Class_sreg = 9;     // es cs ss ds fs gs
constexpr uint8_t Class_cr = 10;      // control registers
constexpr uint8_t Class_dr = 11;      // debug registers
constexpr uint8_t Class_tr = 12;      // test registers
constexpr uint8_t Class_bnd = 13;     // bnd0 .. bnd3
constexpr uint8_t Class_st = 14;      // st(0) .. st(7)

// Which ModR/M shapes a row takes.
constexpr uint8_t Mode_none = 0;          // no ModR/M byte
constexpr uint8_t Mode_any = 1;           // a register (mod 3) or memory
constexpr uint8_t Mode_memory = 2;        // memory only (mod 0, 1, 2)
constexpr uint8_t Mode_register = 3;      // register only (mod 3)
constexpr uint8_t Mode_register_any = 4;  // a register whatever mod says, no displacement

// What follows the ModR/M, SIB and displacement.
constexpr uint8_t Tail_none = 0;
constexpr uint8_t Tail_imm8 = 1;
constexpr uint8_t Tail_imm16 = 2;
constexpr uint8_t Tail_imm32 = 3;        // imm16 under a 66 prefix
constexpr uint8_t Tail_imm16_imm8 = 4;   // enter
constexpr uint8_t Tail_rel8 = 5;         // a target, from the end of the instruction
constexpr uint8_t Tail_rel32 = 6;        // rel16 under a 66 prefix
constexpr uint8_t Tail_offset32 = 7;     // an absolute address, 16 bits under a 67 prefix
constexpr uint8_t Tail_far_pointer = 8;  // ptr16:32, ptr16:16 under a 66 prefix

// Which of 66, f2 and f3 leave a row without a mandatory prefix its meaning
// (otherwise such a prefix selects another row, or no instruction); and
// whether a 67 prefix (16-bit addressing) makes any row no instruction.
constexpr uint8_t Keep_66 = 1;
constexpr uint8_t Keep_f2 = 2;
constexpr uint8_t Keep_f3 = 4;
constexpr uint8_t Refuse_67 = 8;  // the bound-register instructions

// --- the table ---

// One instruction form. prefix is the mandatory prefix (0, 0x66, 0xf2,
// 0xf3); subop the reg field the row is for (-1: any); fixed_rm the r/m of
// a register-only row that names one ModR/M byte (-1: any). The mnemonic is
// Intel syntax for a 32-bit operand size ("add r/m32, imm8"); meaning is a
// few words on what it does.
struct instruction_form {
  uint8_t map;
  uint8_t prefix;
  uint8_t keep;
  uint8_t opcode;
  int8_t subop;
  int8_t fixed_rm;
  uint8_t reg;
  uint8_t rm;
  uint8_t mode;
  uint8_t tail;
  const array* mnemonic;
  const array* meaning;
};
static_assert(sizeof(instruction_form) == 12 + 2 * sizeof(void*));

// Rows by map, then opcode, then mandatory prefix (none, 66, f2, f3).
extern const instruction_form Instruction_forms[];
extern const int32_t Instruction_form_count;

// The bytes an instruction begins with: its legacy prefixes, its map bytes
// (0f, 0f 38, 0f 3a) and its opcode byte.
struct instruction_head {
  int32_t length;        // up to and including the opcode byte
  int32_t prefix_count;  // legacy prefix bytes
  uint8_t map;           // Map_one .. Map_0f3a (0f 0f reads as Map_0f, opcode 0f)
  uint8_t opcode;
  uint8_t prefixes;      // Keep_66, Keep_f2 and Keep_f3 for the prefixes given
  uint8_t last_rep;      // the last of f2 and f3, or 0
  bool address_16;       // a 67 prefix
};

// What the decoder learnt of one instruction: where each field lies.
struct instruction_decoding {
  const instruction_form* form;
  int32_t prefix_count;       // legacy prefix bytes before the opcode
  int32_t opcode_at;          // the row's opcode byte (for Map_0f0f, the last byte)
  int32_t modrm_at;           // -1: none
  int32_t sib_at;             // -1: none
  int32_t displacement_at;    // where the displacement starts
  int32_t displacement_size;  // 0, 1, 2 or 4
  int32_t tail_at;            // immediates, target or offset
  int32_t tail_size;
  int32_t length;
  int32_t operand_16;         // a 66 prefix that is not the row's mandatory one
  int32_t address_16;         // a 67 prefix: 16-bit ModR/M and offsets
};

// --- lookups ---

// The rows of one opcode under one mandatory prefix (0 for none), adjacent
// in the table: the first, with their number in *count; null and 0 if none.
const instruction_form* opcode_forms(uint8_t map, uint8_t prefix, uint8_t opcode, int32_t* count);
// The row of an opcode for a ModR/M byte (-1 where the opcode takes none)
// after the prefixes 66, f2, f3 (bits Keep_66, Keep_f2, Keep_f3; last_rep
// the last of f2/f3, or 0): a row of the last f2/f3 (else of a 66) as
// mandatory prefix first, else the unprefixed row if it keeps them all;
// null if none.
const instruction_form* find_form(uint8_t map, uint8_t opcode, int32_t modrm, uint8_t prefixes, int32_t last_rep);
// Whether a ModR/M byte follows the opcode.
inline bool form_has_modrm_p(const instruction_form* f) { return f->mode != Mode_none; }
// 1 when the opcode's rows take a ModR/M byte (all of an opcode's rows
// agree), 0 when they take none, -1 when the table holds no row of it.
int32_t opcode_has_modrm(uint8_t map, uint8_t opcode);
// Whether a row takes this ModR/M byte: its subop, its mod, its one r/m.
bool form_takes_modrm_p(const instruction_form* f, int32_t modrm);
// The rows a head's opcode may be (the rows of its selecting prefix, the
// last f2/f3 else a 66, where it has any; else the unprefixed rows), the
// first with their number in *count; null and 0 if none.
const instruction_form* head_forms(const instruction_head* h, int32_t* count);
// Whether the row's imm8 is sign-extended to its operand's size (83, 6a,
// 6b): a byte of 80 to ff is then a negative number.
bool form_sign_extends_imm8_p(const instruction_form* f);
// The bytes after the displacement, for the operand and address sizes.
int32_t form_tail_size(const instruction_form* f, int32_t operand_16, int32_t address_16);

// The instruction's name: its mnemonic's first word ("mov", "lea"), up to a
// space or a parenthesis.
slice form_name(const instruction_form* f);
// The name of register number (0-7) of a class; a Class_rv register is
// 16-bit under a 66 prefix. Null where the class has no such register.
const array* register_name(uint8_t register_class, int32_t number, bool operand_16);

// --- decoding ---

// Reads the head of the instruction at bytes[0..n) into *out: its length,
// 0 if the bytes end before its opcode byte.
int32_t read_instruction_head(const uint8_t* bytes, int32_t n, instruction_head* out);

// Decodes the instruction at bytes[0..n): its length, with where its fields
// lie in *out; 0 if the bytes begin no instruction of the table, end before
// it does, or run past 15 bytes.
int32_t decode_instruction(const uint8_t* bytes, int32_t n, instruction_decoding* out);
// The length of the instruction at bytes[0..n), 0 if none (as above).
int32_t instruction_length(const uint8_t* bytes, int32_t n);

// The length of a VEX (c4, c5) or EVEX (62) instruction at bytes[0..n),
// its legacy prefixes included: the table describes none of them, but their
// length is known from their own bytes. 0 where the bytes begin none (c4,
// c5 and 62 before a ModR/M byte of mod 0 to 2 are les, lds and bound), end
// before it does, or run past 15 bytes.
int32_t vector_instruction_length(const uint8_t* bytes, int32_t n);

// --- what the processor refuses ---

// Why the processor refuses, in 32-bit mode at any privilege, the
// instruction that d decoded from bytes (a lock prefix on an instruction
// or destination that cannot take it, mov to cs, a 64-bit-mode-only form,
// a control, debug or test register that does not exist); null where it
// runs. Privileged instructions that exist (hlt, in, mov to cr0) run.
const array* processor_refusal(const uint8_t* bytes, const instruction_decoding* d);

}  // namespace kova
