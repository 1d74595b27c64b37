// The instruction table and its decoder. Each row is one form as objdump
// decodes it in 32-bit mode (tests/instructions checks every row against it);
// a group opcode has a row per subop, and a register-only row per ModR/M
// byte where each byte is its own instruction (d9 e0 fchs). The decoder
// finds an opcode's rows through an index made from the table at compile
// time (pack asks once per instruction, the disassembler once per byte
// string), then scans those few rows.
#include "core/instructions.h"

namespace kova {

namespace {

// The row codes, short so that a row fits a line.
constexpr uint8_t M1 = Map_one, M0f = Map_0f, M38 = Map_0f38, M3a = Map_0f3a, M3d = Map_0f0f;
// The prefix column holds the prefix byte itself, so opcode_forms can compare it with the byte met
// in the instruction; 0 marks a row that needs no prefix. For 0f 10 the four values select movups,
// movupd, movsd and movss.
constexpr uint8_t P__ = 0, P66 = 0x66, Pf2 = 0xf2, Pf3 = 0xf3;
// The keep column says which of 66, f2 and f3 an unprefixed row tolerates. find_form gives null
// when the instruction carries one outside the set: K0 on paddb refuses f3 0f fc, while Ka on ret
// lets f3 c3 through. K0b tolerates none of the three either, and also makes decode_instruction
// refuse a 67 in front of a memory operand.
constexpr uint8_t K0 = 0, K6 = Keep_66, K2 = Keep_f2, K3 = Keep_f3, K62 = K6 | K2, K23 = K2 | K3,
                  Ka = K6 | K2 | K3, K0b = Refuse_67;
// A -1 in the subop or fixed-rm column leaves that field untested. 0 could not serve for this,
// being a real subop (add in group 81) and a real rm value (fchs, d9 e0).
constexpr int8_t s_ = -1, f_ = -1;
// What the reg and rm fields name, which register_name turns into text. rv follows the operand
// size, so number 1 is cx under a 66 and ecx otherwise, while r32 stays 32 bits wide. sb marks a
// reg field that is part of the opcode, ig one whose value is not looked at, and no a field that
// names no register.
constexpr uint8_t no = Class_none, sb = Class_subop, ig = Class_ignored, r8 = Class_r8, r16 = Class_r16,
                  r32 = Class_r32, rv = Class_rv, mm = Class_mm, xm = Class_xmm, sg = Class_sreg, cr = Class_cr,
                  dr = Class_dr, tr = Class_tr, bd = Class_bnd, st = Class_st;
// Which mod values a row takes. Mo refuses mod 3 and Ro demands it, so one opcode can hold two
// instructions: 0f 12 is movlps with memory and movhlps between registers. Rx takes whatever mod
// is there, and the decoder then reads no SIB byte and no displacement.
constexpr uint8_t nm = Mode_none, RM = Mode_any, Mo = Mode_memory, Ro = Mode_register, Rx = Mode_register_any;
// What follows the operand bytes. form_tail_size turns the code into a count: iz and jz are 4
// bytes, or 2 under an operand-size 66; mo is 4, or 2 under a 67; ap is 6 or 4; iwb is the 2 + 1
// of enter.
constexpr uint8_t i_ = Tail_none, ib = Tail_imm8, iw = Tail_imm16, iz = Tail_imm32, iwb = Tail_imm16_imm8,
                  jb = Tail_rel8, jz = Tail_rel32, mo = Tail_offset32, ap = Tail_far_pointer;

}  // namespace

// map  prefix keep opcode subop fixed-rm  reg rm mode tail  mnemonic  meaning
constexpr instruction_form Instruction_forms[] = {
    // the one-byte map
    {M1, P__, Ka, 0x00, s_, f_, r8, r8, RM, i_, "add r/m8, r8"_a, "add r8 to r/m8"_a},
    {M1, P__, Ka, 0x01, s_, f_, rv, rv, RM, i_, "add r/m32, r32"_a, "add r32 to r/m32"_a},
    {M1, P__, Ka, 0x02, s_, f_, r8, r8, RM, i_, "add r8, r/m8"_a, "add r/m8 to r8"_a},
    {M1, P__, Ka, 0x03, s_, f_, rv, rv, RM, i_, "add r32, r/m32"_a, "add r/m32 to r32"_a},
    {M1, P__, Ka, 0x04, s_, f_, no, no, nm, ib, "add al, imm8"_a, "add imm8 to al"_a},
    {M1, P__, Ka, 0x05, s_, f_, no, no, nm, iz, "add eax, imm32"_a, "add imm32 to eax"_a},
    {M1, P__, Ka, 0x06, s_, f_, no, no, nm, i_, "push es"_a, "push es"_a},
    {M1, P__, Ka, 0x07, s_, f_, no, no, nm, i_, "pop es"_a, "pop into es"_a},
    {M1, P__, Ka, 0x08, s_, f_, r8, r8, RM, i_, "or r/m8, r8"_a, "or r8 into r/m8"_a},
    {M1, P__, Ka, 0x09, s_, f_, rv, rv, RM, i_, "or r/m32, r32"_a, "or r32 into r/m32"_a},
    {M1, P__, Ka, 0x0a, s_, f_, r8, r8, RM, i_, "or r8, r/m8"_a, "or r/m8 into r8"_a},
    {M1, P__, Ka, 0x0b, s_, f_, rv, rv, RM, i_, "or r32, r/m32"_a, "or r/m32 into r32"_a},
    {M1, P__, Ka, 0x0c, s_, f_, no, no, nm, ib, "or al, imm8"_a, "or imm8 into al"_a},
    {M1, P__, Ka, 0x0d, s_, f_, no, no, nm, iz, "or eax, imm32"_a, "or imm32 into eax"_a},
    {M1, P__, Ka, 0x0e, s_, f_, no, no, nm, i_, "push cs"_a, "push cs"_a},
    {M1, P__, Ka, 0x10, s_, f_, r8, r8, RM, i_, "adc r/m8, r8"_a, "add r8 and the carry to r/m8"_a},
    {M1, P__, Ka, 0x11, s_, f_, rv, rv, RM, i_, "adc r/m32, r32"_a, "add r32 and the carry to r/m32"_a},
    {M1, P__, Ka, 0x12, s_, f_, r8, r8, RM, i_, "adc r8, r/m8"_a, "add r/m8 and the carry to r8"_a},
    {M1, P__, Ka, 0x13, s_, f_, rv, rv, RM, i_, "adc r32, r/m32"_a, "add r/m32 and the carry to r32"_a},
    {M1, P__, Ka, 0x14, s_, f_, no, no, nm, ib, "adc al, imm8"_a, "add imm8 and the carry to al"_a},
    {M1, P__, Ka, 0x15, s_, f_, no, no, nm, iz, "adc eax, imm32"_a, "add imm32 and the carry to eax"_a},
    {M1, P__, Ka, 0x16, s_, f_, no, no, nm, i_, "push ss"_a, "push ss"_a},
    {M1, P__, Ka, 0x17, s_, f_, no, no, nm, i_, "pop ss"_a, "pop into ss"_a},
    {M1, P__, Ka, 0x18, s_, f_, r8, r8, RM, i_, "sbb r/m8, r8"_a, "subtract r8 and the carry from r/m8"_a},
    {M1, P__, Ka, 0x19, s_, f_, rv, rv, RM, i_, "sbb r/m32, r32"_a, "subtract r32 and the carry from r/m32"_a},
    {M1, P__, Ka, 0x1a, s_, f_, r8, r8, RM, i_, "sbb r8, r/m8"_a, "subtract r/m8 and the carry from r8"_a},
    {M1, P__, Ka, 0x1b, s_, f_, rv, rv, RM, i_, "sbb r32, r/m32"_a, "subtract r/m32 and the carry from r32"_a},
    {M1, P__, Ka, 0x1c, s_, f_, no, no, nm, ib, "sbb al, imm8"_a, "subtract imm8 and the carry from al"_a},
    {M1, P__, Ka, 0x1d, s_, f_, no, no, nm, iz, "sbb eax, imm32"_a, "subtract imm32 and the carry from eax"_a},
    {M1, P__, Ka, 0x1e, s_, f_, no, no, nm, i_, "push ds"_a, "push ds"_a},
    {M1, P__, Ka, 0x1f, s_, f_, no, no, nm, i_, "pop ds"_a, "pop into ds"_a},
    {M1, P__, Ka, 0x20, s_, f_, r8, r8, RM, i_, "and r/m8, r8"_a, "and r8 into r/m8"_a},
    {M1, P__, Ka, 0x21, s_, f_, rv, rv, RM, i_, "and r/m32, r32"_a, "and r32 into r/m32"_a},
    {M1, P__, Ka, 0x22, s_, f_, r8, r8, RM, i_, "and r8, r/m8"_a, "and r/m8 into r8"_a},
    {M1, P__, Ka, 0x23, s_, f_, rv, rv, RM, i_, "and r32, r/m32"_a, "and r/m32 into r32"_a},
    {M1, P__, Ka, 0x24, s_, f_, no, no, nm, ib, "and al, imm8"_a, "and imm8 into al"_a},
    {M1, P__, Ka, 0x25, s_, f_, no, no, nm, iz, "and eax, imm32"_a, "and imm32 into eax"_a},
    {M1, P__, Ka, 0x27, s_, f_, no, no, nm, i_, "daa"_a, "decimal adjust al after addition"_a},
    {M1, P__, Ka, 0x28, s_, f_, r8, r8, RM, i_, "sub r/m8, r8"_a, "subtract r8 from r/m8"_a},
    {M1, P__, Ka, 0x29, s_, f_, rv, rv, RM, i_, "sub r/m32, r32"_a, "subtract r32 from r/m32"_a},
    {M1, P__, Ka, 0x2a, s_, f_, r8, r8, RM, i_, "sub r8, r/m8"_a, "subtract r/m8 from r8"_a},
    {M1, P__, Ka, 0x2b, s_, f_, rv, rv, RM, i_, "sub r32, r/m32"_a, "subtract r/m32 from r32"_a},
    {M1, P__, Ka, 0x2c, s_, f_, no, no, nm, ib, "sub al, imm8"_a, "subtract imm8 from al"_a},
    {M1, P__, Ka, 0x2d, s_, f_, no, no, nm, iz, "sub eax, imm32"_a, "subtract imm32 from eax"_a},
    {M1, P__, Ka, 0x2f, s_, f_, no, no, nm, i_, "das"_a, "decimal adjust al after subtraction"_a},
    {M1, P__, Ka, 0x30, s_, f_, r8, r8, RM, i_, "xor r/m8, r8"_a, "xor r8 into r/m8"_a},
    {M1, P__, Ka, 0x31, s_, f_, rv, rv, RM, i_, "xor r/m32, r32"_a, "xor r32 into r/m32"_a},
    {M1, P__, Ka, 0x32, s_, f_, r8, r8, RM, i_, "xor r8, r/m8"_a, "xor r/m8 into r8"_a},
    {M1, P__, Ka, 0x33, s_, f_, rv, rv, RM, i_, "xor r32, r/m32"_a, "xor r/m32 into r32"_a},
    {M1, P__, Ka, 0x34, s_, f_, no, no, nm, ib, "xor al, imm8"_a, "xor imm8 into al"_a},
    {M1, P__, Ka, 0x35, s_, f_, no, no, nm, iz, "xor eax, imm32"_a, "xor imm32 into eax"_a},
    {M1, P__, Ka, 0x37, s_, f_, no, no, nm, i_, "aaa"_a, "ascii adjust al after addition"_a},
    {M1, P__, Ka, 0x38, s_, f_, r8, r8, RM, i_, "cmp r/m8, r8"_a, "compare r/m8 with r8"_a},
    {M1, P__, Ka, 0x39, s_, f_, rv, rv, RM, i_, "cmp r/m32, r32"_a, "compare r/m32 with r32"_a},
    {M1, P__, Ka, 0x3a, s_, f_, r8, r8, RM, i_, "cmp r8, r/m8"_a, "compare r8 with r/m8"_a},
    {M1, P__, Ka, 0x3b, s_, f_, rv, rv, RM, i_, "cmp r32, r/m32"_a, "compare r32 with r/m32"_a},
    {M1, P__, Ka, 0x3c, s_, f_, no, no, nm, ib, "cmp al, imm8"_a, "compare al with imm8"_a},
    {M1, P__, Ka, 0x3d, s_, f_, no, no, nm, iz, "cmp eax, imm32"_a, "compare eax with imm32"_a},
    {M1, P__, Ka, 0x3f, s_, f_, no, no, nm, i_, "aas"_a, "ascii adjust al after subtraction"_a},
    {M1, P__, Ka, 0x40, s_, f_, no, no, nm, i_, "inc eax"_a, "add 1 to eax"_a},
    {M1, P__, Ka, 0x41, s_, f_, no, no, nm, i_, "inc ecx"_a, "add 1 to ecx"_a},
    {M1, P__, Ka, 0x42, s_, f_, no, no, nm, i_, "inc edx"_a, "add 1 to edx"_a},
    {M1, P__, Ka, 0x43, s_, f_, no, no, nm, i_, "inc ebx"_a, "add 1 to ebx"_a},
    {M1, P__, Ka, 0x44, s_, f_, no, no, nm, i_, "inc esp"_a, "add 1 to esp"_a},
    {M1, P__, Ka, 0x45, s_, f_, no, no, nm, i_, "inc ebp"_a, "add 1 to ebp"_a},
    {M1, P__, Ka, 0x46, s_, f_, no, no, nm, i_, "inc esi"_a, "add 1 to esi"_a},
    {M1, P__, Ka, 0x47, s_, f_, no, no, nm, i_, "inc edi"_a, "add 1 to edi"_a},
    {M1, P__, Ka, 0x48, s_, f_, no, no, nm, i_, "dec eax"_a, "subtract 1 from eax"_a},
    {M1, P__, Ka, 0x49, s_, f_, no, no, nm, i_, "dec ecx"_a, "subtract 1 from ecx"_a},
    {M1, P__, Ka, 0x4a, s_, f_, no, no, nm, i_, "dec edx"_a, "subtract 1 from edx"_a},
    {M1, P__, Ka, 0x4b, s_, f_, no, no, nm, i_, "dec ebx"_a, "subtract 1 from ebx"_a},
    {M1, P__, Ka, 0x4c, s_, f_, no, no, nm, i_, "dec esp"_a, "subtract 1 from esp"_a},
    {M1, P__, Ka, 0x4d, s_, f_, no, no, nm, i_, "dec ebp"_a, "subtract 1 from ebp"_a},
    {M1, P__, Ka, 0x4e, s_, f_, no, no, nm, i_, "dec esi"_a, "subtract 1 from esi"_a},
    {M1, P__, Ka, 0x4f, s_, f_, no, no, nm, i_, "dec edi"_a, "subtract 1 from edi"_a},
    {M1, P__, Ka, 0x50, s_, f_, no, no, nm, i_, "push eax"_a, "push eax"_a},
    {M1, P__, Ka, 0x51, s_, f_, no, no, nm, i_, "push ecx"_a, "push ecx"_a},
    {M1, P__, Ka, 0x52, s_, f_, no, no, nm, i_, "push edx"_a, "push edx"_a},
    {M1, P__, Ka, 0x53, s_, f_, no, no, nm, i_, "push ebx"_a, "push ebx"_a},
    {M1, P__, Ka, 0x54, s_, f_, no, no, nm, i_, "push esp"_a, "push esp"_a},
    {M1, P__, Ka, 0x55, s_, f_, no, no, nm, i_, "push ebp"_a, "push ebp"_a},
    {M1, P__, Ka, 0x56, s_, f_, no, no, nm, i_, "push esi"_a, "push esi"_a},
    {M1, P__, Ka, 0x57, s_, f_, no, no, nm, i_, "push edi"_a, "push edi"_a},
    {M1, P__, Ka, 0x58, s_, f_, no, no, nm, i_, "pop eax"_a, "pop into eax"_a},
    {M1, P__, Ka, 0x59, s_, f_, no, no, nm, i_, "pop ecx"_a, "pop into ecx"_a},
    {M1, P__, Ka, 0x5a, s_, f_, no, no, nm, i_, "pop edx"_a, "pop into edx"_a},
    {M1, P__, Ka, 0x5b, s_, f_, no, no, nm, i_, "pop ebx"_a, "pop into ebx"_a},
    {M1, P__, Ka, 0x5c, s_, f_, no, no, nm, i_, "pop esp"_a, "pop into esp"_a},
    {M1, P__, Ka, 0x5d, s_, f_, no, no, nm, i_, "pop ebp"_a, "pop into ebp"_a},
    {M1, P__, Ka, 0x5e, s_, f_, no, no, nm, i_, "pop esi"_a, "pop into esi"_a},
    {M1, P__, Ka, 0x5f, s_, f_, no, no, nm, i_, "pop edi"_a, "pop into edi"_a},
    {M1, P__, Ka, 0x60, s_, f_, no, no, nm, i_, "pusha"_a, "push all general registers"_a},
    {M1, P__, Ka, 0x61, s_, f_, no, no, nm, i_, "popa"_a, "pop all general registers"_a},
    {M1, P__, Ka, 0x62, s_, f_, rv, no, Mo, i_, "bound r32, m64"_a, "trap unless r32 lies within the bounds at m"_a},
    {M1, P__, Ka, 0x63, s_, f_, r16, r16, RM, i_, "arpl r/m16, r16"_a, "adjust the requested privilege level of a selector"_a},
    {M1, P__, Ka, 0x68, s_, f_, no, no, nm, iz, "push imm32"_a, "push imm32"_a},
    {M1, P__, Ka, 0x69, s_, f_, rv, rv, RM, iz, "imul r32, r/m32, imm32"_a, "r32 = r/m32 * imm32, signed"_a},
    {M1, P__, Ka, 0x6a, s_, f_, no, no, nm, ib, "push imm8"_a, "push imm8"_a},
    {M1, P__, Ka, 0x6b, s_, f_, rv, rv, RM, ib, "imul r32, r/m32, imm8"_a, "r32 = r/m32 * imm8, signed"_a},
    {M1, P__, Ka, 0x6c, s_, f_, no, no, nm, i_, "ins byte es:[edi], dx"_a, "read a port into the string at edi"_a},
    {M1, P__, Ka, 0x6d, s_, f_, no, no, nm, i_, "ins dword es:[edi], dx"_a, "read a port into the string at edi"_a},
    {M1, P__, Ka, 0x6e, s_, f_, no, no, nm, i_, "outs dx, byte ds:[esi]"_a, "write the string at esi to a port"_a},
    {M1, P__, Ka, 0x6f, s_, f_, no, no, nm, i_, "outs dx, dword ds:[esi]"_a, "write the string at esi to a port"_a},
    {M1, P__, Ka, 0x70, s_, f_, no, no, nm, jb, "jo rel8"_a, "jump if overflow"_a},
    {M1, P__, Ka, 0x71, s_, f_, no, no, nm, jb, "jno rel8"_a, "jump if no overflow"_a},
    {M1, P__, Ka, 0x72, s_, f_, no, no, nm, jb, "jb rel8"_a, "jump if below (carry)"_a},
    {M1, P__, Ka, 0x73, s_, f_, no, no, nm, jb, "jae rel8"_a, "jump if above or equal (no carry)"_a},
    {M1, P__, Ka, 0x74, s_, f_, no, no, nm, jb, "je rel8"_a, "jump if equal (zero)"_a},
    {M1, P__, Ka, 0x75, s_, f_, no, no, nm, jb, "jne rel8"_a, "jump if not equal (not zero)"_a},
    {M1, P__, Ka, 0x76, s_, f_, no, no, nm, jb, "jbe rel8"_a, "jump if below or equal"_a},
    {M1, P__, Ka, 0x77, s_, f_, no, no, nm, jb, "ja rel8"_a, "jump if above"_a},
    {M1, P__, Ka, 0x78, s_, f_, no, no, nm, jb, "js rel8"_a, "jump if sign"_a},
    {M1, P__, Ka, 0x79, s_, f_, no, no, nm, jb, "jns rel8"_a, "jump if no sign"_a},
    {M1, P__, Ka, 0x7a, s_, f_, no, no, nm, jb, "jp rel8"_a, "jump if parity"_a},
    {M1, P__, Ka, 0x7b, s_, f_, no, no, nm, jb, "jnp rel8"_a, "jump if no parity"_a},
    {M1, P__, Ka, 0x7c, s_, f_, no, no, nm, jb, "jl rel8"_a, "jump if less (signed)"_a},
    {M1, P__, Ka, 0x7d, s_, f_, no, no, nm, jb, "jge rel8"_a, "jump if greater or equal (signed)"_a},
    {M1, P__, Ka, 0x7e, s_, f_, no, no, nm, jb, "jle rel8"_a, "jump if less or equal (signed)"_a},
    {M1, P__, Ka, 0x7f, s_, f_, no, no, nm, jb, "jg rel8"_a, "jump if greater (signed)"_a},
    {M1, P__, Ka, 0x80, 0, f_, sb, r8, RM, ib, "add r/m8, imm8"_a, "add imm8 to r/m8"_a},
    {M1, P__, Ka, 0x80, 1, f_, sb, r8, RM, ib, "or r/m8, imm8"_a, "or imm8 into r/m8"_a},
    {M1, P__, Ka, 0x80, 2, f_, sb, r8, RM, ib, "adc r/m8, imm8"_a, "add imm8 and the carry to r/m8"_a},
    {M1, P__, Ka, 0x80, 3, f_, sb, r8, RM, ib, "sbb r/m8, imm8"_a, "subtract imm8 and the carry from r/m8"_a},
    {M1, P__, Ka, 0x80, 4, f_, sb, r8, RM, ib, "and r/m8, imm8"_a, "and imm8 into r/m8"_a},
    {M1, P__, Ka, 0x80, 5, f_, sb, r8, RM, ib, "sub r/m8, imm8"_a, "subtract imm8 from r/m8"_a},
    {M1, P__, Ka, 0x80, 6, f_, sb, r8, RM, ib, "xor r/m8, imm8"_a, "xor imm8 into r/m8"_a},
    {M1, P__, Ka, 0x80, 7, f_, sb, r8, RM, ib, "cmp r/m8, imm8"_a, "compare r/m8 with imm8"_a},
    {M1, P__, Ka, 0x81, 0, f_, sb, rv, RM, iz, "add r/m32, imm32"_a, "add imm32 to r/m32"_a},
    {M1, P__, Ka, 0x81, 1, f_, sb, rv, RM, iz, "or r/m32, imm32"_a, "or imm32 into r/m32"_a},
    {M1, P__, Ka, 0x81, 2, f_, sb, rv, RM, iz, "adc r/m32, imm32"_a, "add imm32 and the carry to r/m32"_a},
    {M1, P__, Ka, 0x81, 3, f_, sb, rv, RM, iz, "sbb r/m32, imm32"_a, "subtract imm32 and the carry from r/m32"_a},
    {M1, P__, Ka, 0x81, 4, f_, sb, rv, RM, iz, "and r/m32, imm32"_a, "and imm32 into r/m32"_a},
    {M1, P__, Ka, 0x81, 5, f_, sb, rv, RM, iz, "sub r/m32, imm32"_a, "subtract imm32 from r/m32"_a},
    {M1, P__, Ka, 0x81, 6, f_, sb, rv, RM, iz, "xor r/m32, imm32"_a, "xor imm32 into r/m32"_a},
    {M1, P__, Ka, 0x81, 7, f_, sb, rv, RM, iz, "cmp r/m32, imm32"_a, "compare r/m32 with imm32"_a},
    {M1, P__, Ka, 0x82, 0, f_, sb, r8, RM, ib, "add r/m8, imm8"_a, "add imm8 to r/m8"_a},
    {M1, P__, Ka, 0x82, 1, f_, sb, r8, RM, ib, "or r/m8, imm8"_a, "or imm8 into r/m8"_a},
    {M1, P__, Ka, 0x82, 2, f_, sb, r8, RM, ib, "adc r/m8, imm8"_a, "add imm8 and the carry to r/m8"_a},
    {M1, P__, Ka, 0x82, 3, f_, sb, r8, RM, ib, "sbb r/m8, imm8"_a, "subtract imm8 and the carry from r/m8"_a},
    {M1, P__, Ka, 0x82, 4, f_, sb, r8, RM, ib, "and r/m8, imm8"_a, "and imm8 into r/m8"_a},
    {M1, P__, Ka, 0x82, 5, f_, sb, r8, RM, ib, "sub r/m8, imm8"_a, "subtract imm8 from r/m8"_a},
    {M1, P__, Ka, 0x82, 6, f_, sb, r8, RM, ib, "xor r/m8, imm8"_a, "xor imm8 into r/m8"_a},
    {M1, P__, Ka, 0x82, 7, f_, sb, r8, RM, ib, "cmp r/m8, imm8"_a, "compare r/m8 with imm8"_a},
    {M1, P__, Ka, 0x83, 0, f_, sb, rv, RM, ib, "add r/m32, imm8"_a, "add imm8 to r/m32"_a},
    {M1, P__, Ka, 0x83, 1, f_, sb, rv, RM, ib, "or r/m32, imm8"_a, "or imm8 into r/m32"_a},
    {M1, P__, Ka, 0x83, 2, f_, sb, rv, RM, ib, "adc r/m32, imm8"_a, "add imm8 and the carry to r/m32"_a},
    {M1, P__, Ka, 0x83, 3, f_, sb, rv, RM, ib, "sbb r/m32, imm8"_a, "subtract imm8 and the carry from r/m32"_a},
    {M1, P__, Ka, 0x83, 4, f_, sb, rv, RM, ib, "and r/m32, imm8"_a, "and imm8 into r/m32"_a},
    {M1, P__, Ka, 0x83, 5, f_, sb, rv, RM, ib, "sub r/m32, imm8"_a, "subtract imm8 from r/m32"_a},
    {M1, P__, Ka, 0x83, 6, f_, sb, rv, RM, ib, "xor r/m32, imm8"_a, "xor imm8 into r/m32"_a},
    {M1, P__, Ka, 0x83, 7, f_, sb, rv, RM, ib, "cmp r/m32, imm8"_a, "compare r/m32 with imm8"_a},
    {M1, P__, Ka, 0x84, s_, f_, r8, r8, RM, i_, "test r/m8, r8"_a, "and r/m8 with r8 for the flags"_a},
    {M1, P__, Ka, 0x85, s_, f_, rv, rv, RM, i_, "test r/m32, r32"_a, "and r/m32 with r32 for the flags"_a},
    {M1, P__, Ka, 0x86, s_, f_, r8, r8, RM, i_, "xchg r/m8, r8"_a, "swap r/m8 and r8"_a},
    {M1, P__, Ka, 0x87, s_, f_, rv, rv, RM, i_, "xchg r/m32, r32"_a, "swap r/m32 and r32"_a},
    {M1, P__, Ka, 0x88, s_, f_, r8, r8, RM, i_, "mov r/m8, r8"_a, "copy r8 to r/m8"_a},
    {M1, P__, Ka, 0x89, s_, f_, rv, rv, RM, i_, "mov r/m32, r32"_a, "copy r32 to r/m32"_a},
    {M1, P__, Ka, 0x8a, s_, f_, r8, r8, RM, i_, "mov r8, r/m8"_a, "copy r/m8 to r8"_a},
    {M1, P__, Ka, 0x8b, s_, f_, rv, rv, RM, i_, "mov r32, r/m32"_a, "copy r/m32 to r32"_a},
    {M1, P__, Ka, 0x8c, 0, f_, sg, rv, RM, i_, "mov r/m16, sreg"_a, "copy sreg to r/m16"_a},
    {M1, P__, Ka, 0x8c, 1, f_, sg, rv, RM, i_, "mov r/m16, sreg"_a, "copy sreg to r/m16"_a},
    {M1, P__, Ka, 0x8c, 2, f_, sg, rv, RM, i_, "mov r/m16, sreg"_a, "copy sreg to r/m16"_a},
    {M1, P__, Ka, 0x8c, 3, f_, sg, rv, RM, i_, "mov r/m16, sreg"_a, "copy sreg to r/m16"_a},
    {M1, P__, Ka, 0x8c, 4, f_, sg, rv, RM, i_, "mov r/m16, sreg"_a, "copy sreg to r/m16"_a},
    {M1, P__, Ka, 0x8c, 5, f_, sg, rv, RM, i_, "mov r/m16, sreg"_a, "copy sreg to r/m16"_a},
    {M1, P__, Ka, 0x8d, s_, f_, rv, no, Mo, i_, "lea r32, m"_a, "compute an address"_a},
    {M1, P__, Ka, 0x8e, 0, f_, sg, rv, RM, i_, "mov sreg, r/m16"_a, "copy r/m16 to sreg"_a},
    {M1, P__, Ka, 0x8e, 1, f_, sg, rv, RM, i_, "mov sreg, r/m16"_a, "copy r/m16 to sreg"_a},
    {M1, P__, Ka, 0x8e, 2, f_, sg, rv, RM, i_, "mov sreg, r/m16"_a, "copy r/m16 to sreg"_a},
    {M1, P__, Ka, 0x8e, 3, f_, sg, rv, RM, i_, "mov sreg, r/m16"_a, "copy r/m16 to sreg"_a},
    {M1, P__, Ka, 0x8e, 4, f_, sg, rv, RM, i_, "mov sreg, r/m16"_a, "copy r/m16 to sreg"_a},
    {M1, P__, Ka, 0x8e, 5, f_, sg, rv, RM, i_, "mov sreg, r/m16"_a, "copy r/m16 to sreg"_a},
    {M1, P__, Ka, 0x8f, 0, f_, sb, rv, RM, i_, "pop r/m32"_a, "pop into r/m32"_a},
    {M1, P__, K62, 0x90, s_, f_, no, no, nm, i_, "nop"_a, "do nothing"_a},
    {M1, Pf3, K0, 0x90, s_, f_, no, no, nm, i_, "pause"_a, "spin-wait hint"_a},
    {M1, P__, Ka, 0x91, s_, f_, no, no, nm, i_, "xchg ecx, eax"_a, "swap ecx and eax"_a},
    {M1, P__, Ka, 0x92, s_, f_, no, no, nm, i_, "xchg edx, eax"_a, "swap edx and eax"_a},
    {M1, P__, Ka, 0x93, s_, f_, no, no, nm, i_, "xchg ebx, eax"_a, "swap ebx and eax"_a},
    {M1, P__, Ka, 0x94, s_, f_, no, no, nm, i_, "xchg esp, eax"_a, "swap esp and eax"_a},
    {M1, P__, Ka, 0x95, s_, f_, no, no, nm, i_, "xchg ebp, eax"_a, "swap ebp and eax"_a},
    {M1, P__, Ka, 0x96, s_, f_, no, no, nm, i_, "xchg esi, eax"_a, "swap esi and eax"_a},
    {M1, P__, Ka, 0x97, s_, f_, no, no, nm, i_, "xchg edi, eax"_a, "swap edi and eax"_a},
    {M1, P__, Ka, 0x98, s_, f_, no, no, nm, i_, "cwde"_a, "sign-extend ax to eax"_a},
    {M1, P__, Ka, 0x99, s_, f_, no, no, nm, i_, "cdq"_a, "sign-extend eax into edx:eax"_a},
    {M1, P__, Ka, 0x9a, s_, f_, no, no, nm, ap, "call ptr16:32"_a, "far call"_a},
    {M1, P__, Ka, 0x9b, s_, f_, no, no, nm, i_, "fwait"_a, "wait for pending x87 exceptions"_a},
    {M1, P__, Ka, 0x9c, s_, f_, no, no, nm, i_, "pushf"_a, "push the flags"_a},
    {M1, P__, Ka, 0x9d, s_, f_, no, no, nm, i_, "popf"_a, "pop the flags"_a},
    {M1, P__, Ka, 0x9e, s_, f_, no, no, nm, i_, "sahf"_a, "copy ah to flags"_a},
    {M1, P__, Ka, 0x9f, s_, f_, no, no, nm, i_, "lahf"_a, "copy flags to ah"_a},
    {M1, P__, Ka, 0xa0, s_, f_, no, no, nm, mo, "mov al, moffs"_a, "copy the memory at the offset to al"_a},
    {M1, P__, Ka, 0xa1, s_, f_, no, no, nm, mo, "mov eax, moffs"_a, "copy the memory at the offset to eax"_a},
    {M1, P__, Ka, 0xa2, s_, f_, no, no, nm, mo, "mov moffs, al"_a, "copy al to the memory at the offset"_a},
    {M1, P__, Ka, 0xa3, s_, f_, no, no, nm, mo, "mov moffs, eax"_a, "copy eax to the memory at the offset"_a},
    {M1, P__, Ka, 0xa4, s_, f_, no, no, nm, i_, "movs byte es:[edi], byte ds:[esi]"_a, "copy the string element at esi to edi"_a},
    {M1, P__, Ka, 0xa5, s_, f_, no, no, nm, i_, "movs dword es:[edi], dword ds:[esi]"_a, "copy the string element at esi to edi"_a},
    {M1, P__, Ka, 0xa6, s_, f_, no, no, nm, i_, "cmps byte ds:[esi], byte es:[edi]"_a, "compare the string elements at esi and edi"_a},
    {M1, P__, Ka, 0xa7, s_, f_, no, no, nm, i_, "cmps dword ds:[esi], dword es:[edi]"_a, "compare the string elements at esi and edi"_a},
    {M1, P__, Ka, 0xa8, s_, f_, no, no, nm, ib, "test al, imm8"_a, "and al with imm8 for the flags"_a},
    {M1, P__, Ka, 0xa9, s_, f_, no, no, nm, iz, "test eax, imm32"_a, "and eax with imm32 for the flags"_a},
    {M1, P__, Ka, 0xaa, s_, f_, no, no, nm, i_, "stos byte es:[edi], al"_a, "store to the string at edi"_a},
    {M1, P__, Ka, 0xab, s_, f_, no, no, nm, i_, "stos dword es:[edi], eax"_a, "store to the string at edi"_a},
    {M1, P__, Ka, 0xac, s_, f_, no, no, nm, i_, "lods al, byte ds:[esi]"_a, "load the string element at esi"_a},
    {M1, P__, Ka, 0xad, s_, f_, no, no, nm, i_, "lods eax, dword ds:[esi]"_a, "load the string element at esi"_a},
    {M1, P__, Ka, 0xae, s_, f_, no, no, nm, i_, "scas al, byte es:[edi]"_a, "compare with the string element at edi"_a},
    {M1, P__, Ka, 0xaf, s_, f_, no, no, nm, i_, "scas eax, dword es:[edi]"_a, "compare with the string element at edi"_a},
    {M1, P__, Ka, 0xb0, s_, f_, no, no, nm, ib, "mov al, imm8"_a, "copy imm8 to al"_a},
    {M1, P__, Ka, 0xb1, s_, f_, no, no, nm, ib, "mov cl, imm8"_a, "copy imm8 to cl"_a},
    {M1, P__, Ka, 0xb2, s_, f_, no, no, nm, ib, "mov dl, imm8"_a, "copy imm8 to dl"_a},
    {M1, P__, Ka, 0xb3, s_, f_, no, no, nm, ib, "mov bl, imm8"_a, "copy imm8 to bl"_a},
    {M1, P__, Ka, 0xb4, s_, f_, no, no, nm, ib, "mov ah, imm8"_a, "copy imm8 to ah"_a},
    {M1, P__, Ka, 0xb5, s_, f_, no, no, nm, ib, "mov ch, imm8"_a, "copy imm8 to ch"_a},
    {M1, P__, Ka, 0xb6, s_, f_, no, no, nm, ib, "mov dh, imm8"_a, "copy imm8 to dh"_a},
    {M1, P__, Ka, 0xb7, s_, f_, no, no, nm, ib, "mov bh, imm8"_a, "copy imm8 to bh"_a},
    {M1, P__, Ka, 0xb8, s_, f_, no, no, nm, iz, "mov eax, imm32"_a, "copy imm32 to eax"_a},
    {M1, P__, Ka, 0xb9, s_, f_, no, no, nm, iz, "mov ecx, imm32"_a, "copy imm32 to ecx"_a},
    {M1, P__, Ka, 0xba, s_, f_, no, no, nm, iz, "mov edx, imm32"_a, "copy imm32 to edx"_a},
    {M1, P__, Ka, 0xbb, s_, f_, no, no, nm, iz, "mov ebx, imm32"_a, "copy imm32 to ebx"_a},
    {M1, P__, Ka, 0xbc, s_, f_, no, no, nm, iz, "mov esp, imm32"_a, "copy imm32 to esp"_a},
    {M1, P__, Ka, 0xbd, s_, f_, no, no, nm, iz, "mov ebp, imm32"_a, "copy imm32 to ebp"_a},
    {M1, P__, Ka, 0xbe, s_, f_, no, no, nm, iz, "mov esi, imm32"_a, "copy imm32 to esi"_a},
    {M1, P__, Ka, 0xbf, s_, f_, no, no, nm, iz, "mov edi, imm32"_a, "copy imm32 to edi"_a},
    {M1, P__, Ka, 0xc0, 0, f_, sb, r8, RM, ib, "rol r/m8, imm8"_a, "rotate left r/m8 by imm8"_a},
    {M1, P__, Ka, 0xc0, 1, f_, sb, r8, RM, ib, "ror r/m8, imm8"_a, "rotate right r/m8 by imm8"_a},
    {M1, P__, Ka, 0xc0, 2, f_, sb, r8, RM, ib, "rcl r/m8, imm8"_a, "rotate left through the carry r/m8 by imm8"_a},
    {M1, P__, Ka, 0xc0, 3, f_, sb, r8, RM, ib, "rcr r/m8, imm8"_a, "rotate right through the carry r/m8 by imm8"_a},
    {M1, P__, Ka, 0xc0, 4, f_, sb, r8, RM, ib, "shl r/m8, imm8"_a, "shift left r/m8 by imm8"_a},
    {M1, P__, Ka, 0xc0, 5, f_, sb, r8, RM, ib, "shr r/m8, imm8"_a, "shift right, unsigned r/m8 by imm8"_a},
    {M1, P__, Ka, 0xc0, 6, f_, sb, r8, RM, ib, "shl r/m8, imm8"_a, "shift left r/m8 by imm8"_a},
    {M1, P__, Ka, 0xc0, 7, f_, sb, r8, RM, ib, "sar r/m8, imm8"_a, "shift right, signed r/m8 by imm8"_a},
    {M1, P__, Ka, 0xc1, 0, f_, sb, rv, RM, ib, "rol r/m32, imm8"_a, "rotate left r/m32 by imm8"_a},
    {M1, P__, Ka, 0xc1, 1, f_, sb, rv, RM, ib, "ror r/m32, imm8"_a, "rotate right r/m32 by imm8"_a},
    {M1, P__, Ka, 0xc1, 2, f_, sb, rv, RM, ib, "rcl r/m32, imm8"_a, "rotate left through the carry r/m32 by imm8"_a},
    {M1, P__, Ka, 0xc1, 3, f_, sb, rv, RM, ib, "rcr r/m32, imm8"_a, "rotate right through the carry r/m32 by imm8"_a},
    {M1, P__, Ka, 0xc1, 4, f_, sb, rv, RM, ib, "shl r/m32, imm8"_a, "shift left r/m32 by imm8"_a},
    {M1, P__, Ka, 0xc1, 5, f_, sb, rv, RM, ib, "shr r/m32, imm8"_a, "shift right, unsigned r/m32 by imm8"_a},
    {M1, P__, Ka, 0xc1, 6, f_, sb, rv, RM, ib, "shl r/m32, imm8"_a, "shift left r/m32 by imm8"_a},
    {M1, P__, Ka, 0xc1, 7, f_, sb, rv, RM, ib, "sar r/m32, imm8"_a, "shift right, signed r/m32 by imm8"_a},
    {M1, P__, Ka, 0xc2, s_, f_, no, no, nm, iw, "ret imm16"_a, "return, then drop imm16 bytes"_a},
    {M1, P__, Ka, 0xc3, s_, f_, no, no, nm, i_, "ret"_a, "return"_a},
    {M1, P__, Ka, 0xc4, s_, f_, rv, no, Mo, i_, "les r32, m48"_a, "load a far pointer into es and r32"_a},
    {M1, P__, Ka, 0xc5, s_, f_, rv, no, Mo, i_, "lds r32, m48"_a, "load a far pointer into ds and r32"_a},
    {M1, P__, Ka, 0xc6, 0, f_, sb, r8, RM, ib, "mov r/m8, imm8"_a, "copy imm8 to r/m8"_a},
    {M1, P__, Ka, 0xc6, 7, 0, sb, no, Ro, ib, "xabort imm8"_a, "abort a transaction (code imm8)"_a},
    {M1, P__, Ka, 0xc7, 0, f_, sb, rv, RM, iz, "mov r/m32, imm32"_a, "copy imm32 to r/m32"_a},
    {M1, P__, Ka, 0xc7, 7, 0, sb, no, Ro, jz, "xbegin rel32"_a, "begin a transaction, fallback at rel32"_a},
    {M1, P__, Ka, 0xc8, s_, f_, no, no, nm, iwb, "enter imm16, imm8"_a, "make a stack frame"_a},
    {M1, P__, Ka, 0xc9, s_, f_, no, no, nm, i_, "leave"_a, "drop the stack frame"_a},
    {M1, P__, Ka, 0xca, s_, f_, no, no, nm, iw, "retf imm16"_a, "far return, then drop imm16 bytes"_a},
    {M1, P__, Ka, 0xcb, s_, f_, no, no, nm, i_, "retf"_a, "far return"_a},
    {M1, P__, Ka, 0xcc, s_, f_, no, no, nm, i_, "int3"_a, "breakpoint trap"_a},
    {M1, P__, Ka, 0xcd, s_, f_, no, no, nm, ib, "int imm8"_a, "interrupt imm8"_a},
    {M1, P__, Ka, 0xce, s_, f_, no, no, nm, i_, "into"_a, "trap on overflow"_a},
    {M1, P__, Ka, 0xcf, s_, f_, no, no, nm, i_, "iret"_a, "return from interrupt"_a},
    {M1, P__, Ka, 0xd0, 0, f_, sb, r8, RM, i_, "rol r/m8, 1"_a, "rotate left r/m8 by 1"_a},
    {M1, P__, Ka, 0xd0, 1, f_, sb, r8, RM, i_, "ror r/m8, 1"_a, "rotate right r/m8 by 1"_a},
    {M1, P__, Ka, 0xd0, 2, f_, sb, r8, RM, i_, "rcl r/m8, 1"_a, "rotate left through the carry r/m8 by 1"_a},
    {M1, P__, Ka, 0xd0, 3, f_, sb, r8, RM, i_, "rcr r/m8, 1"_a, "rotate right through the carry r/m8 by 1"_a},
    {M1, P__, Ka, 0xd0, 4, f_, sb, r8, RM, i_, "shl r/m8, 1"_a, "shift left r/m8 by 1"_a},
    {M1, P__, Ka, 0xd0, 5, f_, sb, r8, RM, i_, "shr r/m8, 1"_a, "shift right, unsigned r/m8 by 1"_a},
    {M1, P__, Ka, 0xd0, 6, f_, sb, r8, RM, i_, "shl r/m8, 1"_a, "shift left r/m8 by 1"_a},
    {M1, P__, Ka, 0xd0, 7, f_, sb, r8, RM, i_, "sar r/m8, 1"_a, "shift right, signed r/m8 by 1"_a},
    {M1, P__, Ka, 0xd1, 0, f_, sb, rv, RM, i_, "rol r/m32, 1"_a, "rotate left r/m32 by 1"_a},
    {M1, P__, Ka, 0xd1, 1, f_, sb, rv, RM, i_, "ror r/m32, 1"_a, "rotate right r/m32 by 1"_a},
    {M1, P__, Ka, 0xd1, 2, f_, sb, rv, RM, i_, "rcl r/m32, 1"_a, "rotate left through the carry r/m32 by 1"_a},
    {M1, P__, Ka, 0xd1, 3, f_, sb, rv, RM, i_, "rcr r/m32, 1"_a, "rotate right through the carry r/m32 by 1"_a},
    {M1, P__, Ka, 0xd1, 4, f_, sb, rv, RM, i_, "shl r/m32, 1"_a, "shift left r/m32 by 1"_a},
    {M1, P__, Ka, 0xd1, 5, f_, sb, rv, RM, i_, "shr r/m32, 1"_a, "shift right, unsigned r/m32 by 1"_a},
    {M1, P__, Ka, 0xd1, 6, f_, sb, rv, RM, i_, "shl r/m32, 1"_a, "shift left r/m32 by 1"_a},
    {M1, P__, Ka, 0xd1, 7, f_, sb, rv, RM, i_, "sar r/m32, 1"_a, "shift right, signed r/m32 by 1"_a},
    {M1, P__, Ka, 0xd2, 0, f_, sb, r8, RM, i_, "rol r/m8, cl"_a, "rotate left r/m8 by cl"_a},
    {M1, P__, Ka, 0xd2, 1, f_, sb, r8, RM, i_, "ror r/m8, cl"_a, "rotate right r/m8 by cl"_a},
    {M1, P__, Ka, 0xd2, 2, f_, sb, r8, RM, i_, "rcl r/m8, cl"_a, "rotate left through the carry r/m8 by cl"_a},
    {M1, P__, Ka, 0xd2, 3, f_, sb, r8, RM, i_, "rcr r/m8, cl"_a, "rotate right through the carry r/m8 by cl"_a},
    {M1, P__, Ka, 0xd2, 4, f_, sb, r8, RM, i_, "shl r/m8, cl"_a, "shift left r/m8 by cl"_a},
    {M1, P__, Ka, 0xd2, 5, f_, sb, r8, RM, i_, "shr r/m8, cl"_a, "shift right, unsigned r/m8 by cl"_a},
    {M1, P__, Ka, 0xd2, 6, f_, sb, r8, RM, i_, "shl r/m8, cl"_a, "shift left r/m8 by cl"_a},
    {M1, P__, Ka, 0xd2, 7, f_, sb, r8, RM, i_, "sar r/m8, cl"_a, "shift right, signed r/m8 by cl"_a},
    {M1, P__, Ka, 0xd3, 0, f_, sb, rv, RM, i_, "rol r/m32, cl"_a, "rotate left r/m32 by cl"_a},
    {M1, P__, Ka, 0xd3, 1, f_, sb, rv, RM, i_, "ror r/m32, cl"_a, "rotate right r/m32 by cl"_a},
    {M1, P__, Ka, 0xd3, 2, f_, sb, rv, RM, i_, "rcl r/m32, cl"_a, "rotate left through the carry r/m32 by cl"_a},
    {M1, P__, Ka, 0xd3, 3, f_, sb, rv, RM, i_, "rcr r/m32, cl"_a, "rotate right through the carry r/m32 by cl"_a},
    {M1, P__, Ka, 0xd3, 4, f_, sb, rv, RM, i_, "shl r/m32, cl"_a, "shift left r/m32 by cl"_a},
    {M1, P__, Ka, 0xd3, 5, f_, sb, rv, RM, i_, "shr r/m32, cl"_a, "shift right, unsigned r/m32 by cl"_a},
    {M1, P__, Ka, 0xd3, 6, f_, sb, rv, RM, i_, "shl r/m32, cl"_a, "shift left r/m32 by cl"_a},
    {M1, P__, Ka, 0xd3, 7, f_, sb, rv, RM, i_, "sar r/m32, cl"_a, "shift right, signed r/m32 by cl"_a},
    {M1, P__, Ka, 0xd4, s_, f_, no, no, nm, ib, "aam imm8"_a, "ascii adjust ax after multiply (base imm8)"_a},
    {M1, P__, Ka, 0xd5, s_, f_, no, no, nm, ib, "aad imm8"_a, "ascii adjust ax before divide (base imm8)"_a},
    {M1, P__, Ka, 0xd7, s_, f_, no, no, nm, i_, "xlat byte ds:[ebx]"_a, "al = the byte at ebx+al"_a},
    {M1, P__, Ka, 0xd8, 0, f_, sb, no, Mo, i_, "fadd m32"_a, "add"_a},
    {M1, P__, Ka, 0xd8, 0, f_, sb, st, Ro, i_, "fadd st, st(i)"_a, "add"_a},
    {M1, P__, Ka, 0xd8, 1, f_, sb, no, Mo, i_, "fmul m32"_a, "multiply"_a},
    {M1, P__, Ka, 0xd8, 1, f_, sb, st, Ro, i_, "fmul st, st(i)"_a, "multiply"_a},
    {M1, P__, Ka, 0xd8, 2, f_, sb, st, RM, i_, "fcom st(i)/m32"_a, "compare st"_a},
    {M1, P__, Ka, 0xd8, 3, f_, sb, st, RM, i_, "fcomp st(i)/m32"_a, "compare st and pop"_a},
    {M1, P__, Ka, 0xd8, 4, f_, sb, no, Mo, i_, "fsub m32"_a, "subtract"_a},
    {M1, P__, Ka, 0xd8, 4, f_, sb, st, Ro, i_, "fsub st, st(i)"_a, "subtract"_a},
    {M1, P__, Ka, 0xd8, 5, f_, sb, no, Mo, i_, "fsubr m32"_a, "subtract, reversed"_a},
    {M1, P__, Ka, 0xd8, 5, f_, sb, st, Ro, i_, "fsubr st, st(i)"_a, "subtract, reversed"_a},
    {M1, P__, Ka, 0xd8, 6, f_, sb, no, Mo, i_, "fdiv m32"_a, "divide"_a},
    {M1, P__, Ka, 0xd8, 6, f_, sb, st, Ro, i_, "fdiv st, st(i)"_a, "divide"_a},
    {M1, P__, Ka, 0xd8, 7, f_, sb, no, Mo, i_, "fdivr m32"_a, "divide, reversed"_a},
    {M1, P__, Ka, 0xd8, 7, f_, sb, st, Ro, i_, "fdivr st, st(i)"_a, "divide, reversed"_a},
    {M1, P__, Ka, 0xd9, 0, f_, sb, st, RM, i_, "fld st(i)/m32"_a, "push"_a},
    {M1, P__, Ka, 0xd9, 1, f_, sb, st, Ro, i_, "fxch st(i)"_a, "swap st and st(i)"_a},
    {M1, P__, Ka, 0xd9, 2, f_, sb, no, Mo, i_, "fst m32"_a, "store st"_a},
    {M1, P__, Ka, 0xd9, 2, 0, sb, no, Ro, i_, "fnop"_a, "do nothing"_a},
    {M1, P__, Ka, 0xd9, 3, f_, sb, no, Mo, i_, "fstp m32"_a, "store st and pop"_a},
    {M1, P__, Ka, 0xd9, 4, f_, sb, no, Mo, i_, "fldenv m"_a, "load the x87 environment"_a},
    {M1, P__, Ka, 0xd9, 4, 0, sb, no, Ro, i_, "fchs"_a, "st = -st"_a},
    {M1, P__, Ka, 0xd9, 4, 1, sb, no, Ro, i_, "fabs"_a, "st = |st|"_a},
    {M1, P__, Ka, 0xd9, 4, 4, sb, no, Ro, i_, "ftst"_a, "compare st with 0"_a},
    {M1, P__, Ka, 0xd9, 4, 5, sb, no, Ro, i_, "fxam"_a, "classify st"_a},
    {M1, P__, Ka, 0xd9, 5, f_, sb, no, Mo, i_, "fldcw m16"_a, "load the control word"_a},
    {M1, P__, Ka, 0xd9, 5, 0, sb, no, Ro, i_, "fld1"_a, "push 1"_a},
    {M1, P__, Ka, 0xd9, 5, 1, sb, no, Ro, i_, "fldl2t"_a, "push log2 10"_a},
    {M1, P__, Ka, 0xd9, 5, 2, sb, no, Ro, i_, "fldl2e"_a, "push log2 e"_a},
    {M1, P__, Ka, 0xd9, 5, 3, sb, no, Ro, i_, "fldpi"_a, "push pi"_a},
    {M1, P__, Ka, 0xd9, 5, 4, sb, no, Ro, i_, "fldlg2"_a, "push log10 2"_a},
    {M1, P__, Ka, 0xd9, 5, 5, sb, no, Ro, i_, "fldln2"_a, "push ln 2"_a},
    {M1, P__, Ka, 0xd9, 5, 6, sb, no, Ro, i_, "fldz"_a, "push 0"_a},
    {M1, P__, Ka, 0xd9, 6, f_, sb, no, Mo, i_, "fnstenv m"_a, "store the x87 environment"_a},
    {M1, P__, Ka, 0xd9, 6, 0, sb, no, Ro, i_, "f2xm1"_a, "st = 2^st - 1"_a},
    {M1, P__, Ka, 0xd9, 6, 1, sb, no, Ro, i_, "fyl2x"_a, "st(1) * log2 st, pop"_a},
    {M1, P__, Ka, 0xd9, 6, 2, sb, no, Ro, i_, "fptan"_a, "tangent of st, then push 1"_a},
    {M1, P__, Ka, 0xd9, 6, 3, sb, no, Ro, i_, "fpatan"_a, "arctangent of st(1)/st, pop"_a},
    {M1, P__, Ka, 0xd9, 6, 4, sb, no, Ro, i_, "fxtract"_a, "split st into exponent and significand"_a},
    {M1, P__, Ka, 0xd9, 6, 5, sb, no, Ro, i_, "fprem1"_a, "ieee partial remainder"_a},
    {M1, P__, Ka, 0xd9, 6, 6, sb, no, Ro, i_, "fdecstp"_a, "decrement the stack top"_a},
    {M1, P__, Ka, 0xd9, 6, 7, sb, no, Ro, i_, "fincstp"_a, "increment the stack top"_a},
    {M1, P__, Ka, 0xd9, 7, f_, sb, no, Mo, i_, "fnstcw m16"_a, "store the control word"_a},
    {M1, P__, Ka, 0xd9, 7, 0, sb, no, Ro, i_, "fprem"_a, "partial remainder"_a},
    {M1, P__, Ka, 0xd9, 7, 1, sb, no, Ro, i_, "fyl2xp1"_a, "st(1) * log2 (st + 1), pop"_a},
    {M1, P__, Ka, 0xd9, 7, 2, sb, no, Ro, i_, "fsqrt"_a, "st = square root of st"_a},
    {M1, P__, Ka, 0xd9, 7, 3, sb, no, Ro, i_, "fsincos"_a, "sine and cosine of st"_a},
    {M1, P__, Ka, 0xd9, 7, 4, sb, no, Ro, i_, "frndint"_a, "round st to an integer"_a},
    {M1, P__, Ka, 0xd9, 7, 5, sb, no, Ro, i_, "fscale"_a, "st = st * 2^st(1)"_a},
    {M1, P__, Ka, 0xd9, 7, 6, sb, no, Ro, i_, "fsin"_a, "st = sin st"_a},
    {M1, P__, Ka, 0xd9, 7, 7, sb, no, Ro, i_, "fcos"_a, "st = cos st"_a},
    {M1, P__, Ka, 0xda, 0, f_, sb, no, Mo, i_, "fiadd m32"_a, "add an integer"_a},
    {M1, P__, Ka, 0xda, 0, f_, sb, st, Ro, i_, "fcmovb st, st(i)"_a, "copy if below"_a},
    {M1, P__, Ka, 0xda, 1, f_, sb, no, Mo, i_, "fimul m32"_a, "multiply by an integer"_a},
    {M1, P__, Ka, 0xda, 1, f_, sb, st, Ro, i_, "fcmove st, st(i)"_a, "copy if equal"_a},
    {M1, P__, Ka, 0xda, 2, f_, sb, no, Mo, i_, "ficom m32"_a, "compare st with an integer"_a},
    {M1, P__, Ka, 0xda, 2, f_, sb, st, Ro, i_, "fcmovbe st, st(i)"_a, "copy if below or equal"_a},
    {M1, P__, Ka, 0xda, 3, f_, sb, no, Mo, i_, "ficomp m32"_a, "compare st with an integer and pop"_a},
    {M1, P__, Ka, 0xda, 3, f_, sb, st, Ro, i_, "fcmovu st, st(i)"_a, "copy if unordered"_a},
    {M1, P__, Ka, 0xda, 4, f_, sb, no, Mo, i_, "fisub m32"_a, "subtract an integer"_a},
    {M1, P__, Ka, 0xda, 5, f_, sb, no, Mo, i_, "fisubr m32"_a, "subtract from an integer"_a},
    {M1, P__, Ka, 0xda, 5, 1, sb, no, Ro, i_, "fucompp"_a, "compare st with st(1) unordered, pop twice"_a},
    {M1, P__, Ka, 0xda, 6, f_, sb, no, Mo, i_, "fidiv m32"_a, "divide by an integer"_a},
    {M1, P__, Ka, 0xda, 7, f_, sb, no, Mo, i_, "fidivr m32"_a, "divide an integer by st"_a},
    {M1, P__, Ka, 0xdb, 0, f_, sb, no, Mo, i_, "fild m32"_a, "push an integer"_a},
    {M1, P__, Ka, 0xdb, 0, f_, sb, st, Ro, i_, "fcmovnb st, st(i)"_a, "copy if not below"_a},
    {M1, P__, Ka, 0xdb, 1, f_, sb, no, Mo, i_, "fisttp m32"_a, "store st truncated and pop"_a},
    {M1, P__, Ka, 0xdb, 1, f_, sb, st, Ro, i_, "fcmovne st, st(i)"_a, "copy if not equal"_a},
    {M1, P__, Ka, 0xdb, 2, f_, sb, no, Mo, i_, "fist m32"_a, "store st as an integer"_a},
    {M1, P__, Ka, 0xdb, 2, f_, sb, st, Ro, i_, "fcmovnbe st, st(i)"_a, "copy if above"_a},
    {M1, P__, Ka, 0xdb, 3, f_, sb, no, Mo, i_, "fistp m32"_a, "store st as an integer and pop"_a},
    {M1, P__, Ka, 0xdb, 3, f_, sb, st, Ro, i_, "fcmovnu st, st(i)"_a, "copy if ordered"_a},
    {M1, P__, Ka, 0xdb, 4, 0, sb, no, Ro, i_, "fneni(8087 only)"_a, "enable interrupts (8087; ignored)"_a},
    {M1, P__, Ka, 0xdb, 4, 1, sb, no, Ro, i_, "fndisi(8087 only)"_a, "disable interrupts (8087; ignored)"_a},
    {M1, P__, Ka, 0xdb, 4, 2, sb, no, Ro, i_, "fnclex"_a, "clear x87 exceptions"_a},
    {M1, P__, Ka, 0xdb, 4, 3, sb, no, Ro, i_, "fninit"_a, "initialize the x87"_a},
    {M1, P__, Ka, 0xdb, 4, 4, sb, no, Ro, i_, "fnsetpm(287 only)"_a, "protected mode (287; ignored)"_a},
    {M1, P__, Ka, 0xdb, 4, 5, sb, no, Ro, i_, "frstpm(287 only)"_a, "real mode (287; ignored)"_a},
    {M1, P__, Ka, 0xdb, 5, f_, sb, no, Mo, i_, "fld m80"_a, "push"_a},
    {M1, P__, Ka, 0xdb, 5, f_, sb, st, Ro, i_, "fucomi st, st(i)"_a, "compare unordered, setting eflags"_a},
    {M1, P__, Ka, 0xdb, 6, f_, sb, st, Ro, i_, "fcomi st, st(i)"_a, "compare, setting eflags"_a},
    {M1, P__, Ka, 0xdb, 7, f_, sb, no, Mo, i_, "fstp m80"_a, "store st and pop"_a},
    {M1, P__, Ka, 0xdc, 0, f_, sb, no, Mo, i_, "fadd m64"_a, "add"_a},
    {M1, P__, Ka, 0xdc, 0, f_, sb, st, Ro, i_, "fadd st(i), st"_a, "add"_a},
    {M1, P__, Ka, 0xdc, 1, f_, sb, no, Mo, i_, "fmul m64"_a, "multiply"_a},
    {M1, P__, Ka, 0xdc, 1, f_, sb, st, Ro, i_, "fmul st(i), st"_a, "multiply"_a},
    {M1, P__, Ka, 0xdc, 2, f_, sb, no, Mo, i_, "fcom m64"_a, "compare st"_a},
    {M1, P__, Ka, 0xdc, 3, f_, sb, no, Mo, i_, "fcomp m64"_a, "compare st and pop"_a},
    {M1, P__, Ka, 0xdc, 4, f_, sb, no, Mo, i_, "fsub m64"_a, "subtract"_a},
    {M1, P__, Ka, 0xdc, 4, f_, sb, st, Ro, i_, "fsubr st(i), st"_a, "subtract, reversed"_a},
    {M1, P__, Ka, 0xdc, 5, f_, sb, no, Mo, i_, "fsubr m64"_a, "subtract, reversed"_a},
    {M1, P__, Ka, 0xdc, 5, f_, sb, st, Ro, i_, "fsub st(i), st"_a, "subtract"_a},
    {M1, P__, Ka, 0xdc, 6, f_, sb, no, Mo, i_, "fdiv m64"_a, "divide"_a},
    {M1, P__, Ka, 0xdc, 6, f_, sb, st, Ro, i_, "fdivr st(i), st"_a, "divide, reversed"_a},
    {M1, P__, Ka, 0xdc, 7, f_, sb, no, Mo, i_, "fdivr m64"_a, "divide, reversed"_a},
    {M1, P__, Ka, 0xdc, 7, f_, sb, st, Ro, i_, "fdiv st(i), st"_a, "divide"_a},
    {M1, P__, Ka, 0xdd, 0, f_, sb, no, Mo, i_, "fld m64"_a, "push"_a},
    {M1, P__, Ka, 0xdd, 0, f_, sb, st, Ro, i_, "ffree st(i)"_a, "mark st(i) empty"_a},
    {M1, P__, Ka, 0xdd, 1, f_, sb, no, Mo, i_, "fisttp m64"_a, "store st truncated and pop"_a},
    {M1, P__, Ka, 0xdd, 2, f_, sb, st, RM, i_, "fst st(i)/m64"_a, "store st"_a},
    {M1, P__, Ka, 0xdd, 3, f_, sb, st, RM, i_, "fstp st(i)/m64"_a, "store st and pop"_a},
    {M1, P__, Ka, 0xdd, 4, f_, sb, no, Mo, i_, "frstor m"_a, "restore the x87 state"_a},
    {M1, P__, Ka, 0xdd, 4, f_, sb, st, Ro, i_, "fucom st(i)"_a, "compare unordered"_a},
    {M1, P__, Ka, 0xdd, 5, f_, sb, st, Ro, i_, "fucomp st(i)"_a, "compare unordered and pop"_a},
    {M1, P__, Ka, 0xdd, 6, f_, sb, no, Mo, i_, "fnsave m"_a, "save the x87 state and initialize"_a},
    {M1, P__, Ka, 0xdd, 7, f_, sb, no, Mo, i_, "fnstsw m16"_a, "store the status word"_a},
    {M1, P__, Ka, 0xde, 0, f_, sb, no, Mo, i_, "fiadd m16"_a, "add an integer"_a},
    {M1, P__, Ka, 0xde, 0, f_, sb, st, Ro, i_, "faddp st(i), st"_a, "add and pop"_a},
    {M1, P__, Ka, 0xde, 1, f_, sb, no, Mo, i_, "fimul m16"_a, "multiply by an integer"_a},
    {M1, P__, Ka, 0xde, 1, f_, sb, st, Ro, i_, "fmulp st(i), st"_a, "multiply and pop"_a},
    {M1, P__, Ka, 0xde, 2, f_, sb, no, Mo, i_, "ficom m16"_a, "compare st with an integer"_a},
    {M1, P__, Ka, 0xde, 3, f_, sb, no, Mo, i_, "ficomp m16"_a, "compare st with an integer and pop"_a},
    {M1, P__, Ka, 0xde, 3, 1, sb, no, Ro, i_, "fcompp"_a, "compare st with st(1), pop twice"_a},
    {M1, P__, Ka, 0xde, 4, f_, sb, no, Mo, i_, "fisub m16"_a, "subtract an integer"_a},
    {M1, P__, Ka, 0xde, 4, f_, sb, st, Ro, i_, "fsubrp st(i), st"_a, "subtract, reversed, and pop"_a},
    {M1, P__, Ka, 0xde, 5, f_, sb, no, Mo, i_, "fisubr m16"_a, "subtract from an integer"_a},
    {M1, P__, Ka, 0xde, 5, f_, sb, st, Ro, i_, "fsubp st(i), st"_a, "subtract and pop"_a},
    {M1, P__, Ka, 0xde, 6, f_, sb, no, Mo, i_, "fidiv m16"_a, "divide by an integer"_a},
    {M1, P__, Ka, 0xde, 6, f_, sb, st, Ro, i_, "fdivrp st(i), st"_a, "divide, reversed, and pop"_a},
    {M1, P__, Ka, 0xde, 7, f_, sb, no, Mo, i_, "fidivr m16"_a, "divide an integer by st"_a},
    {M1, P__, Ka, 0xde, 7, f_, sb, st, Ro, i_, "fdivp st(i), st"_a, "divide and pop"_a},
    {M1, P__, Ka, 0xdf, 0, f_, sb, no, Mo, i_, "fild m16"_a, "push an integer"_a},
    {M1, P__, Ka, 0xdf, 0, f_, sb, st, Ro, i_, "ffreep st(i)"_a, "mark st(i) empty and pop"_a},
    {M1, P__, Ka, 0xdf, 1, f_, sb, no, Mo, i_, "fisttp m16"_a, "store st truncated and pop"_a},
    {M1, P__, Ka, 0xdf, 2, f_, sb, no, Mo, i_, "fist m16"_a, "store st as an integer"_a},
    {M1, P__, Ka, 0xdf, 3, f_, sb, no, Mo, i_, "fistp m16"_a, "store st as an integer and pop"_a},
    {M1, P__, Ka, 0xdf, 4, f_, sb, no, Mo, i_, "fbld m80"_a, "push a bcd number"_a},
    {M1, P__, Ka, 0xdf, 4, 0, sb, no, Ro, i_, "fnstsw ax"_a, "store the status word"_a},
    {M1, P__, Ka, 0xdf, 5, f_, sb, no, Mo, i_, "fild m64"_a, "push an integer"_a},
    {M1, P__, Ka, 0xdf, 5, f_, sb, st, Ro, i_, "fucomip st, st(i)"_a, "compare unordered, setting eflags, and pop"_a},
    {M1, P__, Ka, 0xdf, 6, f_, sb, no, Mo, i_, "fbstp m80"_a, "store st as bcd and pop"_a},
    {M1, P__, Ka, 0xdf, 6, f_, sb, st, Ro, i_, "fcomip st, st(i)"_a, "compare, setting eflags, and pop"_a},
    {M1, P__, Ka, 0xdf, 7, f_, sb, no, Mo, i_, "fistp m64"_a, "store st as an integer and pop"_a},
    {M1, P__, Ka, 0xe0, s_, f_, no, no, nm, jb, "loopne rel8"_a, "decrement ecx, jump if not zero and not equal"_a},
    {M1, P__, Ka, 0xe1, s_, f_, no, no, nm, jb, "loope rel8"_a, "decrement ecx, jump if not zero and equal"_a},
    {M1, P__, Ka, 0xe2, s_, f_, no, no, nm, jb, "loop rel8"_a, "decrement ecx, jump if not zero"_a},
    {M1, P__, Ka, 0xe3, s_, f_, no, no, nm, jb, "jecxz rel8"_a, "jump if ecx is zero"_a},
    {M1, P__, Ka, 0xe4, s_, f_, no, no, nm, ib, "in al, imm8"_a, "read from a port"_a},
    {M1, P__, Ka, 0xe5, s_, f_, no, no, nm, ib, "in eax, imm8"_a, "read from a port"_a},
    {M1, P__, Ka, 0xe6, s_, f_, no, no, nm, ib, "out imm8, al"_a, "write to a port"_a},
    {M1, P__, Ka, 0xe7, s_, f_, no, no, nm, ib, "out imm8, eax"_a, "write to a port"_a},
    {M1, P__, Ka, 0xe8, s_, f_, no, no, nm, jz, "call rel32"_a, "push the return address and jump"_a},
    {M1, P__, Ka, 0xe9, s_, f_, no, no, nm, jz, "jmp rel32"_a, "jump"_a},
    {M1, P__, Ka, 0xea, s_, f_, no, no, nm, ap, "jmp ptr16:32"_a, "far jump"_a},
    {M1, P__, Ka, 0xeb, s_, f_, no, no, nm, jb, "jmp rel8"_a, "jump"_a},
    {M1, P__, Ka, 0xec, s_, f_, no, no, nm, i_, "in al, dx"_a, "read from a port"_a},
    {M1, P__, Ka, 0xed, s_, f_, no, no, nm, i_, "in eax, dx"_a, "read from a port"_a},
    {M1, P__, Ka, 0xee, s_, f_, no, no, nm, i_, "out dx, al"_a, "write to a port"_a},
    {M1, P__, Ka, 0xef, s_, f_, no, no, nm, i_, "out dx, eax"_a, "write to a port"_a},
    {M1, P__, Ka, 0xf1, s_, f_, no, no, nm, i_, "int1"_a, "debug trap"_a},
    {M1, P__, Ka, 0xf4, s_, f_, no, no, nm, i_, "hlt"_a, "halt"_a},
    {M1, P__, Ka, 0xf5, s_, f_, no, no, nm, i_, "cmc"_a, "flip the carry flag"_a},
    {M1, P__, Ka, 0xf6, 0, f_, sb, r8, RM, ib, "test r/m8, imm8"_a, "and r/m8 with imm8 for the flags"_a},
    {M1, P__, Ka, 0xf6, 1, f_, sb, r8, RM, ib, "test r/m8, imm8"_a, "and r/m8 with imm8 for the flags"_a},
    {M1, P__, Ka, 0xf6, 2, f_, sb, r8, RM, i_, "not r/m8"_a, "invert r/m8"_a},
    {M1, P__, Ka, 0xf6, 3, f_, sb, r8, RM, i_, "neg r/m8"_a, "negate r/m8"_a},
    {M1, P__, Ka, 0xf6, 4, f_, sb, r8, RM, i_, "mul r/m8"_a, "ax = al * r/m8, unsigned"_a},
    {M1, P__, Ka, 0xf6, 5, f_, sb, r8, RM, i_, "imul r/m8"_a, "signed multiply al by r/m8"_a},
    {M1, P__, Ka, 0xf6, 6, f_, sb, r8, RM, i_, "div r/m8"_a, "unsigned divide ax by r/m8"_a},
    {M1, P__, Ka, 0xf6, 7, f_, sb, r8, RM, i_, "idiv r/m8"_a, "signed divide ax by r/m8"_a},
    {M1, P__, Ka, 0xf7, 0, f_, sb, rv, RM, iz, "test r/m32, imm32"_a, "and r/m32 with imm32 for the flags"_a},
    {M1, P__, Ka, 0xf7, 1, f_, sb, rv, RM, iz, "test r/m32, imm32"_a, "and r/m32 with imm32 for the flags"_a},
    {M1, P__, Ka, 0xf7, 2, f_, sb, rv, RM, i_, "not r/m32"_a, "invert r/m32"_a},
    {M1, P__, Ka, 0xf7, 3, f_, sb, rv, RM, i_, "neg r/m32"_a, "negate r/m32"_a},
    {M1, P__, Ka, 0xf7, 4, f_, sb, rv, RM, i_, "mul r/m32"_a, "edx:eax = eax * r/m32, unsigned"_a},
    {M1, P__, Ka, 0xf7, 5, f_, sb, rv, RM, i_, "imul r/m32"_a, "signed multiply eax by r/m32"_a},
    {M1, P__, Ka, 0xf7, 6, f_, sb, rv, RM, i_, "div r/m32"_a, "unsigned divide edx:eax by r/m32"_a},
    {M1, P__, Ka, 0xf7, 7, f_, sb, rv, RM, i_, "idiv r/m32"_a, "signed divide edx:eax by r/m32"_a},
    {M1, P__, Ka, 0xf8, s_, f_, no, no, nm, i_, "clc"_a, "clear the carry flag"_a},
    {M1, P__, Ka, 0xf9, s_, f_, no, no, nm, i_, "stc"_a, "set the carry flag"_a},
    {M1, P__, Ka, 0xfa, s_, f_, no, no, nm, i_, "cli"_a, "clear the interrupt flag"_a},
    {M1, P__, Ka, 0xfb, s_, f_, no, no, nm, i_, "sti"_a, "set the interrupt flag"_a},
    {M1, P__, Ka, 0xfc, s_, f_, no, no, nm, i_, "cld"_a, "clear the direction flag"_a},
    {M1, P__, Ka, 0xfd, s_, f_, no, no, nm, i_, "std"_a, "set the direction flag"_a},
    {M1, P__, Ka, 0xfe, 0, f_, sb, r8, RM, i_, "inc r/m8"_a, "add 1 to r/m8"_a},
    {M1, P__, Ka, 0xfe, 1, f_, sb, r8, RM, i_, "dec r/m8"_a, "subtract 1 from r/m8"_a},
    {M1, P__, Ka, 0xff, 0, f_, sb, rv, RM, i_, "inc r/m32"_a, "add 1 to r/m32"_a},
    {M1, P__, Ka, 0xff, 1, f_, sb, rv, RM, i_, "dec r/m32"_a, "subtract 1 from r/m32"_a},
    {M1, P__, Ka, 0xff, 2, f_, sb, rv, RM, i_, "call r/m32"_a, "call the address in r/m32"_a},
    {M1, P__, Ka, 0xff, 3, f_, sb, no, Mo, i_, "call m48"_a, "far call through memory"_a},
    {M1, P__, Ka, 0xff, 4, f_, sb, rv, RM, i_, "jmp r/m32"_a, "jump to the address in r/m32"_a},
    {M1, P__, Ka, 0xff, 5, f_, sb, no, Mo, i_, "jmp m48"_a, "far jump through memory"_a},
    {M1, P__, Ka, 0xff, 6, f_, sb, rv, RM, i_, "push r/m32"_a, "push r/m32"_a},
    // the 0f map
    {M0f, P__, Ka, 0x00, 0, f_, sb, rv, RM, i_, "sldt r/m16"_a, "store the ldt register"_a},
    {M0f, P__, Ka, 0x00, 1, f_, sb, rv, RM, i_, "str r/m16"_a, "store the task register"_a},
    {M0f, P__, Ka, 0x00, 2, f_, sb, r16, RM, i_, "lldt r/m16"_a, "load the ldt register"_a},
    {M0f, P__, Ka, 0x00, 3, f_, sb, r16, RM, i_, "ltr r/m16"_a, "load the task register"_a},
    {M0f, P__, Ka, 0x00, 4, f_, sb, r16, RM, i_, "verr r/m16"_a, "verify a segment for reading"_a},
    {M0f, P__, Ka, 0x00, 5, f_, sb, r16, RM, i_, "verw r/m16"_a, "verify a segment for writing"_a},
    {M0f, P__, Ka, 0x01, 0, f_, sb, no, Mo, i_, "sgdtd m"_a, "store the gdt register"_a},
    {M0f, P__, Ka, 0x01, 0, 0, sb, no, Ro, i_, "enclv"_a, "enclave virtualization call"_a},
    {M0f, P__, Ka, 0x01, 0, 1, sb, no, Ro, i_, "vmcall"_a, "call the vm monitor"_a},
    {M0f, P__, Ka, 0x01, 0, 2, sb, no, Ro, i_, "vmlaunch"_a, "launch a vm"_a},
    {M0f, P__, Ka, 0x01, 0, 3, sb, no, Ro, i_, "vmresume"_a, "resume a vm"_a},
    {M0f, P__, Ka, 0x01, 0, 4, sb, no, Ro, i_, "vmxoff"_a, "leave vmx operation"_a},
    {M0f, P__, Ka, 0x01, 0, 5, sb, no, Ro, i_, "pconfig"_a, "platform configuration"_a},
    {M0f, P__, K0, 0x01, 0, 6, sb, no, Ro, i_, "wrmsrns"_a, "write a model-specific register, not serializing"_a},
    {M0f, P__, Ka, 0x01, 1, f_, sb, no, Mo, i_, "sidtd m"_a, "store the idt register"_a},
    {M0f, P__, Ka, 0x01, 1, 0, sb, no, Ro, i_, "monitor"_a, "arm address monitoring"_a},
    {M0f, P__, Ka, 0x01, 1, 1, sb, no, Ro, i_, "mwait"_a, "wait for a monitored write"_a},
    {M0f, P__, Ka, 0x01, 1, 2, sb, no, Ro, i_, "clac"_a, "clear the alignment check flag"_a},
    {M0f, P__, Ka, 0x01, 1, 3, sb, no, Ro, i_, "stac"_a, "set the alignment check flag"_a},
    {M0f, P__, K0, 0x01, 1, 7, sb, no, Ro, i_, "encls"_a, "enclave supervisor call"_a},
    {M0f, P__, Ka, 0x01, 2, f_, sb, no, Mo, i_, "lgdtd m"_a, "load the gdt register"_a},
    {M0f, P__, Ka, 0x01, 2, 0, sb, no, Ro, i_, "xgetbv"_a, "read an extended control register"_a},
    {M0f, P__, Ka, 0x01, 2, 1, sb, no, Ro, i_, "xsetbv"_a, "write an extended control register"_a},
    {M0f, P__, Ka, 0x01, 2, 4, sb, no, Ro, i_, "vmfunc"_a, "vm function"_a},
    {M0f, P__, Ka, 0x01, 2, 5, sb, no, Ro, i_, "xend"_a, "end a transaction"_a},
    {M0f, P__, Ka, 0x01, 2, 6, sb, no, Ro, i_, "xtest"_a, "test for a transaction"_a},
    {M0f, P__, Ka, 0x01, 2, 7, sb, no, Ro, i_, "enclu"_a, "enclave user call"_a},
    {M0f, P__, Ka, 0x01, 3, f_, sb, no, Mo, i_, "lidtd m"_a, "load the idt register"_a},
    {M0f, P__, Ka, 0x01, 3, 0, sb, no, Ro, i_, "vmrun"_a, "run a vm"_a},
    {M0f, P__, K0, 0x01, 3, 1, sb, no, Ro, i_, "vmmcall"_a, "call the vm monitor"_a},
    {M0f, P__, Ka, 0x01, 3, 2, sb, no, Ro, i_, "vmload"_a, "load vm state"_a},
    {M0f, P__, Ka, 0x01, 3, 3, sb, no, Ro, i_, "vmsave"_a, "save vm state"_a},
    {M0f, P__, Ka, 0x01, 3, 4, sb, no, Ro, i_, "stgi"_a, "set the global interrupt flag"_a},
    {M0f, P__, Ka, 0x01, 3, 5, sb, no, Ro, i_, "clgi"_a, "clear the global interrupt flag"_a},
    {M0f, P__, Ka, 0x01, 3, 6, sb, no, Ro, i_, "skinit"_a, "secure init and jump"_a},
    {M0f, P__, Ka, 0x01, 3, 7, sb, no, Ro, i_, "invlpga"_a, "invalidate a tlb entry in an asid"_a},
    {M0f, P__, Ka, 0x01, 4, f_, sb, rv, RM, i_, "smsw r/m16"_a, "store the machine status word"_a},
    {M0f, P__, K0, 0x01, 5, 0, sb, no, Ro, i_, "serialize"_a, "serialize execution"_a},
    {M0f, P__, K0, 0x01, 5, 6, sb, no, Ro, i_, "rdpkru"_a, "read the protection key rights"_a},
    {M0f, P__, K0, 0x01, 5, 7, sb, no, Ro, i_, "wrpkru"_a, "write the protection key rights"_a},
    {M0f, P__, Ka, 0x01, 6, f_, sb, r16, RM, i_, "lmsw r/m16"_a, "load the machine status word"_a},
    {M0f, P__, Ka, 0x01, 7, f_, sb, no, Mo, i_, "invlpg m8"_a, "invalidate a tlb entry"_a},
    {M0f, P__, Ka, 0x01, 7, 0, sb, no, Ro, i_, "swapgs"_a, "swap the gs base"_a},
    {M0f, P__, Ka, 0x01, 7, 1, sb, no, Ro, i_, "rdtscp"_a, "read the time-stamp counter and processor id"_a},
    {M0f, P__, K0, 0x01, 7, 2, sb, no, Ro, i_, "monitorx"_a, "arm address monitoring, any mode"_a},
    {M0f, P__, K0, 0x01, 7, 3, sb, no, Ro, i_, "mwaitx"_a, "wait for a monitored write, with timeout"_a},
    {M0f, P__, Ka, 0x01, 7, 4, sb, no, Ro, i_, "clzero"_a, "zero a cache line"_a},
    {M0f, P__, K0, 0x01, 7, 5, sb, no, Ro, i_, "rdpru"_a, "read a processor register"_a},
    {M0f, P__, K0, 0x01, 7, 6, sb, no, Ro, i_, "invlpgb"_a, "broadcast tlb invalidation"_a},
    {M0f, P__, K0, 0x01, 7, 7, sb, no, Ro, i_, "tlbsync"_a, "wait for broadcast tlb invalidations"_a},
    {M0f, P66, K0, 0x01, 1, 4, sb, no, Ro, i_, "tdcall"_a, "call the trust domain module"_a},
    {M0f, Pf2, K0, 0x01, 3, 1, sb, no, Ro, i_, "vmgexit"_a, "exit to the hypervisor"_a},
    {M0f, Pf2, K0, 0x01, 5, 0, sb, no, Ro, i_, "xsusldtrk"_a, "suspend load address tracking"_a},
    {M0f, Pf2, K0, 0x01, 5, 1, sb, no, Ro, i_, "xresldtrk"_a, "resume load address tracking"_a},
    {M0f, Pf2, K0, 0x01, 7, 7, sb, no, Ro, i_, "pvalidate"_a, "validate a page"_a},
    {M0f, Pf3, K0, 0x01, 3, 1, sb, no, Ro, i_, "vmgexit"_a, "exit to the hypervisor"_a},
    {M0f, Pf3, K0, 0x01, 5, f_, sb, no, Mo, i_, "rstorssp m64"_a, "restore the shadow stack pointer"_a},
    {M0f, Pf3, K0, 0x01, 5, 0, sb, no, Ro, i_, "setssbsy"_a, "mark the shadow stack busy"_a},
    {M0f, Pf3, K0, 0x01, 5, 2, sb, no, Ro, i_, "saveprevssp"_a, "save the previous shadow stack pointer"_a},
    {M0f, Pf3, K0, 0x01, 7, 2, sb, no, Ro, i_, "mcommit"_a, "commit stores to memory"_a},
    {M0f, P__, Ka, 0x02, s_, f_, rv, rv, RM, i_, "lar r32, r/m16"_a, "load access rights"_a},
    {M0f, P__, Ka, 0x03, s_, f_, rv, rv, RM, i_, "lsl r32, r/m16"_a, "load segment limit"_a},
    {M0f, P__, Ka, 0x05, s_, f_, no, no, nm, i_, "syscall"_a, "fast system call"_a},
    {M0f, P__, Ka, 0x06, s_, f_, no, no, nm, i_, "clts"_a, "clear the task-switched flag"_a},
    {M0f, P__, Ka, 0x07, s_, f_, no, no, nm, i_, "sysret"_a, "fast system call return"_a},
    {M0f, P__, Ka, 0x08, s_, f_, no, no, nm, i_, "invd"_a, "invalidate caches"_a},
    {M0f, P__, K0, 0x09, s_, f_, no, no, nm, i_, "wbinvd"_a, "write back and invalidate caches"_a},
    {M0f, Pf3, K0, 0x09, s_, f_, no, no, nm, i_, "wbnoinvd"_a, "write back caches"_a},
    {M0f, P__, Ka, 0x0b, s_, f_, no, no, nm, i_, "ud2"_a, "undefined instruction"_a},
    {M0f, P__, Ka, 0x0d, 0, f_, sb, no, Mo, i_, "prefetch m8"_a, "prefetch a cache line"_a},
    {M0f, P__, Ka, 0x0d, 1, f_, sb, no, Mo, i_, "prefetchw m8"_a, "prefetch a cache line to write"_a},
    {M0f, P__, Ka, 0x0d, 2, f_, sb, no, Mo, i_, "prefetchwt1 m8"_a, "prefetch a cache line to write, level 1"_a},
    {M0f, P__, Ka, 0x0d, 3, f_, sb, no, Mo, i_, "prefetch m8"_a, "prefetch a cache line"_a},
    {M0f, P__, Ka, 0x0d, 4, f_, sb, no, Mo, i_, "prefetch m8"_a, "prefetch a cache line"_a},
    {M0f, P__, Ka, 0x0d, 5, f_, sb, no, Mo, i_, "prefetch m8"_a, "prefetch a cache line"_a},
    {M0f, P__, Ka, 0x0d, 6, f_, sb, no, Mo, i_, "prefetch m8"_a, "prefetch a cache line"_a},
    {M0f, P__, Ka, 0x0d, 7, f_, sb, no, Mo, i_, "prefetch m8"_a, "prefetch a cache line"_a},
    {M0f, P__, Ka, 0x0e, s_, f_, no, no, nm, i_, "femms"_a, "empty the mmx state, fast"_a},
    {M0f, P__, K0, 0x10, s_, f_, xm, xm, RM, i_, "movups xmm, xmm/m128"_a, "copy unaligned packed singles"_a},
    {M0f, P66, K0, 0x10, s_, f_, xm, xm, RM, i_, "movupd xmm, xmm/m128"_a, "copy unaligned packed doubles"_a},
    {M0f, Pf2, K0, 0x10, s_, f_, xm, xm, RM, i_, "movsd xmm, xmm/m64"_a, "copy a double"_a},
    {M0f, Pf3, K0, 0x10, s_, f_, xm, xm, RM, i_, "movss xmm, xmm/m32"_a, "copy a single"_a},
    {M0f, P__, K0, 0x11, s_, f_, xm, xm, RM, i_, "movups xmm/m128, xmm"_a, "copy unaligned packed singles"_a},
    {M0f, P66, K0, 0x11, s_, f_, xm, xm, RM, i_, "movupd xmm/m128, xmm"_a, "copy unaligned packed doubles"_a},
    {M0f, Pf2, K0, 0x11, s_, f_, xm, xm, RM, i_, "movsd xmm/m64, xmm"_a, "copy a double"_a},
    {M0f, Pf3, K0, 0x11, s_, f_, xm, xm, RM, i_, "movss xmm/m32, xmm"_a, "copy a single"_a},
    {M0f, P__, K0, 0x12, s_, f_, xm, no, Mo, i_, "movlps xmm, m64"_a, "copy the low half of packed singles"_a},
    {M0f, P__, K0, 0x12, s_, f_, xm, xm, Ro, i_, "movhlps xmm, xmm"_a, "copy the high half of the source to the low half"_a},
    {M0f, P66, K0, 0x12, s_, f_, xm, no, Mo, i_, "movlpd xmm, m64"_a, "copy the low half of packed doubles"_a},
    {M0f, Pf2, K0, 0x12, s_, f_, xm, xm, RM, i_, "movddup xmm, xmm/m64"_a, "copy a double to both halves"_a},
    {M0f, Pf3, K0, 0x12, s_, f_, xm, xm, RM, i_, "movsldup xmm, xmm/m128"_a, "duplicate the even singles"_a},
    {M0f, P__, K0, 0x13, s_, f_, xm, no, Mo, i_, "movlps m64, xmm"_a, "copy the low half of packed singles"_a},
    {M0f, P66, K0, 0x13, s_, f_, xm, no, Mo, i_, "movlpd m64, xmm"_a, "copy the low half of packed doubles"_a},
    {M0f, P__, K0, 0x14, s_, f_, xm, xm, RM, i_, "unpcklps xmm, xmm/m128"_a, "interleave low packed singles"_a},
    {M0f, P66, K0, 0x14, s_, f_, xm, xm, RM, i_, "unpcklpd xmm, xmm/m128"_a, "interleave low packed doubles"_a},
    {M0f, P__, K0, 0x15, s_, f_, xm, xm, RM, i_, "unpckhps xmm, xmm/m128"_a, "interleave high packed singles"_a},
    {M0f, P66, K0, 0x15, s_, f_, xm, xm, RM, i_, "unpckhpd xmm, xmm/m128"_a, "interleave high packed doubles"_a},
    {M0f, P__, K0, 0x16, s_, f_, xm, no, Mo, i_, "movhps xmm, m64"_a, "copy the high half of packed singles"_a},
    {M0f, P__, K0, 0x16, s_, f_, xm, xm, Ro, i_, "movlhps xmm, xmm"_a, "copy the low half of the source to the high half"_a},
    {M0f, P66, K0, 0x16, s_, f_, xm, no, Mo, i_, "movhpd xmm, m64"_a, "copy the high half of packed doubles"_a},
    {M0f, Pf3, K0, 0x16, s_, f_, xm, xm, RM, i_, "movshdup xmm, xmm/m128"_a, "duplicate the odd singles"_a},
    {M0f, P__, K0, 0x17, s_, f_, xm, no, Mo, i_, "movhps m64, xmm"_a, "copy the high half of packed singles"_a},
    {M0f, P66, K0, 0x17, s_, f_, xm, no, Mo, i_, "movhpd m64, xmm"_a, "copy the high half of packed doubles"_a},
    {M0f, P__, Ka, 0x18, 0, f_, sb, no, Mo, i_, "prefetchnta m8"_a, "prefetch without cache pollution"_a},
    {M0f, P__, Ka, 0x18, 0, f_, sb, rv, Ro, i_, "nop r32"_a, "do nothing (hint space)"_a},
    {M0f, P__, Ka, 0x18, 1, f_, sb, no, Mo, i_, "prefetcht0 m8"_a, "prefetch into all cache levels"_a},
    {M0f, P__, Ka, 0x18, 1, f_, sb, rv, Ro, i_, "nop r32"_a, "do nothing (hint space)"_a},
    {M0f, P__, Ka, 0x18, 2, f_, sb, no, Mo, i_, "prefetcht1 m8"_a, "prefetch into level 2 and up"_a},
    {M0f, P__, Ka, 0x18, 2, f_, sb, rv, Ro, i_, "nop r32"_a, "do nothing (hint space)"_a},
    {M0f, P__, Ka, 0x18, 3, f_, sb, no, Mo, i_, "prefetcht2 m8"_a, "prefetch into level 3 and up"_a},
    {M0f, P__, Ka, 0x18, 3, f_, sb, rv, Ro, i_, "nop r32"_a, "do nothing (hint space)"_a},
    {M0f, P__, Ka, 0x18, 4, f_, sb, rv, RM, i_, "nop r/m32"_a, "do nothing (hint space)"_a},
    {M0f, P__, Ka, 0x18, 5, f_, sb, rv, RM, i_, "nop r/m32"_a, "do nothing (hint space)"_a},
    {M0f, P__, Ka, 0x18, 6, f_, sb, rv, RM, i_, "nop r/m32"_a, "do nothing (hint space)"_a},
    {M0f, P__, Ka, 0x18, 7, f_, sb, rv, RM, i_, "nop r/m32"_a, "do nothing (hint space)"_a},
    {M0f, P__, Ka, 0x19, s_, f_, ig, rv, RM, i_, "nop r/m32"_a, "do nothing (hint space)"_a},
    {M0f, P__, K0b, 0x1a, 0, f_, bd, no, Mo, i_, "bndldx bnd, m"_a, "load bounds from the bound table"_a},
    {M0f, P__, K0, 0x1a, s_, f_, r32, r32, Ro, i_, "nop r32"_a, "do nothing (hint space)"_a},
    {M0f, P__, K0b, 0x1a, 1, f_, bd, no, Mo, i_, "bndldx bnd, m"_a, "load bounds from the bound table"_a},
    {M0f, P__, K0b, 0x1a, 2, f_, bd, no, Mo, i_, "bndldx bnd, m"_a, "load bounds from the bound table"_a},
    {M0f, P__, K0b, 0x1a, 3, f_, bd, no, Mo, i_, "bndldx bnd, m"_a, "load bounds from the bound table"_a},
    {M0f, P66, K0b, 0x1a, 0, f_, bd, no, Mo, i_, "bndmov bnd, m"_a, "copy bounds"_a},
    {M0f, P66, K0, 0x1a, 0, 0, bd, no, Ro, i_, "bndmov bnd, bnd0"_a, "copy bounds"_a},
    {M0f, P66, K0, 0x1a, 0, 1, bd, no, Ro, i_, "bndmov bnd, bnd1"_a, "copy bounds"_a},
    {M0f, P66, K0, 0x1a, 0, 2, bd, no, Ro, i_, "bndmov bnd, bnd2"_a, "copy bounds"_a},
    {M0f, P66, K0, 0x1a, 0, 3, bd, no, Ro, i_, "bndmov bnd, bnd3"_a, "copy bounds"_a},
    {M0f, P66, K0b, 0x1a, 1, f_, bd, no, Mo, i_, "bndmov bnd, m"_a, "copy bounds"_a},
    {M0f, P66, K0, 0x1a, 1, 0, bd, no, Ro, i_, "bndmov bnd, bnd0"_a, "copy bounds"_a},
    {M0f, P66, K0, 0x1a, 1, 1, bd, no, Ro, i_, "bndmov bnd, bnd1"_a, "copy bounds"_a},
    {M0f, P66, K0, 0x1a, 1, 2, bd, no, Ro, i_, "bndmov bnd, bnd2"_a, "copy bounds"_a},
    {M0f, P66, K0, 0x1a, 1, 3, bd, no, Ro, i_, "bndmov bnd, bnd3"_a, "copy bounds"_a},
    {M0f, P66, K0b, 0x1a, 2, f_, bd, no, Mo, i_, "bndmov bnd, m"_a, "copy bounds"_a},
    {M0f, P66, K0, 0x1a, 2, 0, bd, no, Ro, i_, "bndmov bnd, bnd0"_a, "copy bounds"_a},
    {M0f, P66, K0, 0x1a, 2, 1, bd, no, Ro, i_, "bndmov bnd, bnd1"_a, "copy bounds"_a},
    {M0f, P66, K0, 0x1a, 2, 2, bd, no, Ro, i_, "bndmov bnd, bnd2"_a, "copy bounds"_a},
    {M0f, P66, K0, 0x1a, 2, 3, bd, no, Ro, i_, "bndmov bnd, bnd3"_a, "copy bounds"_a},
    {M0f, P66, K0b, 0x1a, 3, f_, bd, no, Mo, i_, "bndmov bnd, m"_a, "copy bounds"_a},
    {M0f, P66, K0, 0x1a, 3, 0, bd, no, Ro, i_, "bndmov bnd, bnd0"_a, "copy bounds"_a},
    {M0f, P66, K0, 0x1a, 3, 1, bd, no, Ro, i_, "bndmov bnd, bnd1"_a, "copy bounds"_a},
    {M0f, P66, K0, 0x1a, 3, 2, bd, no, Ro, i_, "bndmov bnd, bnd2"_a, "copy bounds"_a},
    {M0f, P66, K0, 0x1a, 3, 3, bd, no, Ro, i_, "bndmov bnd, bnd3"_a, "copy bounds"_a},
    {M0f, Pf2, K0b, 0x1a, 0, f_, bd, r32, RM, i_, "bndcu bnd, r/m32"_a, "check an upper bound"_a},
    {M0f, Pf2, K0b, 0x1a, 1, f_, bd, r32, RM, i_, "bndcu bnd, r/m32"_a, "check an upper bound"_a},
    {M0f, Pf2, K0b, 0x1a, 2, f_, bd, r32, RM, i_, "bndcu bnd, r/m32"_a, "check an upper bound"_a},
    {M0f, Pf2, K0b, 0x1a, 3, f_, bd, r32, RM, i_, "bndcu bnd, r/m32"_a, "check an upper bound"_a},
    {M0f, Pf3, K0b, 0x1a, 0, f_, bd, r32, RM, i_, "bndcl bnd, r/m32"_a, "check a lower bound"_a},
    {M0f, Pf3, K0b, 0x1a, 1, f_, bd, r32, RM, i_, "bndcl bnd, r/m32"_a, "check a lower bound"_a},
    {M0f, Pf3, K0b, 0x1a, 2, f_, bd, r32, RM, i_, "bndcl bnd, r/m32"_a, "check a lower bound"_a},
    {M0f, Pf3, K0b, 0x1a, 3, f_, bd, r32, RM, i_, "bndcl bnd, r/m32"_a, "check a lower bound"_a},
    {M0f, P__, K0b, 0x1b, 0, f_, bd, no, Mo, i_, "bndstx m, bnd"_a, "store bounds to the bound table"_a},
    {M0f, P__, K3, 0x1b, s_, f_, ig, r32, Ro, i_, "nop r32"_a, "do nothing (hint space)"_a},
    {M0f, P__, K0b, 0x1b, 1, f_, bd, no, Mo, i_, "bndstx m, bnd"_a, "store bounds to the bound table"_a},
    {M0f, P__, K0b, 0x1b, 2, f_, bd, no, Mo, i_, "bndstx m, bnd"_a, "store bounds to the bound table"_a},
    {M0f, P__, K0b, 0x1b, 3, f_, bd, no, Mo, i_, "bndstx m, bnd"_a, "store bounds to the bound table"_a},
    {M0f, P66, K0b, 0x1b, 0, f_, bd, no, Mo, i_, "bndmov m, bnd"_a, "copy bounds"_a},
    {M0f, P66, K0, 0x1b, 0, 0, bd, no, Ro, i_, "bndmov bnd0, bnd"_a, "copy bounds"_a},
    {M0f, P66, K0, 0x1b, 0, 1, bd, no, Ro, i_, "bndmov bnd1, bnd"_a, "copy bounds"_a},
    {M0f, P66, K0, 0x1b, 0, 2, bd, no, Ro, i_, "bndmov bnd2, bnd"_a, "copy bounds"_a},
    {M0f, P66, K0, 0x1b, 0, 3, bd, no, Ro, i_, "bndmov bnd3, bnd"_a, "copy bounds"_a},
    {M0f, P66, K0b, 0x1b, 1, f_, bd, no, Mo, i_, "bndmov m, bnd"_a, "copy bounds"_a},
    {M0f, P66, K0, 0x1b, 1, 0, bd, no, Ro, i_, "bndmov bnd0, bnd"_a, "copy bounds"_a},
    {M0f, P66, K0, 0x1b, 1, 1, bd, no, Ro, i_, "bndmov bnd1, bnd"_a, "copy bounds"_a},
    {M0f, P66, K0, 0x1b, 1, 2, bd, no, Ro, i_, "bndmov bnd2, bnd"_a, "copy bounds"_a},
    {M0f, P66, K0, 0x1b, 1, 3, bd, no, Ro, i_, "bndmov bnd3, bnd"_a, "copy bounds"_a},
    {M0f, P66, K0b, 0x1b, 2, f_, bd, no, Mo, i_, "bndmov m, bnd"_a, "copy bounds"_a},
    {M0f, P66, K0, 0x1b, 2, 0, bd, no, Ro, i_, "bndmov bnd0, bnd"_a, "copy bounds"_a},
    {M0f, P66, K0, 0x1b, 2, 1, bd, no, Ro, i_, "bndmov bnd1, bnd"_a, "copy bounds"_a},
    {M0f, P66, K0, 0x1b, 2, 2, bd, no, Ro, i_, "bndmov bnd2, bnd"_a, "copy bounds"_a},
    {M0f, P66, K0, 0x1b, 2, 3, bd, no, Ro, i_, "bndmov bnd3, bnd"_a, "copy bounds"_a},
    {M0f, P66, K0b, 0x1b, 3, f_, bd, no, Mo, i_, "bndmov m, bnd"_a, "copy bounds"_a},
    {M0f, P66, K0, 0x1b, 3, 0, bd, no, Ro, i_, "bndmov bnd0, bnd"_a, "copy bounds"_a},
    {M0f, P66, K0, 0x1b, 3, 1, bd, no, Ro, i_, "bndmov bnd1, bnd"_a, "copy bounds"_a},
    {M0f, P66, K0, 0x1b, 3, 2, bd, no, Ro, i_, "bndmov bnd2, bnd"_a, "copy bounds"_a},
    {M0f, P66, K0, 0x1b, 3, 3, bd, no, Ro, i_, "bndmov bnd3, bnd"_a, "copy bounds"_a},
    {M0f, Pf2, K0b, 0x1b, 0, f_, bd, r32, RM, i_, "bndcn bnd, r/m32"_a, "check an upper bound, not complemented"_a},
    {M0f, Pf2, K0b, 0x1b, 1, f_, bd, r32, RM, i_, "bndcn bnd, r/m32"_a, "check an upper bound, not complemented"_a},
    {M0f, Pf2, K0b, 0x1b, 2, f_, bd, r32, RM, i_, "bndcn bnd, r/m32"_a, "check an upper bound, not complemented"_a},
    {M0f, Pf2, K0b, 0x1b, 3, f_, bd, r32, RM, i_, "bndcn bnd, r/m32"_a, "check an upper bound, not complemented"_a},
    {M0f, Pf3, K0b, 0x1b, 0, f_, bd, no, Mo, i_, "bndmk bnd, m"_a, "make bounds"_a},
    {M0f, Pf3, K0b, 0x1b, 1, f_, bd, no, Mo, i_, "bndmk bnd, m"_a, "make bounds"_a},
    {M0f, Pf3, K0b, 0x1b, 2, f_, bd, no, Mo, i_, "bndmk bnd, m"_a, "make bounds"_a},
    {M0f, Pf3, K0b, 0x1b, 3, f_, bd, no, Mo, i_, "bndmk bnd, m"_a, "make bounds"_a},
    {M0f, P__, K0, 0x1c, 0, f_, sb, no, Mo, i_, "cldemote m8"_a, "demote a cache line"_a},
    {M0f, P__, Ka, 0x1c, 0, f_, sb, rv, Ro, i_, "nop r32"_a, "do nothing (hint space)"_a},
    {M0f, P__, Ka, 0x1c, 1, f_, sb, rv, RM, i_, "nop r/m32"_a, "do nothing (hint space)"_a},
    {M0f, P__, Ka, 0x1c, 2, f_, sb, rv, RM, i_, "nop r/m32"_a, "do nothing (hint space)"_a},
    {M0f, P__, Ka, 0x1c, 3, f_, sb, rv, RM, i_, "nop r/m32"_a, "do nothing (hint space)"_a},
    {M0f, P__, Ka, 0x1c, 4, f_, sb, rv, RM, i_, "nop r/m32"_a, "do nothing (hint space)"_a},
    {M0f, P__, Ka, 0x1c, 5, f_, sb, rv, RM, i_, "nop r/m32"_a, "do nothing (hint space)"_a},
    {M0f, P__, Ka, 0x1c, 6, f_, sb, rv, RM, i_, "nop r/m32"_a, "do nothing (hint space)"_a},
    {M0f, P__, Ka, 0x1c, 7, f_, sb, rv, RM, i_, "nop r/m32"_a, "do nothing (hint space)"_a},
    {M0f, P66, K0, 0x1c, 0, f_, sb, no, Mo, i_, "nop m16"_a, "do nothing (hint space)"_a},
    {M0f, Pf2, K0, 0x1c, 0, f_, sb, no, Mo, i_, "nop m32"_a, "do nothing (hint space)"_a},
    {M0f, Pf3, K0, 0x1c, 0, f_, sb, no, Mo, i_, "nop m32"_a, "do nothing (hint space)"_a},
    {M0f, P__, Ka, 0x1d, s_, f_, ig, rv, RM, i_, "nop r/m32"_a, "do nothing (hint space)"_a},
    {M0f, P__, Ka, 0x1e, s_, f_, ig, rv, RM, i_, "nop r/m32"_a, "do nothing (hint space)"_a},
    {M0f, Pf3, K0, 0x1e, 1, f_, sb, r32, Ro, i_, "rdsspd r32"_a, "read the shadow stack pointer"_a},
    {M0f, Pf3, K0, 0x1e, 7, 2, sb, no, Ro, i_, "endbr64"_a, "mark a 64-bit indirect branch target"_a},
    {M0f, Pf3, K0, 0x1e, 7, 3, sb, no, Ro, i_, "endbr32"_a, "mark a 32-bit indirect branch target"_a},
    {M0f, P__, Ka, 0x1f, s_, f_, ig, rv, RM, i_, "nop r/m32"_a, "do nothing (hint space)"_a},
    {M0f, P__, Ka, 0x20, s_, f_, cr, r32, Rx, i_, "mov r32, cr"_a, "copy cr to r32"_a},
    {M0f, P__, Ka, 0x21, s_, f_, dr, r32, Rx, i_, "mov r32, dr"_a, "copy dr to r32"_a},
    {M0f, P__, Ka, 0x22, s_, f_, cr, r32, Rx, i_, "mov cr, r32"_a, "copy r32 to cr"_a},
    {M0f, P__, Ka, 0x23, s_, f_, dr, r32, Rx, i_, "mov dr, r32"_a, "copy r32 to dr"_a},
    {M0f, P__, Ka, 0x24, s_, f_, tr, r32, Rx, i_, "mov r32, tr"_a, "copy tr to r32"_a},
    {M0f, P__, Ka, 0x26, s_, f_, tr, r32, Rx, i_, "mov tr, r32"_a, "copy r32 to tr"_a},
    {M0f, P__, K0, 0x28, s_, f_, xm, xm, RM, i_, "movaps xmm, xmm/m128"_a, "copy aligned packed singles"_a},
    {M0f, P66, K0, 0x28, s_, f_, xm, xm, RM, i_, "movapd xmm, xmm/m128"_a, "copy aligned packed doubles"_a},
    {M0f, P__, K0, 0x29, s_, f_, xm, xm, RM, i_, "movaps xmm/m128, xmm"_a, "copy aligned packed singles"_a},
    {M0f, P66, K0, 0x29, s_, f_, xm, xm, RM, i_, "movapd xmm/m128, xmm"_a, "copy aligned packed doubles"_a},
    {M0f, P__, K0, 0x2a, s_, f_, xm, mm, RM, i_, "cvtpi2ps xmm, mm/m64"_a, "mm dwords to the low singles"_a},
    {M0f, P66, K0, 0x2a, s_, f_, xm, mm, RM, i_, "cvtpi2pd xmm, mm/m64"_a, "mm dwords to doubles"_a},
    {M0f, Pf2, K0, 0x2a, s_, f_, xm, r32, RM, i_, "cvtsi2sd xmm, r/m32"_a, "r/m32 to the low double"_a},
    {M0f, Pf3, K0, 0x2a, s_, f_, xm, r32, RM, i_, "cvtsi2ss xmm, r/m32"_a, "r/m32 to the low single"_a},
    {M0f, P__, K0, 0x2b, s_, f_, xm, no, Mo, i_, "movntps m128, xmm"_a, "store without caching packed singles"_a},
    {M0f, P66, K0, 0x2b, s_, f_, xm, no, Mo, i_, "movntpd m128, xmm"_a, "store without caching packed doubles"_a},
    {M0f, Pf2, K0, 0x2b, s_, f_, xm, no, Mo, i_, "movntsd m64, xmm"_a, "store the low double without caching"_a},
    {M0f, Pf3, K0, 0x2b, s_, f_, xm, no, Mo, i_, "movntss m32, xmm"_a, "store the low single without caching"_a},
    {M0f, P__, K0, 0x2c, s_, f_, mm, xm, RM, i_, "cvttps2pi mm, xmm/m64"_a, "singles to mm dwords, truncated"_a},
    {M0f, P66, K0, 0x2c, s_, f_, mm, xm, RM, i_, "cvttpd2pi mm, xmm/m128"_a, "doubles to mm dwords, truncated"_a},
    {M0f, Pf2, K0, 0x2c, s_, f_, r32, xm, RM, i_, "cvttsd2si r32, xmm/m64"_a, "low double to r32, truncated"_a},
    {M0f, Pf3, K0, 0x2c, s_, f_, r32, xm, RM, i_, "cvttss2si r32, xmm/m32"_a, "low single to r32, truncated"_a},
    {M0f, P__, K0, 0x2d, s_, f_, mm, xm, RM, i_, "cvtps2pi mm, xmm/m64"_a, "singles to mm dwords"_a},
    {M0f, P66, K0, 0x2d, s_, f_, mm, xm, RM, i_, "cvtpd2pi mm, xmm/m128"_a, "doubles to mm dwords"_a},
    {M0f, Pf2, K0, 0x2d, s_, f_, r32, xm, RM, i_, "cvtsd2si r32, xmm/m64"_a, "low double to r32"_a},
    {M0f, Pf3, K0, 0x2d, s_, f_, r32, xm, RM, i_, "cvtss2si r32, xmm/m32"_a, "low single to r32"_a},
    {M0f, P__, K0, 0x2e, s_, f_, xm, xm, RM, i_, "ucomiss xmm, xmm/m32"_a, "compare unordered, setting eflags, of the low single"_a},
    {M0f, P66, K0, 0x2e, s_, f_, xm, xm, RM, i_, "ucomisd xmm, xmm/m64"_a, "compare unordered, setting eflags, of the low double"_a},
    {M0f, P__, K0, 0x2f, s_, f_, xm, xm, RM, i_, "comiss xmm, xmm/m32"_a, "compare, setting eflags, of the low single"_a},
    {M0f, P66, K0, 0x2f, s_, f_, xm, xm, RM, i_, "comisd xmm, xmm/m64"_a, "compare, setting eflags, of the low double"_a},
    {M0f, P__, Ka, 0x30, s_, f_, no, no, nm, i_, "wrmsr"_a, "write a model-specific register"_a},
    {M0f, P__, Ka, 0x31, s_, f_, no, no, nm, i_, "rdtsc"_a, "read the time-stamp counter"_a},
    {M0f, P__, Ka, 0x32, s_, f_, no, no, nm, i_, "rdmsr"_a, "read a model-specific register"_a},
    {M0f, P__, Ka, 0x33, s_, f_, no, no, nm, i_, "rdpmc"_a, "read a performance counter"_a},
    {M0f, P__, Ka, 0x34, s_, f_, no, no, nm, i_, "sysenter"_a, "fast system call entry"_a},
    {M0f, P__, Ka, 0x35, s_, f_, no, no, nm, i_, "sysexit"_a, "fast system call exit"_a},
    {M0f, P__, Ka, 0x37, s_, f_, no, no, nm, i_, "getsec"_a, "safer mode function"_a},
    {M0f, P__, Ka, 0x40, s_, f_, rv, rv, RM, i_, "cmovo r32, r/m32"_a, "copy if overflow"_a},
    {M0f, P__, Ka, 0x41, s_, f_, rv, rv, RM, i_, "cmovno r32, r/m32"_a, "copy if no overflow"_a},
    {M0f, P__, Ka, 0x42, s_, f_, rv, rv, RM, i_, "cmovb r32, r/m32"_a, "copy if below (carry)"_a},
    {M0f, P__, Ka, 0x43, s_, f_, rv, rv, RM, i_, "cmovae r32, r/m32"_a, "copy if above or equal (no carry)"_a},
    {M0f, P__, Ka, 0x44, s_, f_, rv, rv, RM, i_, "cmove r32, r/m32"_a, "copy if equal (zero)"_a},
    {M0f, P__, Ka, 0x45, s_, f_, rv, rv, RM, i_, "cmovne r32, r/m32"_a, "copy if not equal (not zero)"_a},
    {M0f, P__, Ka, 0x46, s_, f_, rv, rv, RM, i_, "cmovbe r32, r/m32"_a, "copy if below or equal"_a},
    {M0f, P__, Ka, 0x47, s_, f_, rv, rv, RM, i_, "cmova r32, r/m32"_a, "copy if above"_a},
    {M0f, P__, Ka, 0x48, s_, f_, rv, rv, RM, i_, "cmovs r32, r/m32"_a, "copy if sign"_a},
    {M0f, P__, Ka, 0x49, s_, f_, rv, rv, RM, i_, "cmovns r32, r/m32"_a, "copy if no sign"_a},
    {M0f, P__, Ka, 0x4a, s_, f_, rv, rv, RM, i_, "cmovp r32, r/m32"_a, "copy if parity"_a},
    {M0f, P__, Ka, 0x4b, s_, f_, rv, rv, RM, i_, "cmovnp r32, r/m32"_a, "copy if no parity"_a},
    {M0f, P__, Ka, 0x4c, s_, f_, rv, rv, RM, i_, "cmovl r32, r/m32"_a, "copy if less (signed)"_a},
    {M0f, P__, Ka, 0x4d, s_, f_, rv, rv, RM, i_, "cmovge r32, r/m32"_a, "copy if greater or equal (signed)"_a},
    {M0f, P__, Ka, 0x4e, s_, f_, rv, rv, RM, i_, "cmovle r32, r/m32"_a, "copy if less or equal (signed)"_a},
    {M0f, P__, Ka, 0x4f, s_, f_, rv, rv, RM, i_, "cmovg r32, r/m32"_a, "copy if greater (signed)"_a},
    {M0f, P__, K0, 0x50, s_, f_, r32, xm, Ro, i_, "movmskps r32, xmm"_a, "sign bits to r32 of packed singles"_a},
    {M0f, P66, K0, 0x50, s_, f_, r32, xm, Ro, i_, "movmskpd r32, xmm"_a, "sign bits to r32 of packed doubles"_a},
    {M0f, P__, K0, 0x51, s_, f_, xm, xm, RM, i_, "sqrtps xmm, xmm/m128"_a, "square root of packed singles"_a},
    {M0f, P66, K0, 0x51, s_, f_, xm, xm, RM, i_, "sqrtpd xmm, xmm/m128"_a, "square root of packed doubles"_a},
    {M0f, Pf2, K0, 0x51, s_, f_, xm, xm, RM, i_, "sqrtsd xmm, xmm/m64"_a, "square root of the low double"_a},
    {M0f, Pf3, K0, 0x51, s_, f_, xm, xm, RM, i_, "sqrtss xmm, xmm/m32"_a, "square root of the low single"_a},
    {M0f, P__, K0, 0x52, s_, f_, xm, xm, RM, i_, "rsqrtps xmm, xmm/m128"_a, "approximate reciprocal square root of packed singles"_a},
    {M0f, Pf3, K0, 0x52, s_, f_, xm, xm, RM, i_, "rsqrtss xmm, xmm/m32"_a, "approximate reciprocal square root of the low single"_a},
    {M0f, P__, K0, 0x53, s_, f_, xm, xm, RM, i_, "rcpps xmm, xmm/m128"_a, "approximate reciprocal of packed singles"_a},
    {M0f, Pf3, K0, 0x53, s_, f_, xm, xm, RM, i_, "rcpss xmm, xmm/m32"_a, "approximate reciprocal of the low single"_a},
    {M0f, P__, K0, 0x54, s_, f_, xm, xm, RM, i_, "andps xmm, xmm/m128"_a, "bitwise and of packed singles"_a},
    {M0f, P66, K0, 0x54, s_, f_, xm, xm, RM, i_, "andpd xmm, xmm/m128"_a, "bitwise and of packed doubles"_a},
    {M0f, P__, K0, 0x55, s_, f_, xm, xm, RM, i_, "andnps xmm, xmm/m128"_a, "and-not of packed singles"_a},
    {M0f, P66, K0, 0x55, s_, f_, xm, xm, RM, i_, "andnpd xmm, xmm/m128"_a, "and-not of packed doubles"_a},
    {M0f, P__, K0, 0x56, s_, f_, xm, xm, RM, i_, "orps xmm, xmm/m128"_a, "bitwise or of packed singles"_a},
    {M0f, P66, K0, 0x56, s_, f_, xm, xm, RM, i_, "orpd xmm, xmm/m128"_a, "bitwise or of packed doubles"_a},
    {M0f, P__, K0, 0x57, s_, f_, xm, xm, RM, i_, "xorps xmm, xmm/m128"_a, "bitwise xor of packed singles"_a},
    {M0f, P66, K0, 0x57, s_, f_, xm, xm, RM, i_, "xorpd xmm, xmm/m128"_a, "bitwise xor of packed doubles"_a},
    {M0f, P__, K0, 0x58, s_, f_, xm, xm, RM, i_, "addps xmm, xmm/m128"_a, "add packed singles"_a},
    {M0f, P66, K0, 0x58, s_, f_, xm, xm, RM, i_, "addpd xmm, xmm/m128"_a, "add packed doubles"_a},
    {M0f, Pf2, K0, 0x58, s_, f_, xm, xm, RM, i_, "addsd xmm, xmm/m64"_a, "add the low double"_a},
    {M0f, Pf3, K0, 0x58, s_, f_, xm, xm, RM, i_, "addss xmm, xmm/m32"_a, "add the low single"_a},
    {M0f, P__, K0, 0x59, s_, f_, xm, xm, RM, i_, "mulps xmm, xmm/m128"_a, "multiply packed singles"_a},
    {M0f, P66, K0, 0x59, s_, f_, xm, xm, RM, i_, "mulpd xmm, xmm/m128"_a, "multiply packed doubles"_a},
    {M0f, Pf2, K0, 0x59, s_, f_, xm, xm, RM, i_, "mulsd xmm, xmm/m64"_a, "multiply the low double"_a},
    {M0f, Pf3, K0, 0x59, s_, f_, xm, xm, RM, i_, "mulss xmm, xmm/m32"_a, "multiply the low single"_a},
    {M0f, P__, K0, 0x5a, s_, f_, xm, xm, RM, i_, "cvtps2pd xmm, xmm/m64"_a, "singles to doubles"_a},
    {M0f, P66, K0, 0x5a, s_, f_, xm, xm, RM, i_, "cvtpd2ps xmm, xmm/m128"_a, "doubles to singles"_a},
    {M0f, Pf2, K0, 0x5a, s_, f_, xm, xm, RM, i_, "cvtsd2ss xmm, xmm/m64"_a, "low double to single"_a},
    {M0f, Pf3, K0, 0x5a, s_, f_, xm, xm, RM, i_, "cvtss2sd xmm, xmm/m32"_a, "low single to double"_a},
    {M0f, P__, K0, 0x5b, s_, f_, xm, xm, RM, i_, "cvtdq2ps xmm, xmm/m128"_a, "dwords to singles"_a},
    {M0f, P66, K0, 0x5b, s_, f_, xm, xm, RM, i_, "cvtps2dq xmm, xmm/m128"_a, "singles to dwords"_a},
    {M0f, Pf3, K0, 0x5b, s_, f_, xm, xm, RM, i_, "cvttps2dq xmm, xmm/m128"_a, "singles to dwords, truncated"_a},
    {M0f, P__, K0, 0x5c, s_, f_, xm, xm, RM, i_, "subps xmm, xmm/m128"_a, "subtract packed singles"_a},
    {M0f, P66, K0, 0x5c, s_, f_, xm, xm, RM, i_, "subpd xmm, xmm/m128"_a, "subtract packed doubles"_a},
    {M0f, Pf2, K0, 0x5c, s_, f_, xm, xm, RM, i_, "subsd xmm, xmm/m64"_a, "subtract the low double"_a},
    {M0f, Pf3, K0, 0x5c, s_, f_, xm, xm, RM, i_, "subss xmm, xmm/m32"_a, "subtract the low single"_a},
    {M0f, P__, K0, 0x5d, s_, f_, xm, xm, RM, i_, "minps xmm, xmm/m128"_a, "minimum of packed singles"_a},
    {M0f, P66, K0, 0x5d, s_, f_, xm, xm, RM, i_, "minpd xmm, xmm/m128"_a, "minimum of packed doubles"_a},
    {M0f, Pf2, K0, 0x5d, s_, f_, xm, xm, RM, i_, "minsd xmm, xmm/m64"_a, "minimum of the low double"_a},
    {M0f, Pf3, K0, 0x5d, s_, f_, xm, xm, RM, i_, "minss xmm, xmm/m32"_a, "minimum of the low single"_a},
    {M0f, P__, K0, 0x5e, s_, f_, xm, xm, RM, i_, "divps xmm, xmm/m128"_a, "divide packed singles"_a},
    {M0f, P66, K0, 0x5e, s_, f_, xm, xm, RM, i_, "divpd xmm, xmm/m128"_a, "divide packed doubles"_a},
    {M0f, Pf2, K0, 0x5e, s_, f_, xm, xm, RM, i_, "divsd xmm, xmm/m64"_a, "divide the low double"_a},
    {M0f, Pf3, K0, 0x5e, s_, f_, xm, xm, RM, i_, "divss xmm, xmm/m32"_a, "divide the low single"_a},
    {M0f, P__, K0, 0x5f, s_, f_, xm, xm, RM, i_, "maxps xmm, xmm/m128"_a, "maximum of packed singles"_a},
    {M0f, P66, K0, 0x5f, s_, f_, xm, xm, RM, i_, "maxpd xmm, xmm/m128"_a, "maximum of packed doubles"_a},
    {M0f, Pf2, K0, 0x5f, s_, f_, xm, xm, RM, i_, "maxsd xmm, xmm/m64"_a, "maximum of the low double"_a},
    {M0f, Pf3, K0, 0x5f, s_, f_, xm, xm, RM, i_, "maxss xmm, xmm/m32"_a, "maximum of the low single"_a},
    {M0f, P__, K0, 0x60, s_, f_, mm, mm, RM, i_, "punpcklbw mm, mm/m32"_a, "interleave the low bytes"_a},
    {M0f, P66, K0, 0x60, s_, f_, xm, xm, RM, i_, "punpcklbw xmm, xmm/m128"_a, "interleave the low bytes"_a},
    {M0f, P__, K0, 0x61, s_, f_, mm, mm, RM, i_, "punpcklwd mm, mm/m32"_a, "interleave the low words"_a},
    {M0f, P66, K0, 0x61, s_, f_, xm, xm, RM, i_, "punpcklwd xmm, xmm/m128"_a, "interleave the low words"_a},
    {M0f, P__, K0, 0x62, s_, f_, mm, mm, RM, i_, "punpckldq mm, mm/m32"_a, "interleave the low dwords"_a},
    {M0f, P66, K0, 0x62, s_, f_, xm, xm, RM, i_, "punpckldq xmm, xmm/m128"_a, "interleave the low dwords"_a},
    {M0f, P__, K0, 0x63, s_, f_, mm, mm, RM, i_, "packsswb mm, mm/m64"_a, "narrow words to bytes, signed saturation"_a},
    {M0f, P66, K0, 0x63, s_, f_, xm, xm, RM, i_, "packsswb xmm, xmm/m128"_a, "narrow words to bytes, signed saturation"_a},
    {M0f, P__, K0, 0x64, s_, f_, mm, mm, RM, i_, "pcmpgtb mm, mm/m64"_a, "compare for signed greater packed bytes"_a},
    {M0f, P66, K0, 0x64, s_, f_, xm, xm, RM, i_, "pcmpgtb xmm, xmm/m128"_a, "compare for signed greater packed bytes"_a},
    {M0f, P__, K0, 0x65, s_, f_, mm, mm, RM, i_, "pcmpgtw mm, mm/m64"_a, "compare for signed greater packed words"_a},
    {M0f, P66, K0, 0x65, s_, f_, xm, xm, RM, i_, "pcmpgtw xmm, xmm/m128"_a, "compare for signed greater packed words"_a},
    {M0f, P__, K0, 0x66, s_, f_, mm, mm, RM, i_, "pcmpgtd mm, mm/m64"_a, "compare for signed greater packed dwords"_a},
    {M0f, P66, K0, 0x66, s_, f_, xm, xm, RM, i_, "pcmpgtd xmm, xmm/m128"_a, "compare for signed greater packed dwords"_a},
    {M0f, P__, K0, 0x67, s_, f_, mm, mm, RM, i_, "packuswb mm, mm/m64"_a, "narrow words to bytes, unsigned saturation"_a},
    {M0f, P66, K0, 0x67, s_, f_, xm, xm, RM, i_, "packuswb xmm, xmm/m128"_a, "narrow words to bytes, unsigned saturation"_a},
    {M0f, P__, K0, 0x68, s_, f_, mm, mm, RM, i_, "punpckhbw mm, mm/m64"_a, "interleave the high bytes"_a},
    {M0f, P66, K0, 0x68, s_, f_, xm, xm, RM, i_, "punpckhbw xmm, xmm/m128"_a, "interleave the high bytes"_a},
    {M0f, P__, K0, 0x69, s_, f_, mm, mm, RM, i_, "punpckhwd mm, mm/m64"_a, "interleave the high words"_a},
    {M0f, P66, K0, 0x69, s_, f_, xm, xm, RM, i_, "punpckhwd xmm, xmm/m128"_a, "interleave the high words"_a},
    {M0f, P__, K0, 0x6a, s_, f_, mm, mm, RM, i_, "punpckhdq mm, mm/m64"_a, "interleave the high dwords"_a},
    {M0f, P66, K0, 0x6a, s_, f_, xm, xm, RM, i_, "punpckhdq xmm, xmm/m128"_a, "interleave the high dwords"_a},
    {M0f, P__, K0, 0x6b, s_, f_, mm, mm, RM, i_, "packssdw mm, mm/m64"_a, "narrow dwords to words, signed saturation"_a},
    {M0f, P66, K0, 0x6b, s_, f_, xm, xm, RM, i_, "packssdw xmm, xmm/m128"_a, "narrow dwords to words, signed saturation"_a},
    {M0f, P66, K0, 0x6c, s_, f_, xm, xm, RM, i_, "punpcklqdq xmm, xmm/m128"_a, "interleave the low qwords"_a},
    {M0f, P66, K0, 0x6d, s_, f_, xm, xm, RM, i_, "punpckhqdq xmm, xmm/m128"_a, "interleave the high qwords"_a},
    {M0f, P__, K0, 0x6e, s_, f_, mm, r32, RM, i_, "movd mm, r/m32"_a, "copy a dword"_a},
    {M0f, P66, K0, 0x6e, s_, f_, xm, r32, RM, i_, "movd xmm, r/m32"_a, "copy a dword"_a},
    {M0f, P__, K0, 0x6f, s_, f_, mm, mm, RM, i_, "movq mm, mm/m64"_a, "copy a qword"_a},
    {M0f, P66, K0, 0x6f, s_, f_, xm, xm, RM, i_, "movdqa xmm, xmm/m128"_a, "copy 128 bits, aligned"_a},
    {M0f, Pf3, K0, 0x6f, s_, f_, xm, xm, RM, i_, "movdqu xmm, xmm/m128"_a, "copy 128 bits, unaligned"_a},
    {M0f, P__, K0, 0x70, s_, f_, mm, mm, RM, ib, "pshufw mm, mm/m64, imm8"_a, "shuffle words by imm8"_a},
    {M0f, P66, K0, 0x70, s_, f_, xm, xm, RM, ib, "pshufd xmm, xmm/m128, imm8"_a, "shuffle dwords by imm8"_a},
    {M0f, Pf2, K0, 0x70, s_, f_, xm, xm, RM, ib, "pshuflw xmm, xmm/m128, imm8"_a, "shuffle the low words by imm8"_a},
    {M0f, Pf3, K0, 0x70, s_, f_, xm, xm, RM, ib, "pshufhw xmm, xmm/m128, imm8"_a, "shuffle the high words by imm8"_a},
    {M0f, P__, K0, 0x71, 2, f_, sb, mm, Ro, ib, "psrlw mm, imm8"_a, "shift right packed words"_a},
    {M0f, P__, K0, 0x71, 4, f_, sb, mm, Ro, ib, "psraw mm, imm8"_a, "shift right arithmetic packed words"_a},
    {M0f, P__, K0, 0x71, 6, f_, sb, mm, Ro, ib, "psllw mm, imm8"_a, "shift left packed words"_a},
    {M0f, P66, K0, 0x71, 2, f_, sb, xm, Ro, ib, "psrlw xmm, imm8"_a, "shift right packed words"_a},
    {M0f, P66, K0, 0x71, 4, f_, sb, xm, Ro, ib, "psraw xmm, imm8"_a, "shift right arithmetic packed words"_a},
    {M0f, P66, K0, 0x71, 6, f_, sb, xm, Ro, ib, "psllw xmm, imm8"_a, "shift left packed words"_a},
    {M0f, P__, K0, 0x72, 2, f_, sb, mm, Ro, ib, "psrld mm, imm8"_a, "shift right packed dwords"_a},
    {M0f, P__, K0, 0x72, 4, f_, sb, mm, Ro, ib, "psrad mm, imm8"_a, "shift right arithmetic packed dwords"_a},
    {M0f, P__, K0, 0x72, 6, f_, sb, mm, Ro, ib, "pslld mm, imm8"_a, "shift left packed dwords"_a},
    {M0f, P66, K0, 0x72, 2, f_, sb, xm, Ro, ib, "psrld xmm, imm8"_a, "shift right packed dwords"_a},
    {M0f, P66, K0, 0x72, 4, f_, sb, xm, Ro, ib, "psrad xmm, imm8"_a, "shift right arithmetic packed dwords"_a},
    {M0f, P66, K0, 0x72, 6, f_, sb, xm, Ro, ib, "pslld xmm, imm8"_a, "shift left packed dwords"_a},
    {M0f, P__, K0, 0x73, 2, f_, sb, mm, Ro, ib, "psrlq mm, imm8"_a, "shift right packed qwords"_a},
    {M0f, P__, K0, 0x73, 6, f_, sb, mm, Ro, ib, "psllq mm, imm8"_a, "shift left packed qwords"_a},
    {M0f, P66, K0, 0x73, 2, f_, sb, xm, Ro, ib, "psrlq xmm, imm8"_a, "shift right packed qwords"_a},
    {M0f, P66, K0, 0x73, 3, f_, sb, xm, Ro, ib, "psrldq xmm, imm8"_a, "shift right by imm8 bytes"_a},
    {M0f, P66, K0, 0x73, 6, f_, sb, xm, Ro, ib, "psllq xmm, imm8"_a, "shift left packed qwords"_a},
    {M0f, P66, K0, 0x73, 7, f_, sb, xm, Ro, ib, "pslldq xmm, imm8"_a, "shift left by imm8 bytes"_a},
    {M0f, P__, K0, 0x74, s_, f_, mm, mm, RM, i_, "pcmpeqb mm, mm/m64"_a, "compare for equal packed bytes"_a},
    {M0f, P66, K0, 0x74, s_, f_, xm, xm, RM, i_, "pcmpeqb xmm, xmm/m128"_a, "compare for equal packed bytes"_a},
    {M0f, P__, K0, 0x75, s_, f_, mm, mm, RM, i_, "pcmpeqw mm, mm/m64"_a, "compare for equal packed words"_a},
    {M0f, P66, K0, 0x75, s_, f_, xm, xm, RM, i_, "pcmpeqw xmm, xmm/m128"_a, "compare for equal packed words"_a},
    {M0f, P__, K0, 0x76, s_, f_, mm, mm, RM, i_, "pcmpeqd mm, mm/m64"_a, "compare for equal packed dwords"_a},
    {M0f, P66, K0, 0x76, s_, f_, xm, xm, RM, i_, "pcmpeqd xmm, xmm/m128"_a, "compare for equal packed dwords"_a},
    {M0f, P__, K0, 0x77, s_, f_, no, no, nm, i_, "emms"_a, "empty the mmx state"_a},
    {M0f, P__, K0, 0x78, s_, f_, r32, r32, RM, i_, "vmread r/m32, r32"_a, "read a vmcs field"_a},
    {M0f, P66, K0, 0x78, s_, f_, ig, xm, Ro, iw, "extrq xmm, imm8, imm8"_a, "extract bits of the low qword"_a},
    {M0f, Pf2, K0, 0x78, s_, f_, xm, xm, Ro, iw, "insertq xmm, xmm, imm8, imm8"_a, "insert bits into the low qword"_a},
    {M0f, P__, K0, 0x79, s_, f_, r32, r32, RM, i_, "vmwrite r32, r/m32"_a, "write a vmcs field"_a},
    {M0f, P66, K0, 0x79, s_, f_, xm, xm, Ro, i_, "extrq xmm, xmm"_a, "extract bits of the low qword"_a},
    {M0f, Pf2, K0, 0x79, s_, f_, xm, xm, Ro, i_, "insertq xmm, xmm"_a, "insert bits into the low qword"_a},
    {M0f, P66, K0, 0x7c, s_, f_, xm, xm, RM, i_, "haddpd xmm, xmm/m128"_a, "add adjacent pairs of packed doubles"_a},
    {M0f, Pf2, K0, 0x7c, s_, f_, xm, xm, RM, i_, "haddps xmm, xmm/m128"_a, "add adjacent pairs of packed singles"_a},
    {M0f, P66, K0, 0x7d, s_, f_, xm, xm, RM, i_, "hsubpd xmm, xmm/m128"_a, "subtract adjacent pairs of packed doubles"_a},
    {M0f, Pf2, K0, 0x7d, s_, f_, xm, xm, RM, i_, "hsubps xmm, xmm/m128"_a, "subtract adjacent pairs of packed singles"_a},
    {M0f, P__, K0, 0x7e, s_, f_, mm, r32, RM, i_, "movd r/m32, mm"_a, "copy a dword"_a},
    {M0f, P66, K0, 0x7e, s_, f_, xm, r32, RM, i_, "movd r/m32, xmm"_a, "copy a dword"_a},
    {M0f, Pf3, K0, 0x7e, s_, f_, xm, xm, RM, i_, "movq xmm, xmm/m64"_a, "copy a qword"_a},
    {M0f, P__, K0, 0x7f, s_, f_, mm, mm, RM, i_, "movq mm/m64, mm"_a, "copy a qword"_a},
    {M0f, P66, K0, 0x7f, s_, f_, xm, xm, RM, i_, "movdqa xmm/m128, xmm"_a, "copy 128 bits, aligned"_a},
    {M0f, Pf3, K0, 0x7f, s_, f_, xm, xm, RM, i_, "movdqu xmm/m128, xmm"_a, "copy 128 bits, unaligned"_a},
    {M0f, P__, Ka, 0x80, s_, f_, no, no, nm, jz, "jo rel32"_a, "jump if overflow"_a},
    {M0f, P__, Ka, 0x81, s_, f_, no, no, nm, jz, "jno rel32"_a, "jump if no overflow"_a},
    {M0f, P__, Ka, 0x82, s_, f_, no, no, nm, jz, "jb rel32"_a, "jump if below (carry)"_a},
    {M0f, P__, Ka, 0x83, s_, f_, no, no, nm, jz, "jae rel32"_a, "jump if above or equal (no carry)"_a},
    {M0f, P__, Ka, 0x84, s_, f_, no, no, nm, jz, "je rel32"_a, "jump if equal (zero)"_a},
    {M0f, P__, Ka, 0x85, s_, f_, no, no, nm, jz, "jne rel32"_a, "jump if not equal (not zero)"_a},
    {M0f, P__, Ka, 0x86, s_, f_, no, no, nm, jz, "jbe rel32"_a, "jump if below or equal"_a},
    {M0f, P__, Ka, 0x87, s_, f_, no, no, nm, jz, "ja rel32"_a, "jump if above"_a},
    {M0f, P__, Ka, 0x88, s_, f_, no, no, nm, jz, "js rel32"_a, "jump if sign"_a},
    {M0f, P__, Ka, 0x89, s_, f_, no, no, nm, jz, "jns rel32"_a, "jump if no sign"_a},
    {M0f, P__, Ka, 0x8a, s_, f_, no, no, nm, jz, "jp rel32"_a, "jump if parity"_a},
    {M0f, P__, Ka, 0x8b, s_, f_, no, no, nm, jz, "jnp rel32"_a, "jump if no parity"_a},
    {M0f, P__, Ka, 0x8c, s_, f_, no, no, nm, jz, "jl rel32"_a, "jump if less (signed)"_a},
    {M0f, P__, Ka, 0x8d, s_, f_, no, no, nm, jz, "jge rel32"_a, "jump if greater or equal (signed)"_a},
    {M0f, P__, Ka, 0x8e, s_, f_, no, no, nm, jz, "jle rel32"_a, "jump if less or equal (signed)"_a},
    {M0f, P__, Ka, 0x8f, s_, f_, no, no, nm, jz, "jg rel32"_a, "jump if greater (signed)"_a},
    {M0f, P__, Ka, 0x90, s_, f_, ig, r8, RM, i_, "seto r/m8"_a, "set a byte to 1 if overflow, else 0"_a},
    {M0f, P__, Ka, 0x91, s_, f_, ig, r8, RM, i_, "setno r/m8"_a, "set a byte to 1 if no overflow, else 0"_a},
    {M0f, P__, Ka, 0x92, s_, f_, ig, r8, RM, i_, "setb r/m8"_a, "set a byte to 1 if below (carry), else 0"_a},
    {M0f, P__, Ka, 0x93, s_, f_, ig, r8, RM, i_, "setae r/m8"_a, "set a byte to 1 if above or equal (no carry), else 0"_a},
    {M0f, P__, Ka, 0x94, s_, f_, ig, r8, RM, i_, "sete r/m8"_a, "set a byte to 1 if equal (zero), else 0"_a},
    {M0f, P__, Ka, 0x95, s_, f_, ig, r8, RM, i_, "setne r/m8"_a, "set a byte to 1 if not equal (not zero), else 0"_a},
    {M0f, P__, Ka, 0x96, s_, f_, ig, r8, RM, i_, "setbe r/m8"_a, "set a byte to 1 if below or equal, else 0"_a},
    {M0f, P__, Ka, 0x97, s_, f_, ig, r8, RM, i_, "seta r/m8"_a, "set a byte to 1 if above, else 0"_a},
    {M0f, P__, Ka, 0x98, s_, f_, ig, r8, RM, i_, "sets r/m8"_a, "set a byte to 1 if sign, else 0"_a},
    {M0f, P__, Ka, 0x99, s_, f_, ig, r8, RM, i_, "setns r/m8"_a, "set a byte to 1 if no sign, else 0"_a},
    {M0f, P__, Ka, 0x9a, s_, f_, ig, r8, RM, i_, "setp r/m8"_a, "set a byte to 1 if parity, else 0"_a},
    {M0f, P__, Ka, 0x9b, s_, f_, ig, r8, RM, i_, "setnp r/m8"_a, "set a byte to 1 if no parity, else 0"_a},
    {M0f, P__, Ka, 0x9c, s_, f_, ig, r8, RM, i_, "setl r/m8"_a, "set a byte to 1 if less (signed), else 0"_a},
    {M0f, P__, Ka, 0x9d, s_, f_, ig, r8, RM, i_, "setge r/m8"_a, "set a byte to 1 if greater or equal (signed), else 0"_a},
    {M0f, P__, Ka, 0x9e, s_, f_, ig, r8, RM, i_, "setle r/m8"_a, "set a byte to 1 if less or equal (signed), else 0"_a},
    {M0f, P__, Ka, 0x9f, s_, f_, ig, r8, RM, i_, "setg r/m8"_a, "set a byte to 1 if greater (signed), else 0"_a},
    {M0f, P__, Ka, 0xa0, s_, f_, no, no, nm, i_, "push fs"_a, "push fs"_a},
    {M0f, P__, Ka, 0xa1, s_, f_, no, no, nm, i_, "pop fs"_a, "pop into fs"_a},
    {M0f, P__, Ka, 0xa2, s_, f_, no, no, nm, i_, "cpuid"_a, "processor identification"_a},
    {M0f, P__, Ka, 0xa3, s_, f_, rv, rv, RM, i_, "bt r/m32, r32"_a, "copy a bit to the carry"_a},
    {M0f, P__, Ka, 0xa4, s_, f_, rv, rv, RM, ib, "shld r/m32, r32, imm8"_a, "shift left, filling from r32"_a},
    {M0f, P__, Ka, 0xa5, s_, f_, rv, rv, RM, i_, "shld r/m32, r32, cl"_a, "shift left, filling from r32"_a},
    {M0f, P__, Ka, 0xa6, 0, 0, sb, no, Ro, i_, "montmul"_a, "montgomery multiply (padlock)"_a},
    {M0f, P__, Ka, 0xa6, 1, 0, sb, no, Ro, i_, "xsha1"_a, "padlock sha-1"_a},
    {M0f, P__, Ka, 0xa6, 2, 0, sb, no, Ro, i_, "xsha256"_a, "padlock sha-256"_a},
    {M0f, P__, Ka, 0xa7, 0, 0, sb, no, Ro, i_, "xstore-rng"_a, "padlock random bytes"_a},
    {M0f, P__, Ka, 0xa7, 1, 0, sb, no, Ro, i_, "xcrypt-ecb"_a, "padlock aes, ecb mode"_a},
    {M0f, P__, Ka, 0xa7, 2, 0, sb, no, Ro, i_, "xcrypt-cbc"_a, "padlock aes, cbc mode"_a},
    {M0f, P__, Ka, 0xa7, 3, 0, sb, no, Ro, i_, "xcrypt-ctr"_a, "padlock aes, ctr mode"_a},
    {M0f, P__, Ka, 0xa7, 4, 0, sb, no, Ro, i_, "xcrypt-cfb"_a, "padlock aes, cfb mode"_a},
    {M0f, P__, Ka, 0xa7, 5, 0, sb, no, Ro, i_, "xcrypt-ofb"_a, "padlock aes, ofb mode"_a},
    {M0f, P__, Ka, 0xa8, s_, f_, no, no, nm, i_, "push gs"_a, "push gs"_a},
    {M0f, P__, Ka, 0xa9, s_, f_, no, no, nm, i_, "pop gs"_a, "pop into gs"_a},
    {M0f, P__, Ka, 0xaa, s_, f_, no, no, nm, i_, "rsm"_a, "resume from smm"_a},
    {M0f, P__, Ka, 0xab, s_, f_, rv, rv, RM, i_, "bts r/m32, r32"_a, "copy a bit to the carry and set it"_a},
    {M0f, P__, Ka, 0xac, s_, f_, rv, rv, RM, ib, "shrd r/m32, r32, imm8"_a, "shift right, filling from r32"_a},
    {M0f, P__, Ka, 0xad, s_, f_, rv, rv, RM, i_, "shrd r/m32, r32, cl"_a, "shift right, filling from r32"_a},
    {M0f, P__, Ka, 0xae, 0, f_, sb, no, Mo, i_, "fxsave m"_a, "save x87 and sse state"_a},
    {M0f, P__, Ka, 0xae, 1, f_, sb, no, Mo, i_, "fxrstor m"_a, "restore x87 and sse state"_a},
    {M0f, P__, Ka, 0xae, 2, f_, sb, no, Mo, i_, "ldmxcsr m32"_a, "load mxcsr"_a},
    {M0f, P__, Ka, 0xae, 3, f_, sb, no, Mo, i_, "stmxcsr m32"_a, "store mxcsr"_a},
    {M0f, P__, K0, 0xae, 4, f_, sb, no, Mo, i_, "xsave m"_a, "save extended state"_a},
    {M0f, P__, K0, 0xae, 5, f_, sb, no, Mo, i_, "xrstor m"_a, "restore extended state"_a},
    {M0f, P__, K0, 0xae, 5, f_, sb, no, Ro, i_, "lfence"_a, "serialize loads"_a},
    {M0f, P__, K0, 0xae, 6, f_, sb, no, Mo, i_, "xsaveopt m"_a, "save changed extended state"_a},
    {M0f, P__, K0, 0xae, 6, 0, sb, no, Ro, i_, "mfence"_a, "serialize loads and stores"_a},
    {M0f, P__, K0, 0xae, 7, f_, sb, no, Mo, i_, "clflush m8"_a, "flush a cache line"_a},
    {M0f, P__, Ka, 0xae, 7, 0, sb, no, Ro, i_, "sfence"_a, "serialize stores"_a},
    {M0f, P66, K0, 0xae, 6, f_, sb, no, Mo, i_, "clwb m8"_a, "write back a cache line"_a},
    {M0f, P66, K0, 0xae, 6, f_, sb, r32, Ro, i_, "tpause r32"_a, "timed pause"_a},
    {M0f, P66, K0, 0xae, 7, f_, sb, no, Mo, i_, "clflushopt m8"_a, "flush a cache line, weakly ordered"_a},
    {M0f, Pf2, K0, 0xae, 6, f_, sb, r32, Ro, i_, "umwait r32"_a, "user wait for a monitored write"_a},
    {M0f, Pf3, K0, 0xae, 0, f_, sb, r32, Ro, i_, "rdfsbase r32"_a, "read the fs base"_a},
    {M0f, Pf3, K0, 0xae, 1, f_, sb, r32, Ro, i_, "rdgsbase r32"_a, "read the gs base"_a},
    {M0f, Pf3, K0, 0xae, 2, f_, sb, r32, Ro, i_, "wrfsbase r32"_a, "write the fs base"_a},
    {M0f, Pf3, K0, 0xae, 3, f_, sb, r32, Ro, i_, "wrgsbase r32"_a, "write the gs base"_a},
    {M0f, Pf3, K0, 0xae, 4, f_, sb, r32, RM, i_, "ptwrite r/m32"_a, "write to the processor trace"_a},
    {M0f, Pf3, K0, 0xae, 5, f_, sb, r32, Ro, i_, "incsspd r32"_a, "pop shadow stack entries"_a},
    {M0f, Pf3, K0, 0xae, 6, f_, sb, no, Mo, i_, "clrssbsy m64"_a, "clear a shadow stack busy flag"_a},
    {M0f, Pf3, K0, 0xae, 6, f_, sb, r32, Ro, i_, "umonitor r32"_a, "arm user address monitoring"_a},
    {M0f, P__, Ka, 0xaf, s_, f_, rv, rv, RM, i_, "imul r32, r/m32"_a, "r32 = r32 * r/m32, signed"_a},
    {M0f, P__, Ka, 0xb0, s_, f_, r8, r8, RM, i_, "cmpxchg r/m8, r8"_a, "compare with eax, swap in if equal"_a},
    {M0f, P__, Ka, 0xb1, s_, f_, rv, rv, RM, i_, "cmpxchg r/m32, r32"_a, "compare with eax, swap in if equal"_a},
    {M0f, P__, Ka, 0xb2, s_, f_, rv, no, Mo, i_, "lss r32, m48"_a, "load a far pointer into ss and r32"_a},
    {M0f, P__, Ka, 0xb3, s_, f_, rv, rv, RM, i_, "btr r/m32, r32"_a, "copy a bit to the carry and clear it"_a},
    {M0f, P__, Ka, 0xb4, s_, f_, rv, no, Mo, i_, "lfs r32, m48"_a, "load a far pointer into fs and r32"_a},
    {M0f, P__, Ka, 0xb5, s_, f_, rv, no, Mo, i_, "lgs r32, m48"_a, "load a far pointer into gs and r32"_a},
    {M0f, P__, Ka, 0xb6, s_, f_, rv, r8, RM, i_, "movzx r32, r/m8"_a, "copy zero-extended"_a},
    {M0f, P__, Ka, 0xb7, s_, f_, rv, r16, RM, i_, "movzx r32, r/m16"_a, "copy zero-extended"_a},
    {M0f, Pf3, K0, 0xb8, s_, f_, r32, r32, RM, i_, "popcnt r32, r/m32"_a, "count set bits"_a},
    {M0f, P__, Ka, 0xb9, s_, f_, rv, rv, RM, i_, "ud1 r32, r/m32"_a, "undefined instruction 1"_a},
    {M0f, P__, Ka, 0xba, 4, f_, sb, rv, RM, ib, "bt r/m32, imm8"_a, "copy a bit to the carry"_a},
    {M0f, P__, Ka, 0xba, 5, f_, sb, rv, RM, ib, "bts r/m32, imm8"_a, "copy a bit to the carry and set it"_a},
    {M0f, P__, Ka, 0xba, 6, f_, sb, rv, RM, ib, "btr r/m32, imm8"_a, "copy a bit to the carry and clear it"_a},
    {M0f, P__, Ka, 0xba, 7, f_, sb, rv, RM, ib, "btc r/m32, imm8"_a, "copy a bit to the carry and flip it"_a},
    {M0f, P__, Ka, 0xbb, s_, f_, rv, rv, RM, i_, "btc r/m32, r32"_a, "copy a bit to the carry and flip it"_a},
    {M0f, P__, K6, 0xbc, s_, f_, rv, rv, RM, i_, "bsf r32, r/m32"_a, "index of the lowest set bit"_a},
    {M0f, Pf3, K0, 0xbc, s_, f_, r32, r32, RM, i_, "tzcnt r32, r/m32"_a, "count trailing zero bits"_a},
    {M0f, P__, K6, 0xbd, s_, f_, rv, rv, RM, i_, "bsr r32, r/m32"_a, "index of the highest set bit"_a},
    {M0f, Pf3, K0, 0xbd, s_, f_, r32, r32, RM, i_, "lzcnt r32, r/m32"_a, "count leading zero bits"_a},
    {M0f, P__, Ka, 0xbe, s_, f_, rv, r8, RM, i_, "movsx r32, r/m8"_a, "copy sign-extended"_a},
    {M0f, P__, Ka, 0xbf, s_, f_, rv, r16, RM, i_, "movsx r32, r/m16"_a, "copy sign-extended"_a},
    {M0f, P__, Ka, 0xc0, s_, f_, r8, r8, RM, i_, "xadd r/m8, r8"_a, "exchange and add"_a},
    {M0f, P__, Ka, 0xc1, s_, f_, rv, rv, RM, i_, "xadd r/m32, r32"_a, "exchange and add"_a},
    {M0f, P__, K0, 0xc2, s_, f_, xm, xm, RM, ib, "cmpps xmm, xmm/m128, imm8"_a, "compare (predicate imm8) packed singles"_a},
    {M0f, P66, K0, 0xc2, s_, f_, xm, xm, RM, ib, "cmppd xmm, xmm/m128, imm8"_a, "compare (predicate imm8) packed doubles"_a},
    {M0f, Pf2, K0, 0xc2, s_, f_, xm, xm, RM, ib, "cmpsd xmm, xmm/m64, imm8"_a, "compare (predicate imm8) the low double"_a},
    {M0f, Pf3, K0, 0xc2, s_, f_, xm, xm, RM, ib, "cmpss xmm, xmm/m32, imm8"_a, "compare (predicate imm8) the low single"_a},
    {M0f, P__, K0, 0xc3, s_, f_, r32, no, Mo, i_, "movnti m32, r32"_a, "store without caching"_a},
    {M0f, P__, K0, 0xc4, s_, f_, mm, r32, RM, ib, "pinsrw mm, r/m16, imm8"_a, "insert at imm8 a word"_a},
    {M0f, P66, K0, 0xc4, s_, f_, xm, r32, RM, ib, "pinsrw xmm, r/m16, imm8"_a, "insert at imm8 a word"_a},
    {M0f, P__, K0, 0xc5, s_, f_, r32, mm, Ro, ib, "pextrw r32, mm, imm8"_a, "extract at imm8 a word"_a},
    {M0f, P66, K0, 0xc5, s_, f_, r32, xm, Ro, ib, "pextrw r32, xmm, imm8"_a, "extract at imm8 a word"_a},
    {M0f, P__, K0, 0xc6, s_, f_, xm, xm, RM, ib, "shufps xmm, xmm/m128, imm8"_a, "shuffle by imm8 packed singles"_a},
    {M0f, P66, K0, 0xc6, s_, f_, xm, xm, RM, ib, "shufpd xmm, xmm/m128, imm8"_a, "shuffle by imm8 packed doubles"_a},
    {M0f, P__, Ka, 0xc7, 1, f_, sb, no, Mo, i_, "cmpxchg8b m64"_a, "compare edx:eax with m64, swap in ecx:ebx if equal"_a},
    {M0f, P__, Ka, 0xc7, 3, f_, sb, no, Mo, i_, "xrstors m"_a, "restore extended state, supervisor"_a},
    {M0f, P__, Ka, 0xc7, 4, f_, sb, no, Mo, i_, "xsavec m"_a, "save extended state, compacted"_a},
    {M0f, P__, Ka, 0xc7, 5, f_, sb, no, Mo, i_, "xsaves m"_a, "save extended state, supervisor"_a},
    {M0f, P__, K0, 0xc7, 6, f_, sb, no, Mo, i_, "vmptrld m64"_a, "load the vmcs pointer"_a},
    {M0f, P__, K6, 0xc7, 6, f_, sb, rv, Ro, i_, "rdrand r32"_a, "a random number"_a},
    {M0f, P__, Ka, 0xc7, 7, f_, sb, no, Mo, i_, "vmptrst m64"_a, "store the vmcs pointer"_a},
    {M0f, P__, K6, 0xc7, 7, f_, sb, rv, Ro, i_, "rdseed r32"_a, "a random seed"_a},
    {M0f, P66, K0, 0xc7, 6, f_, sb, no, Mo, i_, "vmclear m64"_a, "clear a vmcs"_a},
    {M0f, Pf3, K0, 0xc7, 6, f_, sb, no, Mo, i_, "vmxon m64"_a, "enter vmx operation"_a},
    {M0f, Pf3, K0, 0xc7, 7, f_, sb, r32, Ro, i_, "rdpid r32"_a, "read the processor id"_a},
    {M0f, P__, Ka, 0xc8, s_, f_, no, no, nm, i_, "bswap eax"_a, "reverse the byte order"_a},
    {M0f, P__, Ka, 0xc9, s_, f_, no, no, nm, i_, "bswap ecx"_a, "reverse the byte order"_a},
    {M0f, P__, Ka, 0xca, s_, f_, no, no, nm, i_, "bswap edx"_a, "reverse the byte order"_a},
    {M0f, P__, Ka, 0xcb, s_, f_, no, no, nm, i_, "bswap ebx"_a, "reverse the byte order"_a},
    {M0f, P__, Ka, 0xcc, s_, f_, no, no, nm, i_, "bswap esp"_a, "reverse the byte order"_a},
    {M0f, P__, Ka, 0xcd, s_, f_, no, no, nm, i_, "bswap ebp"_a, "reverse the byte order"_a},
    {M0f, P__, Ka, 0xce, s_, f_, no, no, nm, i_, "bswap esi"_a, "reverse the byte order"_a},
    {M0f, P__, Ka, 0xcf, s_, f_, no, no, nm, i_, "bswap edi"_a, "reverse the byte order"_a},
    {M0f, P66, K0, 0xd0, s_, f_, xm, xm, RM, i_, "addsubpd xmm, xmm/m128"_a, "alternately subtract and add packed doubles"_a},
    {M0f, Pf2, K0, 0xd0, s_, f_, xm, xm, RM, i_, "addsubps xmm, xmm/m128"_a, "alternately subtract and add packed singles"_a},
    {M0f, P__, K0, 0xd1, s_, f_, mm, mm, RM, i_, "psrlw mm, mm/m64"_a, "shift right packed words"_a},
    {M0f, P66, K0, 0xd1, s_, f_, xm, xm, RM, i_, "psrlw xmm, xmm/m128"_a, "shift right packed words"_a},
    {M0f, P__, K0, 0xd2, s_, f_, mm, mm, RM, i_, "psrld mm, mm/m64"_a, "shift right packed dwords"_a},
    {M0f, P66, K0, 0xd2, s_, f_, xm, xm, RM, i_, "psrld xmm, xmm/m128"_a, "shift right packed dwords"_a},
    {M0f, P__, K0, 0xd3, s_, f_, mm, mm, RM, i_, "psrlq mm, mm/m64"_a, "shift right packed qwords"_a},
    {M0f, P66, K0, 0xd3, s_, f_, xm, xm, RM, i_, "psrlq xmm, xmm/m128"_a, "shift right packed qwords"_a},
    {M0f, P__, K0, 0xd4, s_, f_, mm, mm, RM, i_, "paddq mm, mm/m64"_a, "add packed qwords"_a},
    {M0f, P66, K0, 0xd4, s_, f_, xm, xm, RM, i_, "paddq xmm, xmm/m128"_a, "add packed qwords"_a},
    {M0f, P__, K0, 0xd5, s_, f_, mm, mm, RM, i_, "pmullw mm, mm/m64"_a, "multiply, keeping the low halves, packed words"_a},
    {M0f, P66, K0, 0xd5, s_, f_, xm, xm, RM, i_, "pmullw xmm, xmm/m128"_a, "multiply, keeping the low halves, packed words"_a},
    {M0f, P66, K0, 0xd6, s_, f_, xm, xm, RM, i_, "movq xmm/m64, xmm"_a, "copy a qword"_a},
    {M0f, Pf2, K0, 0xd6, s_, f_, mm, xm, Ro, i_, "movdq2q mm, xmm"_a, "copy the low qword to mm"_a},
    {M0f, Pf3, K0, 0xd6, s_, f_, xm, mm, Ro, i_, "movq2dq xmm, mm"_a, "copy mm to the low qword"_a},
    {M0f, P__, K23, 0xd7, s_, f_, r32, mm, Ro, i_, "pmovmskb r32, mm"_a, "byte sign bits to r32"_a},
    {M0f, P66, K0, 0xd7, s_, f_, r32, xm, Ro, i_, "pmovmskb r32, xmm"_a, "byte sign bits to r32"_a},
    {M0f, P__, K0, 0xd8, s_, f_, mm, mm, RM, i_, "psubusb mm, mm/m64"_a, "subtract with unsigned saturation packed bytes"_a},
    {M0f, P66, K0, 0xd8, s_, f_, xm, xm, RM, i_, "psubusb xmm, xmm/m128"_a, "subtract with unsigned saturation packed bytes"_a},
    {M0f, P__, K0, 0xd9, s_, f_, mm, mm, RM, i_, "psubusw mm, mm/m64"_a, "subtract with unsigned saturation packed words"_a},
    {M0f, P66, K0, 0xd9, s_, f_, xm, xm, RM, i_, "psubusw xmm, xmm/m128"_a, "subtract with unsigned saturation packed words"_a},
    {M0f, P__, K0, 0xda, s_, f_, mm, mm, RM, i_, "pminub mm, mm/m64"_a, "unsigned minimum of packed bytes"_a},
    {M0f, P66, K0, 0xda, s_, f_, xm, xm, RM, i_, "pminub xmm, xmm/m128"_a, "unsigned minimum of packed bytes"_a},
    {M0f, P__, K0, 0xdb, s_, f_, mm, mm, RM, i_, "pand mm, mm/m64"_a, "bitwise and"_a},
    {M0f, P66, K0, 0xdb, s_, f_, xm, xm, RM, i_, "pand xmm, xmm/m128"_a, "bitwise and"_a},
    {M0f, P__, K0, 0xdc, s_, f_, mm, mm, RM, i_, "paddusb mm, mm/m64"_a, "add with unsigned saturation packed bytes"_a},
    {M0f, P66, K0, 0xdc, s_, f_, xm, xm, RM, i_, "paddusb xmm, xmm/m128"_a, "add with unsigned saturation packed bytes"_a},
    {M0f, P__, K0, 0xdd, s_, f_, mm, mm, RM, i_, "paddusw mm, mm/m64"_a, "add with unsigned saturation packed words"_a},
    {M0f, P66, K0, 0xdd, s_, f_, xm, xm, RM, i_, "paddusw xmm, xmm/m128"_a, "add with unsigned saturation packed words"_a},
    {M0f, P__, K0, 0xde, s_, f_, mm, mm, RM, i_, "pmaxub mm, mm/m64"_a, "unsigned maximum of packed bytes"_a},
    {M0f, P66, K0, 0xde, s_, f_, xm, xm, RM, i_, "pmaxub xmm, xmm/m128"_a, "unsigned maximum of packed bytes"_a},
    {M0f, P__, K0, 0xdf, s_, f_, mm, mm, RM, i_, "pandn mm, mm/m64"_a, "and-not"_a},
    {M0f, P66, K0, 0xdf, s_, f_, xm, xm, RM, i_, "pandn xmm, xmm/m128"_a, "and-not"_a},
    {M0f, P__, K0, 0xe0, s_, f_, mm, mm, RM, i_, "pavgb mm, mm/m64"_a, "unsigned average of packed bytes"_a},
    {M0f, P66, K0, 0xe0, s_, f_, xm, xm, RM, i_, "pavgb xmm, xmm/m128"_a, "unsigned average of packed bytes"_a},
    {M0f, P__, K0, 0xe1, s_, f_, mm, mm, RM, i_, "psraw mm, mm/m64"_a, "shift right arithmetic packed words"_a},
    {M0f, P66, K0, 0xe1, s_, f_, xm, xm, RM, i_, "psraw xmm, xmm/m128"_a, "shift right arithmetic packed words"_a},
    {M0f, P__, K0, 0xe2, s_, f_, mm, mm, RM, i_, "psrad mm, mm/m64"_a, "shift right arithmetic packed dwords"_a},
    {M0f, P66, K0, 0xe2, s_, f_, xm, xm, RM, i_, "psrad xmm, xmm/m128"_a, "shift right arithmetic packed dwords"_a},
    {M0f, P__, K0, 0xe3, s_, f_, mm, mm, RM, i_, "pavgw mm, mm/m64"_a, "unsigned average of packed words"_a},
    {M0f, P66, K0, 0xe3, s_, f_, xm, xm, RM, i_, "pavgw xmm, xmm/m128"_a, "unsigned average of packed words"_a},
    {M0f, P__, K0, 0xe4, s_, f_, mm, mm, RM, i_, "pmulhuw mm, mm/m64"_a, "multiply, keeping the unsigned high halves, packed words"_a},
    {M0f, P66, K0, 0xe4, s_, f_, xm, xm, RM, i_, "pmulhuw xmm, xmm/m128"_a, "multiply, keeping the unsigned high halves, packed words"_a},
    {M0f, P__, K0, 0xe5, s_, f_, mm, mm, RM, i_, "pmulhw mm, mm/m64"_a, "multiply, keeping the signed high halves, packed words"_a},
    {M0f, P66, K0, 0xe5, s_, f_, xm, xm, RM, i_, "pmulhw xmm, xmm/m128"_a, "multiply, keeping the signed high halves, packed words"_a},
    {M0f, P66, K0, 0xe6, s_, f_, xm, xm, RM, i_, "cvttpd2dq xmm, xmm/m128"_a, "doubles to dwords, truncated"_a},
    {M0f, Pf2, K0, 0xe6, s_, f_, xm, xm, RM, i_, "cvtpd2dq xmm, xmm/m128"_a, "doubles to dwords"_a},
    {M0f, Pf3, K0, 0xe6, s_, f_, xm, xm, RM, i_, "cvtdq2pd xmm, xmm/m64"_a, "dwords to doubles"_a},
    {M0f, P__, K0, 0xe7, s_, f_, mm, no, Mo, i_, "movntq m64, mm"_a, "store a qword without caching"_a},
    {M0f, P66, K0, 0xe7, s_, f_, xm, no, Mo, i_, "movntdq m128, xmm"_a, "store 128 bits without caching"_a},
    {M0f, P__, K0, 0xe8, s_, f_, mm, mm, RM, i_, "psubsb mm, mm/m64"_a, "subtract with signed saturation packed bytes"_a},
    {M0f, P66, K0, 0xe8, s_, f_, xm, xm, RM, i_, "psubsb xmm, xmm/m128"_a, "subtract with signed saturation packed bytes"_a},
    {M0f, P__, K0, 0xe9, s_, f_, mm, mm, RM, i_, "psubsw mm, mm/m64"_a, "subtract with signed saturation packed words"_a},
    {M0f, P66, K0, 0xe9, s_, f_, xm, xm, RM, i_, "psubsw xmm, xmm/m128"_a, "subtract with signed saturation packed words"_a},
    {M0f, P__, K0, 0xea, s_, f_, mm, mm, RM, i_, "pminsw mm, mm/m64"_a, "signed minimum of packed words"_a},
    {M0f, P66, K0, 0xea, s_, f_, xm, xm, RM, i_, "pminsw xmm, xmm/m128"_a, "signed minimum of packed words"_a},
    {M0f, P__, K0, 0xeb, s_, f_, mm, mm, RM, i_, "por mm, mm/m64"_a, "bitwise or"_a},
    {M0f, P66, K0, 0xeb, s_, f_, xm, xm, RM, i_, "por xmm, xmm/m128"_a, "bitwise or"_a},
    {M0f, P__, K0, 0xec, s_, f_, mm, mm, RM, i_, "paddsb mm, mm/m64"_a, "add with signed saturation packed bytes"_a},
    {M0f, P66, K0, 0xec, s_, f_, xm, xm, RM, i_, "paddsb xmm, xmm/m128"_a, "add with signed saturation packed bytes"_a},
    {M0f, P__, K0, 0xed, s_, f_, mm, mm, RM, i_, "paddsw mm, mm/m64"_a, "add with signed saturation packed words"_a},
    {M0f, P66, K0, 0xed, s_, f_, xm, xm, RM, i_, "paddsw xmm, xmm/m128"_a, "add with signed saturation packed words"_a},
    {M0f, P__, K0, 0xee, s_, f_, mm, mm, RM, i_, "pmaxsw mm, mm/m64"_a, "signed maximum of packed words"_a},
    {M0f, P66, K0, 0xee, s_, f_, xm, xm, RM, i_, "pmaxsw xmm, xmm/m128"_a, "signed maximum of packed words"_a},
    {M0f, P__, K0, 0xef, s_, f_, mm, mm, RM, i_, "pxor mm, mm/m64"_a, "bitwise xor"_a},
    {M0f, P66, K0, 0xef, s_, f_, xm, xm, RM, i_, "pxor xmm, xmm/m128"_a, "bitwise xor"_a},
    {M0f, Pf2, K0, 0xf0, s_, f_, xm, no, Mo, i_, "lddqu xmm, m"_a, "copy unaligned 128 bits"_a},
    {M0f, P__, K0, 0xf1, s_, f_, mm, mm, RM, i_, "psllw mm, mm/m64"_a, "shift left packed words"_a},
    {M0f, P66, K0, 0xf1, s_, f_, xm, xm, RM, i_, "psllw xmm, xmm/m128"_a, "shift left packed words"_a},
    {M0f, P__, K0, 0xf2, s_, f_, mm, mm, RM, i_, "pslld mm, mm/m64"_a, "shift left packed dwords"_a},
    {M0f, P66, K0, 0xf2, s_, f_, xm, xm, RM, i_, "pslld xmm, xmm/m128"_a, "shift left packed dwords"_a},
    {M0f, P__, K0, 0xf3, s_, f_, mm, mm, RM, i_, "psllq mm, mm/m64"_a, "shift left packed qwords"_a},
    {M0f, P66, K0, 0xf3, s_, f_, xm, xm, RM, i_, "psllq xmm, xmm/m128"_a, "shift left packed qwords"_a},
    {M0f, P__, K0, 0xf4, s_, f_, mm, mm, RM, i_, "pmuludq mm, mm/m64"_a, "unsigned multiply the even dwords"_a},
    {M0f, P66, K0, 0xf4, s_, f_, xm, xm, RM, i_, "pmuludq xmm, xmm/m128"_a, "unsigned multiply the even dwords"_a},
    {M0f, P__, K0, 0xf5, s_, f_, mm, mm, RM, i_, "pmaddwd mm, mm/m64"_a, "multiply words and add pairs"_a},
    {M0f, P66, K0, 0xf5, s_, f_, xm, xm, RM, i_, "pmaddwd xmm, xmm/m128"_a, "multiply words and add pairs"_a},
    {M0f, P__, K0, 0xf6, s_, f_, mm, mm, RM, i_, "psadbw mm, mm/m64"_a, "sum of absolute byte differences"_a},
    {M0f, P66, K0, 0xf6, s_, f_, xm, xm, RM, i_, "psadbw xmm, xmm/m128"_a, "sum of absolute byte differences"_a},
    {M0f, P__, K0, 0xf7, s_, f_, mm, mm, Ro, i_, "maskmovq mm, mm"_a, "store bytes selected by a mask to [edi]"_a},
    {M0f, P66, K0, 0xf7, s_, f_, xm, xm, Ro, i_, "maskmovdqu xmm, xmm"_a, "store bytes selected by a mask to [edi]"_a},
    {M0f, P__, K0, 0xf8, s_, f_, mm, mm, RM, i_, "psubb mm, mm/m64"_a, "subtract packed bytes"_a},
    {M0f, P66, K0, 0xf8, s_, f_, xm, xm, RM, i_, "psubb xmm, xmm/m128"_a, "subtract packed bytes"_a},
    {M0f, P__, K0, 0xf9, s_, f_, mm, mm, RM, i_, "psubw mm, mm/m64"_a, "subtract packed words"_a},
    {M0f, P66, K0, 0xf9, s_, f_, xm, xm, RM, i_, "psubw xmm, xmm/m128"_a, "subtract packed words"_a},
    {M0f, P__, K0, 0xfa, s_, f_, mm, mm, RM, i_, "psubd mm, mm/m64"_a, "subtract packed dwords"_a},
    {M0f, P66, K0, 0xfa, s_, f_, xm, xm, RM, i_, "psubd xmm, xmm/m128"_a, "subtract packed dwords"_a},
    {M0f, P__, K0, 0xfb, s_, f_, mm, mm, RM, i_, "psubq mm, mm/m64"_a, "subtract packed qwords"_a},
    {M0f, P66, K0, 0xfb, s_, f_, xm, xm, RM, i_, "psubq xmm, xmm/m128"_a, "subtract packed qwords"_a},
    {M0f, P__, K0, 0xfc, s_, f_, mm, mm, RM, i_, "paddb mm, mm/m64"_a, "add packed bytes"_a},
    {M0f, P66, K0, 0xfc, s_, f_, xm, xm, RM, i_, "paddb xmm, xmm/m128"_a, "add packed bytes"_a},
    {M0f, P__, K0, 0xfd, s_, f_, mm, mm, RM, i_, "paddw mm, mm/m64"_a, "add packed words"_a},
    {M0f, P66, K0, 0xfd, s_, f_, xm, xm, RM, i_, "paddw xmm, xmm/m128"_a, "add packed words"_a},
    {M0f, P__, K0, 0xfe, s_, f_, mm, mm, RM, i_, "paddd mm, mm/m64"_a, "add packed dwords"_a},
    {M0f, P66, K0, 0xfe, s_, f_, xm, xm, RM, i_, "paddd xmm, xmm/m128"_a, "add packed dwords"_a},
    {M0f, P__, Ka, 0xff, s_, f_, rv, rv, RM, i_, "ud0 r32, r/m32"_a, "undefined instruction 0"_a},
    // the 0f 38 map
    {M38, P__, K0, 0x00, s_, f_, mm, mm, RM, i_, "pshufb mm, mm/m64"_a, "shuffle bytes by a mask"_a},
    {M38, P66, K0, 0x00, s_, f_, xm, xm, RM, i_, "pshufb xmm, xmm/m128"_a, "shuffle bytes by a mask"_a},
    {M38, P__, K0, 0x01, s_, f_, mm, mm, RM, i_, "phaddw mm, mm/m64"_a, "add adjacent packed words"_a},
    {M38, P66, K0, 0x01, s_, f_, xm, xm, RM, i_, "phaddw xmm, xmm/m128"_a, "add adjacent packed words"_a},
    {M38, P__, K0, 0x02, s_, f_, mm, mm, RM, i_, "phaddd mm, mm/m64"_a, "add adjacent packed dwords"_a},
    {M38, P66, K0, 0x02, s_, f_, xm, xm, RM, i_, "phaddd xmm, xmm/m128"_a, "add adjacent packed dwords"_a},
    {M38, P__, K0, 0x03, s_, f_, mm, mm, RM, i_, "phaddsw mm, mm/m64"_a, "add adjacent with saturation packed words"_a},
    {M38, P66, K0, 0x03, s_, f_, xm, xm, RM, i_, "phaddsw xmm, xmm/m128"_a, "add adjacent with saturation packed words"_a},
    {M38, P__, K0, 0x04, s_, f_, mm, mm, RM, i_, "pmaddubsw mm, mm/m64"_a, "multiply bytes and add pairs with saturation"_a},
    {M38, P66, K0, 0x04, s_, f_, xm, xm, RM, i_, "pmaddubsw xmm, xmm/m128"_a, "multiply bytes and add pairs with saturation"_a},
    {M38, P__, K0, 0x05, s_, f_, mm, mm, RM, i_, "phsubw mm, mm/m64"_a, "subtract adjacent packed words"_a},
    {M38, P66, K0, 0x05, s_, f_, xm, xm, RM, i_, "phsubw xmm, xmm/m128"_a, "subtract adjacent packed words"_a},
    {M38, P__, K0, 0x06, s_, f_, mm, mm, RM, i_, "phsubd mm, mm/m64"_a, "subtract adjacent packed dwords"_a},
    {M38, P66, K0, 0x06, s_, f_, xm, xm, RM, i_, "phsubd xmm, xmm/m128"_a, "subtract adjacent packed dwords"_a},
    {M38, P__, K0, 0x07, s_, f_, mm, mm, RM, i_, "phsubsw mm, mm/m64"_a, "subtract adjacent with saturation packed words"_a},
    {M38, P66, K0, 0x07, s_, f_, xm, xm, RM, i_, "phsubsw xmm, xmm/m128"_a, "subtract adjacent with saturation packed words"_a},
    {M38, P__, K0, 0x08, s_, f_, mm, mm, RM, i_, "psignb mm, mm/m64"_a, "negate, keep or zero by sign packed bytes"_a},
    {M38, P66, K0, 0x08, s_, f_, xm, xm, RM, i_, "psignb xmm, xmm/m128"_a, "negate, keep or zero by sign packed bytes"_a},
    {M38, P__, K0, 0x09, s_, f_, mm, mm, RM, i_, "psignw mm, mm/m64"_a, "negate, keep or zero by sign packed words"_a},
    {M38, P66, K0, 0x09, s_, f_, xm, xm, RM, i_, "psignw xmm, xmm/m128"_a, "negate, keep or zero by sign packed words"_a},
    {M38, P__, K0, 0x0a, s_, f_, mm, mm, RM, i_, "psignd mm, mm/m64"_a, "negate, keep or zero by sign packed dwords"_a},
    {M38, P66, K0, 0x0a, s_, f_, xm, xm, RM, i_, "psignd xmm, xmm/m128"_a, "negate, keep or zero by sign packed dwords"_a},
    {M38, P__, K0, 0x0b, s_, f_, mm, mm, RM, i_, "pmulhrsw mm, mm/m64"_a, "multiply words, rounded high halves"_a},
    {M38, P66, K0, 0x0b, s_, f_, xm, xm, RM, i_, "pmulhrsw xmm, xmm/m128"_a, "multiply words, rounded high halves"_a},
    {M38, P66, K0, 0x10, s_, f_, xm, xm, RM, i_, "pblendvb xmm, xmm/m128, xmm0"_a, "blend bytes by xmm0 signs"_a},
    {M38, P66, K0, 0x14, s_, f_, xm, xm, RM, i_, "blendvps xmm, xmm/m128, xmm0"_a, "blend by xmm0 signs packed singles"_a},
    {M38, P66, K0, 0x15, s_, f_, xm, xm, RM, i_, "blendvpd xmm, xmm/m128, xmm0"_a, "blend by xmm0 signs packed doubles"_a},
    {M38, P66, K0, 0x17, s_, f_, xm, xm, RM, i_, "ptest xmm, xmm/m128"_a, "and and and-not, setting zf and cf"_a},
    {M38, P__, K0, 0x1c, s_, f_, mm, mm, RM, i_, "pabsb mm, mm/m64"_a, "absolute value of packed bytes"_a},
    {M38, P66, K0, 0x1c, s_, f_, xm, xm, RM, i_, "pabsb xmm, xmm/m128"_a, "absolute value of packed bytes"_a},
    {M38, P__, K0, 0x1d, s_, f_, mm, mm, RM, i_, "pabsw mm, mm/m64"_a, "absolute value of packed words"_a},
    {M38, P66, K0, 0x1d, s_, f_, xm, xm, RM, i_, "pabsw xmm, xmm/m128"_a, "absolute value of packed words"_a},
    {M38, P__, K0, 0x1e, s_, f_, mm, mm, RM, i_, "pabsd mm, mm/m64"_a, "absolute value of packed dwords"_a},
    {M38, P66, K0, 0x1e, s_, f_, xm, xm, RM, i_, "pabsd xmm, xmm/m128"_a, "absolute value of packed dwords"_a},
    {M38, P66, K0, 0x20, s_, f_, xm, xm, RM, i_, "pmovsxbw xmm, xmm/m64"_a, "sign-extend bytes to words"_a},
    {M38, P66, K0, 0x21, s_, f_, xm, xm, RM, i_, "pmovsxbd xmm, xmm/m32"_a, "sign-extend bytes to dwords"_a},
    {M38, P66, K0, 0x22, s_, f_, xm, xm, RM, i_, "pmovsxbq xmm, xmm/m16"_a, "sign-extend bytes to qwords"_a},
    {M38, P66, K0, 0x23, s_, f_, xm, xm, RM, i_, "pmovsxwd xmm, xmm/m64"_a, "sign-extend words to dwords"_a},
    {M38, P66, K0, 0x24, s_, f_, xm, xm, RM, i_, "pmovsxwq xmm, xmm/m32"_a, "sign-extend words to qwords"_a},
    {M38, P66, K0, 0x25, s_, f_, xm, xm, RM, i_, "pmovsxdq xmm, xmm/m64"_a, "sign-extend dwords to qwords"_a},
    {M38, P66, K0, 0x28, s_, f_, xm, xm, RM, i_, "pmuldq xmm, xmm/m128"_a, "signed multiply the even dwords"_a},
    {M38, P66, K0, 0x29, s_, f_, xm, xm, RM, i_, "pcmpeqq xmm, xmm/m128"_a, "compare for equal packed qwords"_a},
    {M38, P66, K0, 0x2a, s_, f_, xm, no, Mo, i_, "movntdqa xmm, m128"_a, "load 128 bits without caching"_a},
    {M38, P66, K0, 0x2b, s_, f_, xm, xm, RM, i_, "packusdw xmm, xmm/m128"_a, "narrow dwords to words, unsigned saturation"_a},
    {M38, P66, K0, 0x30, s_, f_, xm, xm, RM, i_, "pmovzxbw xmm, xmm/m64"_a, "zero-extend bytes to words"_a},
    {M38, P66, K0, 0x31, s_, f_, xm, xm, RM, i_, "pmovzxbd xmm, xmm/m32"_a, "zero-extend bytes to dwords"_a},
    {M38, P66, K0, 0x32, s_, f_, xm, xm, RM, i_, "pmovzxbq xmm, xmm/m16"_a, "zero-extend bytes to qwords"_a},
    {M38, P66, K0, 0x33, s_, f_, xm, xm, RM, i_, "pmovzxwd xmm, xmm/m64"_a, "zero-extend words to dwords"_a},
    {M38, P66, K0, 0x34, s_, f_, xm, xm, RM, i_, "pmovzxwq xmm, xmm/m32"_a, "zero-extend words to qwords"_a},
    {M38, P66, K0, 0x35, s_, f_, xm, xm, RM, i_, "pmovzxdq xmm, xmm/m64"_a, "zero-extend dwords to qwords"_a},
    {M38, P66, K0, 0x37, s_, f_, xm, xm, RM, i_, "pcmpgtq xmm, xmm/m128"_a, "compare for signed greater packed qwords"_a},
    {M38, P66, K0, 0x38, s_, f_, xm, xm, RM, i_, "pminsb xmm, xmm/m128"_a, "signed minimum of packed bytes"_a},
    {M38, P66, K0, 0x39, s_, f_, xm, xm, RM, i_, "pminsd xmm, xmm/m128"_a, "signed minimum of packed dwords"_a},
    {M38, P66, K0, 0x3a, s_, f_, xm, xm, RM, i_, "pminuw xmm, xmm/m128"_a, "unsigned minimum of packed words"_a},
    {M38, P66, K0, 0x3b, s_, f_, xm, xm, RM, i_, "pminud xmm, xmm/m128"_a, "unsigned minimum of packed dwords"_a},
    {M38, P66, K0, 0x3c, s_, f_, xm, xm, RM, i_, "pmaxsb xmm, xmm/m128"_a, "signed maximum of packed bytes"_a},
    {M38, P66, K0, 0x3d, s_, f_, xm, xm, RM, i_, "pmaxsd xmm, xmm/m128"_a, "signed maximum of packed dwords"_a},
    {M38, P66, K0, 0x3e, s_, f_, xm, xm, RM, i_, "pmaxuw xmm, xmm/m128"_a, "unsigned maximum of packed words"_a},
    {M38, P66, K0, 0x3f, s_, f_, xm, xm, RM, i_, "pmaxud xmm, xmm/m128"_a, "unsigned maximum of packed dwords"_a},
    {M38, P66, K0, 0x40, s_, f_, xm, xm, RM, i_, "pmulld xmm, xmm/m128"_a, "multiply, keeping the low halves, packed dwords"_a},
    {M38, P66, K0, 0x41, s_, f_, xm, xm, RM, i_, "phminposuw xmm, xmm/m128"_a, "minimum unsigned word and its index"_a},
    {M38, P66, K0, 0x80, s_, f_, r32, no, Mo, i_, "invept r32, m"_a, "invalidate ept translations"_a},
    {M38, P66, K0, 0x81, s_, f_, r32, no, Mo, i_, "invvpid r32, m"_a, "invalidate translations by vpid"_a},
    {M38, P66, K0, 0x82, s_, f_, r32, no, Mo, i_, "invpcid r32, m"_a, "invalidate translations by pcid"_a},
    {M38, P__, K0, 0xc8, s_, f_, xm, xm, RM, i_, "sha1nexte xmm, xmm/m128"_a, "sha-1 next e"_a},
    {M38, P__, K0, 0xc9, s_, f_, xm, xm, RM, i_, "sha1msg1 xmm, xmm/m128"_a, "sha-1 message schedule, first part"_a},
    {M38, P__, K0, 0xca, s_, f_, xm, xm, RM, i_, "sha1msg2 xmm, xmm/m128"_a, "sha-1 message schedule, second part"_a},
    {M38, P__, K0, 0xcb, s_, f_, xm, xm, RM, i_, "sha256rnds2 xmm, xmm/m128, xmm0"_a, "two sha-256 rounds"_a},
    {M38, P__, K0, 0xcc, s_, f_, xm, xm, RM, i_, "sha256msg1 xmm, xmm/m128"_a, "sha-256 message schedule, first part"_a},
    {M38, P__, K0, 0xcd, s_, f_, xm, xm, RM, i_, "sha256msg2 xmm, xmm/m128"_a, "sha-256 message schedule, second part"_a},
    {M38, P66, K0, 0xcf, s_, f_, xm, xm, RM, i_, "gf2p8mulb xmm, xmm/m128"_a, "galois field multiply bytes"_a},
    {M38, Pf3, K0, 0xd8, 0, f_, sb, no, Mo, i_, "aesencwide128kl m"_a, "aes-128 encrypt xmm0-7 with a handle"_a},
    {M38, Pf3, K0, 0xd8, 1, f_, sb, no, Mo, i_, "aesdecwide128kl m"_a, "aes-128 decrypt xmm0-7 with a handle"_a},
    {M38, Pf3, K0, 0xd8, 2, f_, sb, no, Mo, i_, "aesencwide256kl m"_a, "aes-256 encrypt xmm0-7 with a handle"_a},
    {M38, Pf3, K0, 0xd8, 3, f_, sb, no, Mo, i_, "aesdecwide256kl m"_a, "aes-256 decrypt xmm0-7 with a handle"_a},
    {M38, P66, K0, 0xdb, s_, f_, xm, xm, RM, i_, "aesimc xmm, xmm/m128"_a, "aes inverse mix columns"_a},
    {M38, P66, K0, 0xdc, s_, f_, xm, xm, RM, i_, "aesenc xmm, xmm/m128"_a, "one aes encryption round"_a},
    {M38, Pf3, K0, 0xdc, s_, f_, xm, no, Mo, i_, "aesenc128kl xmm, m"_a, "aes-128 encrypt with a key locker handle"_a},
    {M38, Pf3, K0, 0xdc, s_, f_, xm, xm, Ro, i_, "loadiwkey xmm, xmm"_a, "load the key locker wrapping key"_a},
    {M38, P66, K0, 0xdd, s_, f_, xm, xm, RM, i_, "aesenclast xmm, xmm/m128"_a, "last aes encryption round"_a},
    {M38, Pf3, K0, 0xdd, s_, f_, xm, no, Mo, i_, "aesdec128kl xmm, m"_a, "aes-128 decrypt with a key locker handle"_a},
    {M38, P66, K0, 0xde, s_, f_, xm, xm, RM, i_, "aesdec xmm, xmm/m128"_a, "one aes decryption round"_a},
    {M38, Pf3, K0, 0xde, s_, f_, xm, no, Mo, i_, "aesenc256kl xmm, m"_a, "aes-256 encrypt with a key locker handle"_a},
    {M38, P66, K0, 0xdf, s_, f_, xm, xm, RM, i_, "aesdeclast xmm, xmm/m128"_a, "last aes decryption round"_a},
    {M38, Pf3, K0, 0xdf, s_, f_, xm, no, Mo, i_, "aesdec256kl xmm, m"_a, "aes-256 decrypt with a key locker handle"_a},
    {M38, P__, K6, 0xf0, s_, f_, rv, no, Mo, i_, "movbe r32, m32"_a, "copy with the bytes reversed"_a},
    {M38, Pf2, K0, 0xf0, s_, f_, r32, r8, RM, i_, "crc32 r32, r/m8"_a, "accumulate a crc32c"_a},
    {M38, P__, K6, 0xf1, s_, f_, rv, no, Mo, i_, "movbe m32, r32"_a, "copy with the bytes reversed"_a},
    {M38, Pf2, K0, 0xf1, s_, f_, r32, r32, RM, i_, "crc32 r32, r/m32"_a, "accumulate a crc32c"_a},
    {M38, P66, K0, 0xf5, s_, f_, r32, no, Mo, i_, "wrussd m, r32"_a, "write to the user shadow stack"_a},
    {M38, P__, K0, 0xf6, s_, f_, r32, no, Mo, i_, "wrssd m, r32"_a, "write to the shadow stack"_a},
    {M38, P66, K0, 0xf6, s_, f_, r32, r32, RM, i_, "adcx r32, r/m32"_a, "add with carry flag only"_a},
    {M38, Pf3, K0, 0xf6, s_, f_, r32, r32, RM, i_, "adox r32, r/m32"_a, "add with overflow flag as carry"_a},
    {M38, P66, K0, 0xf8, s_, f_, r32, no, Mo, i_, "movdir64b r32, m"_a, "copy 64 bytes as one direct store"_a},
    {M38, Pf2, K0, 0xf8, s_, f_, r32, no, Mo, i_, "enqcmd r32, m"_a, "enqueue a command"_a},
    {M38, Pf3, K0, 0xf8, s_, f_, r32, no, Mo, i_, "enqcmds r32, m"_a, "enqueue a command, supervisor"_a},
    {M38, P__, K0, 0xf9, s_, f_, r32, no, Mo, i_, "movdiri m32, r32"_a, "store as one direct store"_a},
    {M38, Pf3, K0, 0xfa, s_, f_, r32, r32, Ro, i_, "encodekey128 r32, r32"_a, "wrap a 128-bit key into a handle"_a},
    {M38, Pf3, K0, 0xfb, s_, f_, r32, r32, Ro, i_, "encodekey256 r32, r32"_a, "wrap a 256-bit key into a handle"_a},
    {M38, P__, K0, 0xfc, s_, f_, r32, no, Mo, i_, "aadd m32, r32"_a, "atomic add to memory"_a},
    {M38, P66, K0, 0xfc, s_, f_, r32, no, Mo, i_, "aand m32, r32"_a, "atomic and to memory"_a},
    {M38, Pf2, K0, 0xfc, s_, f_, r32, no, Mo, i_, "aor m32, r32"_a, "atomic or to memory"_a},
    {M38, Pf3, K0, 0xfc, s_, f_, r32, no, Mo, i_, "axor m32, r32"_a, "atomic xor to memory"_a},
    // the 0f 3a map
    {M3a, P66, K0, 0x08, s_, f_, xm, xm, RM, ib, "roundps xmm, xmm/m128, imm8"_a, "round (mode imm8) packed singles"_a},
    {M3a, P66, K0, 0x09, s_, f_, xm, xm, RM, ib, "roundpd xmm, xmm/m128, imm8"_a, "round (mode imm8) packed doubles"_a},
    {M3a, P66, K0, 0x0a, s_, f_, xm, xm, RM, ib, "roundss xmm, xmm/m32, imm8"_a, "round (mode imm8) the low single"_a},
    {M3a, P66, K0, 0x0b, s_, f_, xm, xm, RM, ib, "roundsd xmm, xmm/m64, imm8"_a, "round (mode imm8) the low double"_a},
    {M3a, P66, K0, 0x0c, s_, f_, xm, xm, RM, ib, "blendps xmm, xmm/m128, imm8"_a, "blend by imm8 packed singles"_a},
    {M3a, P66, K0, 0x0d, s_, f_, xm, xm, RM, ib, "blendpd xmm, xmm/m128, imm8"_a, "blend by imm8 packed doubles"_a},
    {M3a, P66, K0, 0x0e, s_, f_, xm, xm, RM, ib, "pblendw xmm, xmm/m128, imm8"_a, "blend words by imm8"_a},
    {M3a, P__, K0, 0x0f, s_, f_, mm, mm, RM, ib, "palignr mm, mm/m64, imm8"_a, "shift the concatenation right by imm8 bytes"_a},
    {M3a, P66, K0, 0x0f, s_, f_, xm, xm, RM, ib, "palignr xmm, xmm/m128, imm8"_a, "shift the concatenation right by imm8 bytes"_a},
    {M3a, P66, K0, 0x14, s_, f_, xm, r32, RM, ib, "pextrb r/m8, xmm, imm8"_a, "extract at imm8 a byte"_a},
    {M3a, P66, K0, 0x15, s_, f_, xm, r32, RM, ib, "pextrw r/m16, xmm, imm8"_a, "extract at imm8 a word"_a},
    {M3a, P66, K0, 0x16, s_, f_, xm, r32, RM, ib, "pextrd r/m32, xmm, imm8"_a, "extract at imm8 a dword"_a},
    {M3a, P66, K0, 0x17, s_, f_, xm, r32, RM, ib, "extractps r/m32, xmm, imm8"_a, "extract a single at imm8"_a},
    {M3a, P66, K0, 0x20, s_, f_, xm, r32, RM, ib, "pinsrb xmm, r/m8, imm8"_a, "insert at imm8 a byte"_a},
    {M3a, P66, K0, 0x21, s_, f_, xm, xm, RM, ib, "insertps xmm, xmm/m32, imm8"_a, "insert a single, selected by imm8"_a},
    {M3a, P66, K0, 0x22, s_, f_, xm, r32, RM, ib, "pinsrd xmm, r/m32, imm8"_a, "insert at imm8 a dword"_a},
    {M3a, P66, K0, 0x40, s_, f_, xm, xm, RM, ib, "dpps xmm, xmm/m128, imm8"_a, "dot product (imm8 mask) of packed singles"_a},
    {M3a, P66, K0, 0x41, s_, f_, xm, xm, RM, ib, "dppd xmm, xmm/m128, imm8"_a, "dot product (imm8 mask) of packed doubles"_a},
    {M3a, P66, K0, 0x42, s_, f_, xm, xm, RM, ib, "mpsadbw xmm, xmm/m128, imm8"_a, "sums of absolute byte differences at offsets"_a},
    {M3a, P66, K0, 0x44, s_, f_, xm, xm, RM, ib, "pclmulqdq xmm, xmm/m128, imm8"_a, "carry-less multiply of qwords chosen by imm8"_a},
    {M3a, P66, K0, 0x60, s_, f_, xm, xm, RM, ib, "pcmpestrm xmm, xmm/m128, imm8"_a, "compare explicit-length strings, mask to xmm0"_a},
    {M3a, P66, K0, 0x61, s_, f_, xm, xm, RM, ib, "pcmpestri xmm, xmm/m128, imm8"_a, "compare explicit-length strings, index to ecx"_a},
    {M3a, P66, K0, 0x62, s_, f_, xm, xm, RM, ib, "pcmpistrm xmm, xmm/m128, imm8"_a, "compare zero-ended strings, mask to xmm0"_a},
    {M3a, P66, K0, 0x63, s_, f_, xm, xm, RM, ib, "pcmpistri xmm, xmm/m128, imm8"_a, "compare zero-ended strings, index to ecx"_a},
    {M3a, P__, K0, 0xcc, s_, f_, xm, xm, RM, ib, "sha1rnds4 xmm, xmm/m128, imm8"_a, "four sha-1 rounds"_a},
    {M3a, P66, K0, 0xce, s_, f_, xm, xm, RM, ib, "gf2p8affineqb xmm, xmm/m128, imm8"_a, "galois field affine transform"_a},
    {M3a, P66, K0, 0xcf, s_, f_, xm, xm, RM, ib, "gf2p8affineinvqb xmm, xmm/m128, imm8"_a, "galois field inverse then affine transform"_a},
    {M3a, P66, K0, 0xdf, s_, f_, xm, xm, RM, ib, "aeskeygenassist xmm, xmm/m128, imm8"_a, "aes round key step"_a},
    {M3a, Pf3, K0, 0xf0, 0, 0, sb, no, Ro, ib, "hreset imm8"_a, "reset history"_a},
    // the 0f 0f map (3DNow!): 0f 0f, ModR/M, SIB, displacement, then the opcode
    {M3d, P__, Ka, 0x0c, s_, f_, mm, mm, RM, i_, "pi2fw mm, mm/m64"_a, "words to singles"_a},
    {M3d, P__, Ka, 0x0d, s_, f_, mm, mm, RM, i_, "pi2fd mm, mm/m64"_a, "dwords to singles"_a},
    {M3d, P__, Ka, 0x1c, s_, f_, mm, mm, RM, i_, "pf2iw mm, mm/m64"_a, "singles to words"_a},
    {M3d, P__, Ka, 0x1d, s_, f_, mm, mm, RM, i_, "pf2id mm, mm/m64"_a, "singles to dwords"_a},
    {M3d, P__, Ka, 0x8a, s_, f_, mm, mm, RM, i_, "pfnacc mm, mm/m64"_a, "subtract adjacent singles"_a},
    {M3d, P__, Ka, 0x8e, s_, f_, mm, mm, RM, i_, "pfpnacc mm, mm/m64"_a, "subtract and add adjacent singles"_a},
    {M3d, P__, Ka, 0x90, s_, f_, mm, mm, RM, i_, "pfcmpge mm, mm/m64"_a, "compare singles, greater or equal"_a},
    {M3d, P__, Ka, 0x94, s_, f_, mm, mm, RM, i_, "pfmin mm, mm/m64"_a, "minimum of singles"_a},
    {M3d, P__, Ka, 0x96, s_, f_, mm, mm, RM, i_, "pfrcp mm, mm/m64"_a, "approximate reciprocal"_a},
    {M3d, P__, Ka, 0x97, s_, f_, mm, mm, RM, i_, "pfrsqrt mm, mm/m64"_a, "approximate reciprocal square root"_a},
    {M3d, P__, Ka, 0x9a, s_, f_, mm, mm, RM, i_, "pfsub mm, mm/m64"_a, "subtract singles"_a},
    {M3d, P__, Ka, 0x9e, s_, f_, mm, mm, RM, i_, "pfadd mm, mm/m64"_a, "add singles"_a},
    {M3d, P__, Ka, 0xa0, s_, f_, mm, mm, RM, i_, "pfcmpgt mm, mm/m64"_a, "compare singles, greater"_a},
    {M3d, P__, Ka, 0xa4, s_, f_, mm, mm, RM, i_, "pfmax mm, mm/m64"_a, "maximum of singles"_a},
    {M3d, P__, Ka, 0xa6, s_, f_, mm, mm, RM, i_, "pfrcpit1 mm, mm/m64"_a, "reciprocal, first refinement"_a},
    {M3d, P__, Ka, 0xa7, s_, f_, mm, mm, RM, i_, "pfrsqit1 mm, mm/m64"_a, "reciprocal square root, refinement"_a},
    {M3d, P__, Ka, 0xaa, s_, f_, mm, mm, RM, i_, "pfsubr mm, mm/m64"_a, "subtract singles, reversed"_a},
    {M3d, P__, Ka, 0xae, s_, f_, mm, mm, RM, i_, "pfacc mm, mm/m64"_a, "add adjacent singles"_a},
    {M3d, P__, Ka, 0xb0, s_, f_, mm, mm, RM, i_, "pfcmpeq mm, mm/m64"_a, "compare singles, equal"_a},
    {M3d, P__, Ka, 0xb4, s_, f_, mm, mm, RM, i_, "pfmul mm, mm/m64"_a, "multiply singles"_a},
    {M3d, P__, Ka, 0xb6, s_, f_, mm, mm, RM, i_, "pfrcpit2 mm, mm/m64"_a, "reciprocal, second refinement"_a},
    {M3d, P__, Ka, 0xb7, s_, f_, mm, mm, RM, i_, "pmulhrw mm, mm/m64"_a, "multiply words, rounded high halves"_a},
    {M3d, P__, Ka, 0xbb, s_, f_, mm, mm, RM, i_, "pswapd mm, mm/m64"_a, "swap the dwords"_a},
    {M3d, P__, Ka, 0xbf, s_, f_, mm, mm, RM, i_, "pavgusb mm, mm/m64"_a, "unsigned average of bytes"_a},
};
// The count follows the table by itself, but a new row has to go into its place: by map, then
// opcode, then prefix, with the rows of one opcode side by side. opcode_forms stops at the first
// row of another opcode, so a misplaced row would hide itself or its neighbours.
// test_instruction_forms_ordered counts such rows.
constexpr int32_t Instruction_form_count = sizeof Instruction_forms / sizeof Instruction_forms[0];

namespace {

// Map_0f0f has to stay the highest map number, because this sizes the index and bounds the
// look-ups. A row with a higher map would make the constructor below write past the array, which
// in a constant expression is a compile error.
constexpr int32_t Map_count = Map_0f0f + 1;

// The first row of each (map, opcode), -1 for none: the rows are ordered by
// map and opcode (checked below), so an opcode's rows start there and run
// on, and a look-up is one load and a short scan instead of a pass over the
// table.
constexpr struct form_index {
  // Row numbers fit 16 bits with room to spare, and the type is signed for the sake of -1. The map
  // and the opcode index the array directly, so the cost of a look-up does not grow with the
  // table.
  int16_t first[Map_count][256];
  // The constexpr constructor fills the index while compiling, so no code runs at start-up and the
  // finished array is read-only data. The zeros from first{} are replaced straight away.
  constexpr form_index() : first{} {
    for (auto& by_opcode : first) {
      // Zero cannot mean "no rows", since row 0 is a real one, add r/m8, r8. Each slot therefore
      // gets -1 before the rows are entered.
      for (int16_t& f : by_opcode) f = -1;
    }
    // Going from the last row to the first leaves the lowest row number in a slot, because a later
    // write replaces an earlier one. Group 80 has eight rows: cmp (subop 7) is entered first and
    // add (subop 0) last, so the slot ends up at add.
    for (int32_t i = Instruction_form_count - 1; i >= 0; i--)
      first[Instruction_forms[i].map][Instruction_forms[i].opcode] = static_cast<int16_t>(i);
  }
} Forms_by_opcode;

}  // namespace

namespace {

// Both decoders clamp their byte count to this. An over-long instruction then fails just as a
// truncated one does: its last bytes are out of reach and the result is 0.
constexpr int32_t Longest_instruction = 15;  // the processor refuses a longer one

// The first row of (map, prefix, opcode) that takes the ModR/M byte.
const instruction_form* match_form(uint8_t map, uint8_t prefix, uint8_t opcode, int32_t modrm) {
  // opcode_forms narrows the search to the rows with exactly this prefix, and the loop lets mod,
  // reg and rm decide among them. For d9 e0 the run is the whole d9 group, and fchs is the row
  // that fits subop 4, mod 3 and rm 0.
  int32_t count;
  // With no rows count is set to 0, so the loop below does not touch the null f.
  const instruction_form* f = opcode_forms(map, prefix, opcode, &count);
  for (int32_t i = 0; i < count; i++) {
    // A negative modrm says that the opcode has no such byte, and then a row that wants one cannot
    // match. With a byte present the first fitting row wins, so two rows that accepted the same
    // byte would be settled by their order in the table.
    if (modrm < 0 ? !form_has_modrm_p(&f[i]) : form_takes_modrm_p(&f[i], modrm)) return &f[i];
  }
  // The opcode may well have rows and still end here: lea (8d) has a single row, which takes
  // memory, so the byte c1 with its mod 3 fits nothing.
  return nullptr;
}

// The legacy prefixes, a table load a byte: pack and the disassembler ask of
// every instruction's first byte.
constexpr struct prefix_table {
  // Indexed by the byte itself. A uint8_t has 256 values, so no range check is needed.
  bool prefix[256];
  constexpr prefix_table() : prefix{} {
    // f0 is lock, f2 and f3 are the repeat prefixes, 2e 36 3e 26 64 65 the overrides for cs ss ds
    // es fs gs, 66 the operand size and 67 the address size. None of these bytes has a row in the
    // one-byte map, so stepping over them as prefixes hides no opcode.
    constexpr uint8_t Prefixes[] = {0xf0, 0xf2, 0xf3, 0x2e, 0x36, 0x3e, 0x26, 0x64, 0x65, 0x66, 0x67};
    // The bytes not named keep the false that prefix{} gave them.
    for (uint8_t b : Prefixes) prefix[b] = true;
  }
} Legacy_prefixes;

// Both decoders step over prefixes with this. It sets no limit on their number or order and does
// not mind repeats; the 15-byte clamp is what bounds a run of them.
bool legacy_prefix_p(uint8_t b) { return Legacy_prefixes.prefix[b]; }

// The registers of each class, by number; null past a class's last one.
constexpr const array* R8_names[8] = {"al"_a, "cl"_a, "dl"_a, "bl"_a, "ah"_a, "ch"_a, "dh"_a, "bh"_a};
// Number 4 is sp here but ah in the byte table: the processor gives numbers 4 to 7 to the high
// bytes ah, ch, dh and bh where the wider registers have sp, bp, si and di.
constexpr const array* R16_names[8] = {"ax"_a, "cx"_a, "dx"_a, "bx"_a, "sp"_a, "bp"_a, "si"_a, "di"_a};
// The order is the processor's encoding and not the alphabet: 1 is ecx, 2 edx, 3 ebx. The opcodes
// 40 to 5f and b8 to bf in the table run through the registers in the same order.
constexpr const array* R32_names[8] = {"eax"_a, "ecx"_a, "edx"_a, "ebx"_a, "esp"_a, "ebp"_a, "esi"_a, "edi"_a};
constexpr const array* Mm_names[8] = {"mm0"_a, "mm1"_a, "mm2"_a, "mm3"_a, "mm4"_a, "mm5"_a, "mm6"_a, "mm7"_a};
constexpr const array* Xmm_names[8] = {"xmm0"_a, "xmm1"_a, "xmm2"_a, "xmm3"_a, "xmm4"_a, "xmm5"_a, "xmm6"_a, "xmm7"_a};
// There are six segment registers, so numbers 6 and 7 give null and a caller of register_name has
// to expect that. The rows for 8c and 8e agree with this: they list subops 0 to 5.
constexpr const array* Sreg_names[8] = {"es"_a, "cs"_a, "ss"_a, "ds"_a, "fs"_a, "gs"_a, nullptr, nullptr};
// The eight encodings all have a name here, although cr1 and cr5 to cr7 do not exist. Naming an
// operand and judging it are separate steps, and processor_refusal does the second.
constexpr const array* Cr_names[8] = {"cr0"_a, "cr1"_a, "cr2"_a, "cr3"_a, "cr4"_a, "cr5"_a, "cr6"_a, "cr7"_a};
// dr4 and dr5 are named as well; processor_refusal is the place that turns them down.
constexpr const array* Dr_names[8] = {"dr0"_a, "dr1"_a, "dr2"_a, "dr3"_a, "dr4"_a, "dr5"_a, "dr6"_a, "dr7"_a};
// These names belong to the rows 0f 24 and 0f 26, both of which decode and are then turned down by
// processor_refusal.
constexpr const array* Tr_names[8] = {"tr0"_a, "tr1"_a, "tr2"_a, "tr3"_a, "tr4"_a, "tr5"_a, "tr6"_a, "tr7"_a};
// Four bound registers exist. The bndmov rows between registers spell out rm 0 to 3 in the
// fixed-rm column, so a higher number matches none of them.
constexpr const array* Bnd_names[8] = {"bnd0"_a, "bnd1"_a, "bnd2"_a, "bnd3"_a, nullptr, nullptr, nullptr, nullptr};
// Counted from the top of the x87 stack, so st(0) is the register that the table's mnemonics call
// plain st.
constexpr const array* St_names[8] = {"st(0)"_a, "st(1)"_a, "st(2)"_a, "st(3)"_a,
                                      "st(4)"_a, "st(5)"_a, "st(6)"_a, "st(7)"_a};

}  // namespace

// A row is refused by the first column that disagrees with the byte, and what survives fits. The
// caller has to pass a real byte, 0 to 255; match_form deals with the negative "no byte" value
// before it comes here.
bool form_takes_modrm_p(const instruction_form* f, int32_t modrm) {
  // The shift binds tighter than the mask, so reg is bits 3 to 5. The byte e0 splits into mod 3,
  // reg 4, rm 0, and 0b into mod 0, reg 1, rm 3.
  int32_t mod = modrm >> 6, reg = modrm >> 3 & 7, rm = modrm & 7;
  // In a group the reg field is part of the opcode. 81 followed by f9 has reg 7, so of the eight
  // rows of 81 the one for cmp is left.
  if (f->subop >= 0 && f->subop != reg) return false;
  // mod 3 makes rm a register, which a memory-only row cannot take: 8d c1 is no lea.
  if (f->mode == Mode_memory && mod == 3) return false;
  // The opposite case. mod 0 to 2 address memory, so 0f 50 00 does not fit movmskps, whose source
  // has to be a register. Mode_any and Mode_register_any pass both tests.
  if (f->mode == Mode_register && mod != 3) return false;
  // With a subop, mod 3 and a fixed rm a row stands for one single byte: swapgs has 7, 3 and 0,
  // which is f8, and rdtscp has rm 1, which is f9.
  return f->fixed_rm < 0 || f->fixed_rm == rm;
}

// All rows of one opcode agree (checked below), so its first row answers.
int32_t opcode_has_modrm(uint8_t map, uint8_t opcode) {
  // map is compared before it is used as an index. A number past the last map answers like an
  // opcode that has no rows.
  int32_t first = map < Map_count ? Forms_by_opcode.first[map][opcode] : -1;
  // Three answers: -1 for an opcode without rows, 1 for one with a ModR/M byte, 0 for one without.
  // A caller has to test for -1 before using the result as a condition, where it would count as
  // true just like 1.
  return first < 0 ? -1 : form_has_modrm_p(&Instruction_forms[first]) ? 1 : 0;
}

// Gives the rows that a head selects before the ModR/M byte is known. Unlike find_form it does not
// look at the keep column, so an instruction can have rows here and still be refused when it is
// decoded in full. The result can be null, with count 0.
const instruction_form* head_forms(const instruction_head* h, int32_t* count) {
  // A f2 or f3 outranks a 66 wherever the two stand, and last_rep already holds the later one of
  // several. For 66 f3 0f b8 the selector is f3, which leads to popcnt.
  uint8_t selector = h->last_rep != 0 ? h->last_rep : (h->prefixes & Keep_66) != 0 ? 0x66 : 0;
  // A selector of 0 would ask the same question as the fallback below, so the first look-up is
  // left out.
  const instruction_form* f = selector != 0 ? opcode_forms(h->map, selector, h->opcode, count) : nullptr;
  // A prefix that selects no rows is an ordinary one: 66 b8 has none under 66 and falls back to
  // mov eax, imm32. The second call also overwrites the count of 0 that the failed first call
  // left.
  return f != nullptr ? f : opcode_forms(h->map, 0, h->opcode, count);
}

// Returns the bare name at the front of a mnemonic, as a view into the table's own text. Nothing
// is copied, and since the table is static the slice stays valid.
slice form_name(const instruction_form* f) {
  // end runs forward until a space, an opening parenthesis or the end of the text. "add r/m8, r8"
  // gives add, "fneni(8087 only)" gives fneni, and "ret", which has neither, is taken whole.
  const uint8_t* start = f->mnemonic->data();
  const uint8_t* end = start;
  // One past the text. The loop compares end with it before reading a byte, because a mnemonic of
  // one word has no character that would stop the loop.
  const uint8_t* last = start + f->mnemonic->count;
  while (end < last && *end != ' ' && *end != '(') end++;
  return slice{start, end};
}

// Turns a register number, such as a reg or rm field, into text. operand_16 matters to Class_rv
// alone; the other classes ignore it.
const array* register_name(uint8_t register_class, int32_t number, bool operand_16) {
  // The name tables have eight entries, so this keeps the index inside them. A number of -1 or 8
  // yields null and not a stray read.
  if (number < 0 || number > 7) return nullptr;
  switch (register_class) {
    case Class_r8: return R8_names[number];
    case Class_r16: return R16_names[number];
    // The class whose width depends on the instruction: number 0 is ax under an operand-size 66
    // and eax without one.
    case Class_rv: return operand_16 ? R16_names[number] : R32_names[number];
    case Class_r32: return R32_names[number];
    case Class_mm: return Mm_names[number];
    case Class_xmm: return Xmm_names[number];
    // Numbers 6 and 7 pass the range check above and still give null, as bound registers 4 to 7 do
    // below. A null therefore does not tell whether the class or the number was the reason.
    case Class_sreg: return Sreg_names[number];
    case Class_cr: return Cr_names[number];
    case Class_dr: return Dr_names[number];
    case Class_tr: return Tr_names[number];
    case Class_bnd: return Bnd_names[number];
    case Class_st: return St_names[number];
    // Class_none, Class_subop and Class_ignored come here, since a field of those classes names no
    // register.
    default: return nullptr;
  }
}

// True for the one-byte opcodes whose imm8 is widened to the operand size with its sign: 83 c1 ff
// adds -1 to ecx, not 255. With other opcodes of that map the byte is taken as it stands, for
// instance as a byte operand in 04, a shift count in c1 or a port in e4.
bool form_sign_extends_imm8_p(const instruction_form* f) {
  // The map has to be tested as well, because the same opcode byte means something else in another
  // map: 0f 6b is packssdw and 0f 83 is jae.
  return f->map == Map_one && f->tail == Tail_imm8 && (f->opcode == 0x83 || f->opcode == 0x6a || f->opcode == 0x6b);
}

// Returns the first of the rows that share map, prefix and opcode and puts their number in count,
// or gives null and 0. The prefix has to be equal and not merely tolerated: a 0 asks for the
// unprefixed rows and does not stand for "whichever".
const instruction_form* opcode_forms(uint8_t map, uint8_t prefix, uint8_t opcode, int32_t* count) {
  *count = 0;
  // The index knows nothing of prefixes, so this is the opcode's first row under whichever prefix
  // comes lowest. The loop moves on from there to the wanted one.
  int32_t first = map < Map_count ? Forms_by_opcode.first[map][opcode] : -1;
  // With no rows the loop starts at its own end and control falls through to the null below;
  // starting at -1 would read before the table.
  for (int32_t i = first < 0 ? Instruction_form_count : first; i < Instruction_form_count; i++) {
    const instruction_form* f = &Instruction_forms[i];
    // The rows of an opcode are contiguous, so the first foreign row ends the search. Without this
    // the scan would run on through the rest of the table whenever the prefix has no row.
    if (f->map != map || f->opcode != opcode) break;
    // For 0f 10 with f3 this steps over movups, movupd and movsd and stops at movss.
    if (f->prefix != prefix) continue;
    // Counts the neighbours with the same three keys, so that a caller can walk f[0] to f[count -
    // 1]. The comparison with the table's end comes before f[n] is read, because the last run
    // reaches that end. The result is 8 for 81 and 1 for bb.
    int32_t n = 1;
    while (i + n < Instruction_form_count && f[n].map == map && f[n].opcode == opcode && f[n].prefix == prefix) n++;
    *count = n;
    // Leaving at once is right because rows are ordered by prefix within an opcode, so the run
    // just counted holds them all.
    return f;
  }
  // Reached for an opcode with no rows, and for one whose rows need another prefix, such as 0f b8
  // asked for without f3.
  return nullptr;
}

// Finds the one row that opcode, ModR/M byte and prefixes choose together. A row made for the
// selecting prefix has the first say; the unprefixed one is taken when there is no such row and
// when it tolerates the prefixes that are there. modrm is -1 for an opcode without that byte.
const instruction_form* find_form(uint8_t map, uint8_t opcode, int32_t modrm, uint8_t prefixes, int32_t last_rep) {
  // The selecting prefix: the last of f2/f3, else a 66.
  uint8_t selector = last_rep != 0 ? static_cast<uint8_t>(last_rep) : (prefixes & Keep_66) != 0 ? 0x66 : 0;
  // Skipped when neither f2, f3 nor 66 is present, as then the unprefixed rows are the sole
  // candidates.
  if (selector != 0) {
    const instruction_form* f = match_form(map, selector, opcode, modrm);
    // A hit is returned without a look at the keep column, since the prefix was used up in
    // choosing the row: f3 0f bc is tzcnt, although the bsf row would not tolerate f3. A miss is
    // not yet a refusal: f3 a4 has no row under f3 and goes on to movs, where the f3 is kept as a
    // repeat.
    if (f != nullptr) return f;
  }
  // The unprefixed rows are held against the same ModR/M byte, so the fallback can fail for the
  // byte as well as for the prefixes.
  const instruction_form* f = match_form(map, 0, opcode, modrm);
  // Refuses a prefix that is present and not kept. f3 0f fc carries Keep_f3 and paddb keeps
  // nothing, so one bit survives the masks and the answer is null. The last mask confines the test
  // to these three prefixes; the Refuse_67 bit of the same column is dealt with in
  // decode_instruction.
  if (f == nullptr || (prefixes & ~f->keep & (Keep_66 | Keep_f2 | Keep_f3)) != 0) return nullptr;
  return f;
}

// Counts the bytes after ModR/M, SIB and displacement, in the size they have in this instruction.
// Two prefixes can shrink them, and on different grounds: operand_16 acts on wide immediates,
// branch distances and far pointers, address_16 on a bare memory offset.
int32_t form_tail_size(const instruction_form* f, int32_t operand_16, int32_t address_16) {
  switch (f->tail) {
    // One byte stays one byte under either prefix, so 66 83 c1 01 is 4 bytes long and 83 c1 01 is
    // 3.
    case Tail_imm8:
    case Tail_rel8: return 1;
    // Fixed at 2, as in ret imm16. The rows for extrq and insertq with two imm8 use this code too,
    // because their two single bytes add up to the same length.
    case Tail_imm16: return 2;
    // The two bytes of the frame size and the one byte of nesting level that follow enter; c8 10
    // 00 01 is 4 bytes long.
    case Tail_imm16_imm8: return 3;
    // 66 b8 01 00 is mov ax, 1 and 4 bytes long, while a plain b8 is followed by 4 bytes and is 5
    // long. The near calls and jumps shrink in the same way, from a distance of 4 bytes to one of
    // 2.
    case Tail_imm32:
    case Tail_rel32: return operand_16 ? 2 : 4;
    // The offset is an address and not an operand, so 67 decides and 66 does not: 67 a1 00 10 is
    // complete with 4 bytes, but 66 a1 still needs 4 bytes of offset.
    case Tail_offset32: return address_16 ? 2 : 4;
    // An offset of 4 bytes, or 2 under a 66, and then a selector of 2. 9a is 7 bytes long in all,
    // 66 ea 6.
    case Tail_far_pointer: return operand_16 ? 4 : 6;
    // Tail_none: the instruction ends with its operand bytes.
    default: return 0;
  }
}

// Reads the front of an instruction, up to and including the opcode, and returns that length, or 0
// when the bytes run out first. It does not ask whether the opcode exists. out is reset at the
// start, so after a 0 it holds no more than the prefixes and the map met so far.
int32_t read_instruction_head(const uint8_t* bytes, int32_t n, instruction_head* out) {
  *out = instruction_head{0, 0, Map_one, 0, 0, 0, false};
  int32_t at = 0;
  // Prefixes are taken in whatever order and number they come. at is compared with n before the
  // read, so an empty input and one made of prefixes alone both end the loop without reading past
  // the bytes.
  while (at < n && legacy_prefix_p(bytes[at])) {
    uint8_t b = bytes[at++];
    // Kept as the same bit that a row's keep column uses, which lets find_form compare the two
    // with one mask.
    if (b == 0x66) out->prefixes |= Keep_66;
    // last_rep is overwritten by each f2 or f3, so the later one remains and selects the rows. The
    // bits for both stay set in prefixes, and an unprefixed row has to keep them both.
    if (b == 0xf2) out->prefixes |= Keep_f2, out->last_rep = b;
    if (b == 0xf3) out->prefixes |= Keep_f3, out->last_rep = b;
    // A 67 selects no row and changes just how addresses are read, so it is a flag of its own and
    // not a bit among the prefixes.
    if (b == 0x67) out->address_16 = true;
  }
  // Lock and the segment overrides leave no other trace in the head than this count.
  // processor_refusal goes back to the bytes themselves to look for f0.
  out->prefix_count = at;
  // 0f opens the two-byte map, and a 38 or 3a after it one of the three-byte maps. 0f 0f is left
  // as map 0f with opcode 0f, by which decode_instruction recognises the instructions that carry
  // their opcode at the end.
  if (at < n && bytes[at] == 0x0f) {
    at++;
    out->map = Map_0f;
    // The index moves past the second escape byte in the same expression that tells 38 from 3a, so
    // afterwards bytes[at] is the opcode whichever map was chosen.
    if (at < n && (bytes[at] == 0x38 || bytes[at] == 0x3a)) out->map = bytes[at++] == 0x38 ? Map_0f38 : Map_0f3a;
  }
  // Prefixes with nothing behind them, a lone 0f, and 66 0f 38 all stop here: the escape is
  // complete, but no opcode follows.
  if (at >= n) return 0;
  out->opcode = bytes[at];
  // For 66 f3 0f b8 the opcode stands at index 3 and the length is 4. decode_instruction relies on
  // this: it takes the last byte of the head as the opcode's place.
  out->length = at + 1;
  return out->length;
}

// Decodes one instruction from at most n bytes and returns its length, or 0 when the bytes are cut
// short or match no row. The order is head, ModR/M, row, SIB, displacement, tail, and each
// position is compared with n before it is read. After a 0 out->form is null, so a caller has to
// look at the result first.
int32_t decode_instruction(const uint8_t* bytes, int32_t n, instruction_decoding* out) {
  *out = instruction_decoding{nullptr, 0, -1, -1, -1, -1, 0, -1, 0, 0, 0, 0};
  // Bytes past the fifteenth count as absent. Twelve 66 prefixes before 81 c1 01 02 make 16 bytes;
  // the 2-byte immediate would end at 16, which is more than 15, and the answer is 0.
  if (n > Longest_instruction) n = Longest_instruction;
  instruction_head h;
  // An n of 0 ends here too, as there is no opcode to read.
  if (read_instruction_head(bytes, n, &h) == 0) return 0;
  uint8_t map = h.map, opcode = h.opcode, prefixes = h.prefixes;
  int32_t last_rep = h.last_rep, address_16 = h.address_16 ? 1 : 0;
  // Stored early because the final assignment reads it back from out. It is also the one field
  // that can differ from its reset value after a failure.
  out->prefix_count = h.prefix_count;
  // The opcode is the last byte of the head. In 66 8b 84 8e the head is 2 bytes long, so the
  // opcode is at 1 and the ModR/M byte at 2.
  int32_t at = h.length - 1;
  // For an opcode without a ModR/M byte this is the place where its tail begins.
  int32_t modrm_at = at + 1;
  // The table has no row for 0f in the 0f map, so asking it would give -1 and refuse the 3DNow!
  // instructions. They have a ModR/M byte right after the second 0f, which is stated here
  // outright.
  int32_t has_modrm = map == Map_0f && opcode == 0x0f ? 1 : opcode_has_modrm(map, opcode);
  // The opcode has no row under whatever prefix, as with 0f 04. This test must come before
  // has_modrm is used as a condition, where -1 would pass for true.
  if (has_modrm < 0) return 0;
  // The value that match_form takes to mean "this opcode has no ModR/M byte".
  int32_t modrm = -1;
  if (has_modrm) {
    // The opcode calls for a byte that lies beyond the input; 8b with nothing after it is a
    // truncated instruction.
    if (modrm_at >= n) return 0;
    modrm = bytes[modrm_at];
  }
  // Stays null for a 3DNow! instruction until its opcode has been reached behind the operand
  // bytes, so code in between has to test it.
  const instruction_form* f = nullptr;
  // In 0f 0f 44 24 08 9e the second 0f is an escape and 9e the opcode. The operand bytes have to
  // be measured before the row can be looked up, which is the reverse of the order used for the
  // other maps.
  int32_t suffix = map == Map_0f && opcode == 0x0f;  // the opcode comes last
  if (!suffix) {
    f = find_form(map, opcode, modrm, prefixes, last_rep);
    // The opcode is known, but no row accepts this ModR/M byte or these prefixes: 8d c1 and f3 0f
    // fc c1 both end here.
    if (f == nullptr) return 0;
  }
  // Without a ModR/M byte these are computed from -1 and mean nothing, so the uses below stand
  // behind has_modrm.
  int32_t mod = modrm >> 6, rm = modrm & 7;
  // The first byte not yet accounted for. It moves over the SIB byte, the displacement and a
  // 3DNow! opcode, and ends where the tail starts.
  int32_t next = has_modrm ? modrm_at + 1 : modrm_at;
  // The values that stay when the operand has no SIB byte and no displacement: -1 for a position,
  // 0 for a size.
  int32_t sib_at = -1, displacement = 0;
  // Moves to and from control, debug and test registers take rm as a register whatever mod says.
  // 0f 20 05 has mod 0 and rm 5, which elsewhere means 4 bytes of displacement; here the
  // instruction is 3 bytes long. The null test is for the 3DNow! case, whose row is not known yet.
  bool register_any = f != nullptr && f->mode == Mode_register_any;
  // With mod 3 the operand is a register, and no address bytes follow the ModR/M byte.
  if (has_modrm && mod != 3 && !register_any) {
    if (address_16) {
      // 16-bit addresses have no SIB byte, so rm 4 is nothing special: 67 8b 84 34 12 has mod 2
      // and 2 bytes of displacement. rm 6 with mod 0 is a bare 2-byte address, as in 67 8b 06 34
      // 12. Since mod 1 is settled first, rm 6 with mod 1 gets its single byte.
      displacement = mod == 1 ? 1 : mod == 2 || rm == 6 ? 2 : 0;
    } else {
      // rm 4 does not name esp here but announces a SIB byte: in 8b 04 24 the 24 is that byte, and
      // the length is 3.
      if (rm == 4) {
        // The SIB byte is read below for its base, so it has to lie within the input.
        if (next >= n) return 0;
        sib_at = next++;
      }
      // Where the number 5 has its special meaning depends on the form: in the low three bits of
      // the SIB byte when there is one, otherwise in rm.
      int32_t base = sib_at >= 0 ? bytes[sib_at] & 7 : rm;
      // Base 5 with mod 0 is not ebp but a 4-byte address without a base: 8b 05 takes 4 more
      // bytes, and so does 8b 04 25 by way of its SIB byte. mod 1 is settled first, so base 5 with
      // mod 1, which is ebp, keeps a single byte; mod 2 has 4 bytes for each base.
      displacement = mod == 1 ? 1 : mod == 2 || base == 5 ? 4 : 0;
    }
  }
  // Set whether or not there is a displacement. With a size of 0 it points at whatever comes next,
  // so a reader has to look at the size first.
  int32_t displacement_at = next;
  // next may now lie past n. Nothing is read through it before a comparison: the branch for the
  // trailing opcode makes its own, and the last check of the function covers the other cases.
  next += displacement;
  if (suffix) {
    // The trailing opcode can itself be missing, as in 0f 0f c1 with nothing behind it.
    if (next >= n) return 0;
    // The same selection as for the other maps, with the trailing byte as the opcode. In 0f 0f 44
    // 24 08 9e the ModR/M byte is at 2, the SIB byte at 3 and the displacement at 4, so the opcode
    // is at 5, and 9e is pfadd.
    f = find_form(Map_0f0f, bytes[next], modrm, prefixes, last_rep);
    // An unknown trailing byte makes the whole unknown: 0f 0f c1 00 gives 0, although its operand
    // bytes are in order.
    if (f == nullptr || !form_takes_modrm_p(f, modrm)) return 0;
    // opcode_at is to show the byte that names the instruction, so at moves from the second 0f to
    // the trailing byte.
    at = next++;
  }
  // The bound-register rows take no 16-bit address, so 67 0f 1a 00 gives 0. With mod 3 there is no
  // address for the 67 to change, and a check of a register such as bndcl bnd0, eax passes even
  // then.
  if (address_16 && (f->keep & Refuse_67) != 0 && has_modrm && mod != 3) return 0;
  // A 66 that chose the row belongs to the opcode and leaves the operand size alone. In 66 0f 3a
  // 0f, palignr on xmm registers, operand_16 is 0; in 66 b8, whose row has no prefix of its own,
  // it is 1.
  int32_t operand_16 = (prefixes & Keep_66) != 0 && f->prefix != 0x66;
  int32_t tail = form_tail_size(f, operand_16, address_16);
  // One comparison covers the displacement and the tail together. For 8b 81 04 00 00 with n 5,
  // next is 2 + 4 = 6 and the tail 0; 6 is more than 5, so the instruction is cut short and the
  // result 0.
  if (next + tail > n) return 0;
  *out = instruction_decoding{f,         out->prefix_count, at,   has_modrm ? modrm_at : -1, sib_at, displacement_at,
                              displacement, next,           tail, next + tail,               operand_16, address_16};
  // The length counts from the first prefix, so adding it to the instruction's start gives the
  // start of the next one.
  return next + tail;
}

// For a caller that wants the length and none of the fields. 0 means the same as in
// decode_instruction, and a loop that walks through code has to treat it apart, because adding it
// would not move on.
int32_t instruction_length(const uint8_t* bytes, int32_t n) {
  instruction_decoding d;
  return decode_instruction(bytes, n, &d);
}

namespace {

// The immediate byte of a VEX or EVEX instruction: every opcode of the
// 0f 3a map has one, and in the 0f map the shifts by an immediate, the
// compares and the word inserts, extracts and shuffles.
bool vector_immediate_p(int32_t map, int32_t opcode) {
  // These are the numbers of the map field in a VEX or EVEX prefix, 1 for 0f, 2 for 0f 38 and 3
  // for 0f 3a, and not the Map_ codes that the table uses.
  if (map == 3) return true;
  // 70 to 73 are the shuffles and the shifts by an immediate, c2 the compares, c4 to c6 the word
  // insert, the word extract and the shufps pair. The legacy rows for these opcodes have an imm8
  // as well. For map 2 and the EVEX maps 5 and 6 the answer is false.
  return map == 1 && ((opcode >= 0x70 && opcode <= 0x73) || opcode == 0xc2 || (opcode >= 0xc4 && opcode <= 0xc6));
}

}  // namespace

// Measures a VEX or EVEX instruction, for which the table has no rows. The length comes from the
// layout of the bytes alone, so a result above 0 does not say that the opcode exists. 0 means that
// the bytes are no such instruction or that there are too few of them.
int32_t vector_instruction_length(const uint8_t* bytes, int32_t n) {
  // The same limit as for the table's instructions, with the same effect on one that is too long.
  if (n > Longest_instruction) n = Longest_instruction;
  int32_t at = 0;
  // A 67 among the prefixes changes how many displacement bytes follow. The loop gathers it with
  // |=, so a different prefix after it does not clear it again.
  bool address_16 = false;
  while (at < n && legacy_prefix_p(bytes[at])) address_16 |= bytes[at++] == 0x67;
  // In 32-bit mode c4, c5 and 62 are also les, lds and bound, which take memory and nothing else.
  // A second byte with both top bits set would be mod 3 to them, an impossible operand, and that
  // is what marks a vector instruction: c5 f8 is one, c5 03 is lds.
  if (at + 1 >= n || (bytes[at + 1] >> 6) != 3) return 0;  // les, lds, bound, or too few bytes
  uint8_t first = bytes[at];
  // payload is the number of bytes between the leading byte and the opcode, 1, 2 or 3; map is the
  // number in the prefix's own map field.
  int32_t map, payload;
  if (first == 0xc5) {
    // The short form has a single payload byte and no map field. Its opcodes are those of the 0f
    // map, hence the fixed 1.
    map = 1, payload = 1;
  } else if (first == 0xc4) {
    // The map is the low five bits of the first of two payload bytes: e3 gives 3 and e2 gives 2.
    // The bits above belong to other fields, so they are masked off.
    map = bytes[at + 1] & 0x1f, payload = 2;
    // Map numbers other than 0f, 0f 38 and 0f 3a are refused: without knowing the map, whether an
    // immediate follows could not be told.
    if (map < 1 || map > 3) return 0;
  } else if (first == 0x62) {
    // EVEX has three payload bytes, with the map in the low three bits of the first: f1 gives 1.
    map = bytes[at + 1] & 0x07, payload = 3;
    // Leaves 1, 2, 3, 5 and 6, two more than the VEX forms have.
    if (map == 0 || map == 4 || map == 7) return 0;
  } else {
    // An ordinary instruction whose second byte happens to have its top bits set, such as 8b c1,
    // comes this far and is told apart by its first byte.
    return 0;
  }
  // Moves over the leading byte and the payload to the opcode. For c5 f8 77 at goes from 0 to 2.
  at += 1 + payload;
  // An opcode has to follow; c5 f8 with nothing behind it is refused here.
  if (at >= n) return 0;
  int32_t opcode = bytes[at++];
  if (first == 0xc5 || first == 0xc4) {
    // The length is complete after the opcode: c5 f8 77 is 3 bytes. The exception is made for the
    // VEX forms, while an EVEX instruction with opcode 77 goes on to the ModR/M byte like the
    // rest.
    if (map == 1 && opcode == 0x77) return at;  // vzeroupper, vzeroall: no ModR/M byte
  }
  // Past this point a ModR/M byte is required, so an input that ends with the opcode is cut short.
  if (at >= n) return 0;
  int32_t modrm = bytes[at++];
  int32_t mod = modrm >> 6, rm = modrm & 7;
  // The address rules are those of decode_instruction, reduced to a count: at moves over the
  // displacement without reading it.
  if (mod != 3) {
    if (address_16) {
      // rm 6 means a bare 2-byte address with mod 0 alone. With mod 1 it has a base and a one-byte
      // displacement, with mod 2 a base and 2 bytes.
      at += mod == 1 ? 1 : mod == 2 || (mod == 0 && rm == 6) ? 2 : 0;
    } else {
      // Starts as rm and is replaced by the base field of the SIB byte if there is one, since the
      // test for 5 below has to look at whichever of them names the base.
      int32_t base = rm;
      if (rm == 4) {
        // The SIB byte is read for its base, so it has to lie within the input, unlike the
        // displacement, which is merely counted.
        if (at >= n) return 0;
        base = bytes[at++] & 7;
      }
      // EVEX scales a one-byte displacement, which changes what the byte means but not its size.
      // 62 f1 7c 48 28 40 01 has mod 1, so one byte follows the ModR/M byte and the length is 7.
      at += mod == 1 ? 1 : mod == 2 || (mod == 0 && base == 5) ? 4 : 0;
    }
  }
  // c5 f9 70 c1 1b has its ModR/M byte at 3 and no displacement, so at is 4 here, and opcode 70
  // adds the immediate for a length of 5.
  if (vector_immediate_p(map, opcode)) at++;
  // at may have passed n through the displacement or the immediate, neither of which was read. c5
  // fd 6f 05 with two more bytes reaches 4 + 4 = 8 against an n of 6, and the result is 0.
  return at <= n ? at : 0;
}

namespace {

// The instructions a lock prefix may stand on, with a memory destination:
// by map and opcode, and a bit for each subop (reg field) that is one.
struct lockable_opcode {
  // The same map codes as in the table's rows, so that a row can be compared with an entry
  // directly.
  uint8_t map;
  uint8_t opcode;
  // Bit k stands for the reg value k. ff accepts all eight and is used where reg names a register
  // operand and not a subop.
  uint8_t subops;
};

// The encodings listed have r/m as their destination: add is here as 00 and 01, but not as 02 and
// 03, which write to a register. The masks pick subops out of groups: 7f drops bit 7, cmp, which
// writes nothing; 0c is bits 2 and 3, not and neg; e0 is bits 5 to 7 and so leaves out bt, subop
// 4; 02 is bit 1, cmpxchg8b.
constexpr lockable_opcode Lockable[] = {
    {Map_one, 0x00, 0xff}, {Map_one, 0x01, 0xff}, {Map_one, 0x08, 0xff}, {Map_one, 0x09, 0xff},  // add, or
    {Map_one, 0x10, 0xff}, {Map_one, 0x11, 0xff}, {Map_one, 0x18, 0xff}, {Map_one, 0x19, 0xff},  // adc, sbb
    {Map_one, 0x20, 0xff}, {Map_one, 0x21, 0xff}, {Map_one, 0x28, 0xff}, {Map_one, 0x29, 0xff},  // and, sub
    {Map_one, 0x30, 0xff}, {Map_one, 0x31, 0xff},                                                // xor
    {Map_one, 0x80, 0x7f}, {Map_one, 0x81, 0x7f}, {Map_one, 0x82, 0x7f}, {Map_one, 0x83, 0x7f},  // all but cmp
    {Map_one, 0x86, 0xff}, {Map_one, 0x87, 0xff},                                                // xchg
    {Map_one, 0xf6, 0x0c}, {Map_one, 0xf7, 0x0c},                                                // not, neg
    {Map_one, 0xfe, 0x03}, {Map_one, 0xff, 0x03},                                                // inc, dec
    {Map_0f, 0xab, 0xff},  {Map_0f, 0xb3, 0xff},  {Map_0f, 0xbb, 0xff},  {Map_0f, 0xba, 0xe0},   // bts btr btc
    {Map_0f, 0xb0, 0xff},  {Map_0f, 0xb1, 0xff},  {Map_0f, 0xc0, 0xff},  {Map_0f, 0xc1, 0xff},   // cmpxchg, xadd
    {Map_0f, 0xc7, 0x02},                                                                        // cmpxchg8b
};

// Tells whether the instruction can be locked at all. That its destination is memory and not a
// register is for the caller to check, through mod.
bool lockable_p(const instruction_form* f, int32_t reg) {
  for (const lockable_opcode& l : Lockable) {
    // A map and opcode stand in the list once, so the first match decides. For f0 83 38 01 the reg
    // field is 7; the entry for 83 has 7f, whose bit 7 is clear, so this cmp is not lockable.
    if (l.map == f->map && l.opcode == f->opcode) return (l.subops >> reg & 1) != 0;
  }
  // An opcode that is not listed, such as mov or nop, cannot be locked.
  return false;
}

}  // namespace

// Gives the reason why an instruction that decodes would still be refused by the processor, or
// null when none of these rules applies. The text begins with a verb, so it can follow the
// instruction's name. bytes has to be the input that d was decoded from, and d->form must not be
// null, so a failed decoding may not be passed in.
const array* processor_refusal(const uint8_t* bytes, const instruction_decoding* d) {
  const instruction_form* f = d->form;
  // Without a ModR/M byte 0 takes its place. That does no harm, because the rules that use mod or
  // reg either test modrm_at first or are tied to rows that have the byte.
  int32_t modrm = d->modrm_at >= 0 ? bytes[d->modrm_at] : 0;
  int32_t mod = modrm >> 6, reg = modrm >> 3 & 7;
  bool lock = false;
  // The decoding has no field for lock, so the prefixes are read again; they are the first
  // prefix_count bytes. With |= a prefix after the f0 does not undo it.
  for (int32_t i = 0; i < d->prefix_count; i++) lock |= bytes[i] == 0xf0;
  // modrm_at is tested ahead of the look-up because an opcode such as 90 has no reg field to ask
  // about. Standing before the test of mod, this rule also decides which text is given: for f0 8b
  // c0 the reason is that mov takes no lock, not that memory is wanted.
  if (lock && (d->modrm_at < 0 || !lockable_p(f, reg)))
    return "takes no lock prefix: lock stands only on add, adc, and, btc, btr, bts, cmpxchg, cmpxchg8b, dec, inc, "
           "neg, not, or, sbb, sub, xor, xadd and xchg, with a memory destination"_a;
  // Reached when the instruction is lockable in itself. f0 01 c0 is an add with mod 3, so its
  // destination is eax and there is no memory access to lock.
  if (lock && mod == 3) return "takes a lock prefix only with a memory destination, not a register"_a;
  // In 8e c8 the reg field is 1, which is cs. The table has a row for it, so the instruction
  // decodes and is given this reason, where a missing row would make the bytes unknown. 8e d8,
  // with reg 3 for ds, passes.
  if (f->map == Map_one && f->opcode == 0x8e && reg == 1)
    return "would load cs, which mov cannot: a far jump, call or return loads cs"_a;
  // The number in reg does not matter, since the rule covers the whole class. The rows concerned
  // are 0f 24 and 0f 26.
  if (f->reg == Class_tr) return "names a test register: those were the 386's and 486's, and later processors have none"_a;
  // Refuses reg 1 and 5 to 7 and leaves 0, 2, 3 and 4. 0f 20 c8 reads cr1 and is refused; 0f 20 e0
  // reads cr4 and passes.
  if (f->reg == Class_cr && (reg == 1 || reg >= 5))
    return "names a control register that does not exist: there are cr0, cr2, cr3 and cr4"_a;
  // In 0f 21 e0 the reg field is 4, so dr4 is refused, while 0f 23 f8 with reg 7 writes dr7 and
  // passes.
  if (f->reg == Class_dr && (reg == 4 || reg == 5))
    return "names dr4 or dr5, which the processor refuses once debug extensions are on (as Linux sets them): "
           "dr6 and dr7 are the ones meant"_a;
  // swapgs has no register class or prefix that sets it apart from its neighbours, so the whole
  // ModR/M byte is compared: f8 is refused and f9, rdtscp, is not.
  if (f->map == Map_0f && f->opcode == 0x01 && modrm == 0xf8) return "exists in 64-bit mode only"_a;
  // The prefix tested is the row's, and with mod 3 it singles out rdfsbase, rdgsbase, wrfsbase and
  // wrgsbase, subops 0 to 3. The unprefixed memory forms with the same subops, fxsave to stmxcsr,
  // are left alone, and so is ptwrite with its subop 4.
  if (f->map == Map_0f && f->opcode == 0xae && f->prefix == 0xf3 && mod == 3 && reg <= 3)
    return "exists in 64-bit mode only"_a;
  // No rule applies. Privileged instructions such as hlt, in and out come here as well, since they
  // do exist in 32-bit mode.
  return nullptr;
}

}  // namespace kova

// --- self-checks ---

namespace kova {

namespace {

// The array has 16 bytes, one more than an instruction may have, so that the over-long case fits.
// Bytes that a row does not list are zero, and n keeps the decoder from taking them for input.
struct length_case {
  uint8_t bytes[16];
  int32_t n;  // bytes available
  // The length, or 0 where the bytes have to be refused or are cut short.
  int32_t expected;
  const array* name;
};

// Near neighbours show where a rule turns. f6 c1 01 is test, subop 0, and has an immediate, while
// f6 d1 is not, subop 2, and has none. c5 03 is lds in 2 bytes; c5 c3 has mod 3, which lds does
// not take, so the table's decoder gives 0.
constexpr length_case Length_cases[] = {
    {{0xbb, 0x06, 0x00, 0x00, 0x00}, 5, 5, "test-length-mov-ebx-imm32"_a},
    {{0x66, 0xb8, 0x01, 0x00}, 4, 4, "test-length-66-makes-imm32-imm16"_a},
    {{0x66, 0x81, 0xc1, 0x01, 0x02}, 5, 5, "test-length-66-group-imm16"_a},
    {{0x83, 0xc1, 0x01}, 3, 3, "test-length-group-imm8"_a},
    {{0x8b, 0x41, 0x04}, 3, 3, "test-length-mod-1-disp8"_a},
    {{0x8b, 0x81, 0x04, 0x00, 0x00, 0x00}, 6, 6, "test-length-mod-2-disp32"_a},
    {{0x8b, 0x05, 0x00, 0x10, 0x00, 0x09}, 6, 6, "test-length-rm-5-disp32"_a},
    {{0x8b, 0x04, 0x24}, 3, 3, "test-length-sib"_a},
    {{0x8b, 0x04, 0x25, 0x00, 0x10, 0x00, 0x09}, 7, 7, "test-length-sib-base-5-disp32"_a},
    {{0x8b, 0x44, 0x8e, 0x80}, 4, 4, "test-length-sib-disp8"_a},
    {{0x67, 0x8b, 0x47, 0x04}, 4, 4, "test-length-67-disp8"_a},
    {{0x67, 0x8b, 0x06, 0x34, 0x12}, 5, 5, "test-length-67-rm-6-disp16"_a},
    {{0x67, 0x8b, 0x84, 0x34, 0x12}, 5, 5, "test-length-67-no-sib"_a},
    {{0xa1, 0x00, 0x10, 0x00, 0x09}, 5, 5, "test-length-offset32"_a},
    {{0x67, 0xa1, 0x00, 0x10}, 4, 4, "test-length-67-offset16"_a},
    {{0x9a, 1, 2, 3, 4, 5, 6}, 7, 7, "test-length-far-pointer"_a},
    {{0x66, 0xea, 1, 2, 3, 4}, 6, 6, "test-length-66-far-pointer"_a},
    {{0xc8, 0x10, 0x00, 0x01}, 4, 4, "test-length-enter"_a},
    {{0xe8, 0, 0, 0, 0}, 5, 5, "test-length-call-rel32"_a},
    {{0x0f, 0x84, 0, 0, 0, 0}, 6, 6, "test-length-jcc-rel32"_a},
    {{0x75, 0xfe}, 2, 2, "test-length-jcc-rel8"_a},
    {{0xf6, 0xc1, 0x01}, 3, 3, "test-length-test-subop-has-imm8"_a},
    {{0xf6, 0xd1}, 2, 2, "test-length-not-subop-has-none"_a},
    {{0x0f, 0x20, 0x05}, 3, 3, "test-length-mov-from-cr-ignores-mod"_a},
    {{0xf3, 0x0f, 0xb8, 0xc1}, 4, 4, "test-length-popcnt"_a},
    {{0x66, 0x0f, 0x3a, 0x0f, 0xc1, 0x08}, 6, 6, "test-length-palignr-xmm"_a},
    {{0xf2, 0x0f, 0x38, 0xf1, 0xc1}, 5, 5, "test-length-crc32"_a},
    {{0x0f, 0x0f, 0x44, 0x24, 0x08, 0x9e}, 6, 6, "test-length-3dnow-suffix-after-operands"_a},
    {{0xf0, 0x2e, 0x36, 0x3e, 0x26, 0x64, 0x65, 0x01, 0x03}, 9, 9, "test-length-prefixes"_a},
    {{0xc5, 0x03}, 2, 2, "test-length-lds-memory"_a},
    {{0xc5, 0xc3}, 2, 0, "test-length-vex-refused"_a},
    {{0x8d, 0xc1}, 2, 0, "test-length-lea-register-refused"_a},
    {{0x0f, 0xb8, 0xc1}, 3, 0, "test-length-0f-b8-without-f3-refused"_a},
    {{0xf3, 0x0f, 0xfc, 0xc1}, 4, 0, "test-length-mmx-with-f3-refused"_a},
    {{0x67, 0x0f, 0x1a, 0x00}, 4, 0, "test-length-bound-register-67-refused"_a},
    {{0x0f, 0x0f, 0xc1, 0x00}, 4, 0, "test-length-3dnow-unknown-suffix"_a},
    {{0x8b, 0x81, 0x04, 0x00, 0x00}, 5, 0, "test-length-truncated-displacement"_a},
    {{0x0f}, 1, 0, "test-length-truncated-escape"_a},
    {{0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x81, 0xc1, 1, 2}, 16, 0,
     "test-length-over-15-bytes"_a},
};

}  // namespace

// Walks the whole table of lengths, so a new rule needs a new row and no new code.
KOVA_CHECK(test_instruction_length) {
  for (const length_case& c : Length_cases) {
    // The row's own name goes into the failure message, which tells apart cases that share this
    // one call. The suffix is empty because there is one value to check per row.
    check_ints_equal_named(instruction_length(c.bytes, c.n), c.expected, c.name, ""_a);
  }
}

namespace {

// A case for processor_refusal. It has no expected length, because the bytes given are to be one
// whole instruction: n is both the input size and the length that decoding has to yield.
struct refusal_case {
  uint8_t bytes[16];
  int32_t n;
  // Whether a reason is expected. The wording is not compared, so a text can be changed without
  // touching the cases.
  bool refused;
  const array* name;
};

// Refused and accepted forms of the same opcode stand close together. 0f ba 28 has reg 5, bts, and
// may be locked; 0f ba 20 has reg 4, bt, and may not. f0 01 c0 and f0 01 03 differ in the
// destination, a register against memory. The rows for hlt, in and out hold that a privileged
// instruction is no refusal.
constexpr refusal_case Refusal_cases[] = {
    {{0xf0, 0x90}, 2, true, "test-refused-lock-nop"_a},
    {{0xf0, 0x01, 0xc0}, 3, true, "test-refused-lock-register-destination"_a},
    {{0xf0, 0x8b, 0x00}, 3, true, "test-refused-lock-mov"_a},
    {{0xf0, 0x83, 0x38, 0x01}, 4, true, "test-refused-lock-cmp"_a},
    {{0xf0, 0x01, 0x03}, 3, false, "test-runs-lock-add-memory"_a},
    {{0xf0, 0x83, 0x28, 0x01}, 4, false, "test-runs-lock-sub-imm8"_a},
    {{0xf0, 0x0f, 0xc7, 0x0e}, 4, false, "test-runs-lock-cmpxchg8b"_a},
    {{0xf0, 0x0f, 0xba, 0x28, 0x01}, 5, false, "test-runs-lock-bts-imm8"_a},
    {{0xf0, 0x0f, 0xba, 0x20, 0x01}, 5, true, "test-refused-lock-bt"_a},
    {{0xf0, 0x87, 0x03}, 3, false, "test-runs-lock-xchg"_a},
    {{0x8e, 0xc8}, 2, true, "test-refused-mov-to-cs"_a},
    {{0x8e, 0xd8}, 2, false, "test-runs-mov-to-ds"_a},
    {{0x0f, 0x01, 0xf8}, 3, true, "test-refused-swapgs"_a},
    {{0x0f, 0x01, 0xf9}, 3, false, "test-runs-rdtscp"_a},
    {{0xf3, 0x0f, 0xae, 0xc0}, 4, true, "test-refused-rdfsbase"_a},
    {{0x0f, 0x24, 0xc0}, 3, true, "test-refused-test-register-read"_a},
    {{0x0f, 0x26, 0xc0}, 3, true, "test-refused-test-register-write"_a},
    {{0x0f, 0x20, 0xc8}, 3, true, "test-refused-cr1"_a},
    {{0x0f, 0x22, 0xf0}, 3, true, "test-refused-cr6"_a},
    {{0x0f, 0x22, 0xe8}, 3, true, "test-refused-cr5"_a},
    {{0x0f, 0x20, 0xf8}, 3, true, "test-refused-cr7"_a},
    {{0x0f, 0x22, 0xc0}, 3, false, "test-runs-mov-to-cr0"_a},
    {{0x0f, 0x20, 0xe0}, 3, false, "test-runs-mov-from-cr4"_a},
    {{0x0f, 0x21, 0xe0}, 3, true, "test-refused-dr4"_a},
    {{0x0f, 0x23, 0xf8}, 3, false, "test-runs-mov-to-dr7"_a},
    {{0xf4}, 1, false, "test-runs-hlt"_a},
    {{0xe4, 0x60}, 2, false, "test-runs-in"_a},
    {{0xee}, 1, false, "test-runs-out"_a},
};

// The lengths of VEX and EVEX instructions, as Length_cases.
constexpr length_case Vector_cases[] = {
    {{0xc5, 0xf8, 0x77}, 3, 3, "test-vector-vzeroupper"_a},
    {{0xc5, 0xfd, 0x6f, 0x05, 0, 0, 0, 0x0a}, 8, 8, "test-vector-vex2-disp32"_a},
    {{0xc5, 0xf9, 0x70, 0xc1, 0x1b}, 5, 5, "test-vector-vex2-imm8"_a},
    {{0xc4, 0xe3, 0x79, 0x0f, 0xc1, 0x08}, 6, 6, "test-vector-vex3-0f3a-imm8"_a},
    {{0xc4, 0xe2, 0x79, 0x00, 0x44, 0x24, 0x04}, 7, 7, "test-vector-vex3-0f38-sib-disp8"_a},
    {{0x62, 0xf1, 0x7c, 0x48, 0x28, 0x40, 0x01}, 7, 7, "test-vector-evex-disp8"_a},
    {{0x3e, 0xc5, 0xf8, 0x77}, 4, 4, "test-vector-prefix"_a},
    {{0xc5, 0x03}, 2, 0, "test-vector-lds-is-none"_a},
    {{0x62, 0x03}, 2, 0, "test-vector-bound-is-none"_a},
    {{0xc5, 0xfd, 0x6f, 0x05, 0, 0}, 6, 0, "test-vector-truncated"_a},
};

}  // namespace

// The processor's refusals, and the privileged instructions that exist.
KOVA_CHECK(test_processor_refusal) {
  for (const refusal_case& c : Refusal_cases) {
    instruction_decoding d;
    // The length has to be exactly n. A case that decoded as something shorter would otherwise be
    // judged as a different instruction from the one it is named for.
    bool decoded = decode_instruction(c.bytes, c.n, &d) == c.n;
    // == binds tighter than &&, so a row passes when it decoded and the presence of a reason
    // equals refused. The && also keeps processor_refusal from being called after a failed
    // decoding, where d.form is null.
    check_ints_equal_named(decoded && (processor_refusal(c.bytes, &d) != nullptr) == c.refused, 1, c.name, ""_a);
  }
  // The vector cases use the same row type as the length cases but the other decoder; the table's
  // decoder would refuse c5 f8 77.
  for (const length_case& c : Vector_cases) {
    check_ints_equal_named(vector_instruction_length(c.bytes, c.n), c.expected, c.name, ""_a);
  }
}

// The instruction has a prefix, a ModR/M byte, a SIB byte and a displacement, so the four
// positions checked all have different values, and two fields exchanged by mistake in the
// decoder's final assignment would show.
KOVA_CHECK(test_decode_instruction_fields) {
  // 66 8b 84 8e 00 01 00 00: mov ax, [esi+ecx*4+0x100]
  constexpr uint8_t bytes[] = {0x66, 0x8b, 0x84, 0x8e, 0x00, 0x01, 0x00, 0x00};
  instruction_decoding d;
  // One prefix, one opcode, one ModR/M byte, one SIB byte and 4 bytes of displacement make 8; a
  // mov between register and memory has no tail.
  check_ints_equal_named(decode_instruction(bytes, 8, &d), 8, "test-decode-fields"_a, "/length"_a);
  check_ints_equal_named(d.prefix_count, 1, "test-decode-fields"_a, "/prefixes"_a);
  // Position 0 is the prefix, so the opcode is at 1. Positions count from the first prefix and not
  // from the opcode.
  check_ints_equal_named(d.opcode_at, 1, "test-decode-fields"_a, "/opcode"_a);
  check_ints_equal_named(d.modrm_at, 2, "test-decode-fields"_a, "/modrm"_a);
  // 84 is mod 2, reg 0, rm 4, and it is the rm of 4 that calls for the SIB byte at 3.
  check_ints_equal_named(d.sib_at, 3, "test-decode-fields"_a, "/sib"_a);
  check_ints_equal_named(d.displacement_at, 4, "test-decode-fields"_a, "/displacement"_a);
  // mod 2 gives 4 bytes even under the 66, which changes the size of operands and not of
  // addresses.
  check_ints_equal_named(d.displacement_size, 4, "test-decode-fields"_a, "/displacement-size"_a);
  // The row for 8b has no prefix of its own, so the 66 counts as an operand size, which makes the
  // register ax and not eax.
  check_ints_equal_named(d.operand_16, 1, "test-decode-fields"_a, "/operand-16"_a);
  // Goes through the form pointer, which a successful decoding has to have set.
  check_ints_equal_named(d.form->opcode, 0x8b, "test-decode-fields"_a, "/row"_a);
}

// Asks the table in its two ways: opcode_forms for the run of rows under an opcode, and find_form
// for the one row that a ModR/M byte and the prefixes leave.
KOVA_CHECK(test_opcode_forms) {
  // "What does bb take?": one row, no ModR/M, an imm32.
  int32_t count;
  const instruction_form* f = opcode_forms(Map_one, 0, 0xbb, &count);
  // bb has neighbours with the same shape on both sides, ba and bc. A run that did not stop at the
  // opcode's end would count more than 1.
  check_ints_equal_named(count, 1, "test-opcode-forms-bb"_a, "/count"_a);
  check_ints_equal_named(f->tail, Tail_imm32, "test-opcode-forms-bb"_a, "/imm32"_a);
  check_ints_equal_named(form_has_modrm_p(f), 0, "test-opcode-forms-bb"_a, "/no-modrm"_a);
  // 81 is a group: subops 0 add .. 7 cmp, each an imm32.
  f = opcode_forms(Map_one, 0, 0x81, &count);
  // f and count are reused, so this also shows that a call replaces the count of the call before
  // it.
  check_ints_equal_named(count, 8, "test-opcode-forms-81"_a, "/count"_a);
  for (int32_t i = 0; i < count; i++) {
    // The rows of this group stand in subop order without a gap, so the index within the run
    // equals the subop.
    check_ints_equal_named(f[i].subop, i, "test-opcode-forms-81"_a, "/subop"_a);
    check_ints_equal_named(f[i].reg, Class_subop, "test-opcode-forms-81"_a, "/group"_a);
  }
  // f[7] is the last row of the run, and its mnemonic begins with "cmp".
  check_ints_equal_named(f[7].mnemonic->data()[0], 'c', "test-opcode-forms-81"_a, "/7-is-cmp"_a);
  // 0f 04 has no row. The comparison with null becomes 1 for true, since the check takes ints.
  check_ints_equal_named(opcode_forms(Map_0f, 0, 0x04, &count) == nullptr, 1, "test-opcode-forms-none"_a, ""_a);
  // lea takes memory only; 0f 01 /1 is sidt in memory, monitor at c8.
  check_ints_equal_named(opcode_forms(Map_one, 0, 0x8d, &count)->mode, Mode_memory, "test-opcode-forms-lea"_a, ""_a);
  // 0b is mod 0, reg 1, rm 3. That is memory, so the sidt row fits, while the rows for monitor and
  // its neighbours want mod 3.
  check_ints_equal_named(find_form(Map_0f, 0x01, 0x0b, 0, 0)->mode, Mode_memory, "test-find-form-sidt"_a, ""_a);
  // c8 is mod 3, reg 1, rm 0. Now the sidt row refuses the byte, and of the register rows with
  // subop 1 the one fixed at rm 0 is monitor.
  check_ints_equal_named(find_form(Map_0f, 0x01, 0xc8, 0, 0)->fixed_rm, 0, "test-find-form-monitor"_a, ""_a);
  // The prefixes are given both as a Keep bit and as the last repeat, as read_instruction_head
  // would give them. The f3 row has to be taken ahead of movups, the unprefixed row of the same
  // opcode.
  check_ints_equal_named(find_form(Map_0f, 0x10, 0xc1, Keep_f3, 0xf3)->prefix, 0xf3, "test-find-form-movss"_a, ""_a);
}

// A head is its prefixes, its map bytes and its opcode; its rows are those
// of the selecting prefix where it has any, else the unprefixed ones.
KOVA_CHECK(test_instruction_head) {
  // The 66 in front of the f3 makes the head choose between two possible selectors; with f3 alone
  // the precedence would go untested.
  constexpr uint8_t popcnt[] = {0x66, 0xf3, 0x0f, 0xb8, 0xc1};
  instruction_head h;
  // Two prefixes, the 0f and the opcode b8. The ModR/M byte c1 is in the input but does not belong
  // to the head.
  check_ints_equal_named(read_instruction_head(popcnt, 5, &h), 4, "test-instruction-head"_a, "/length"_a);
  check_ints_equal_named(h.prefix_count, 2, "test-instruction-head"_a, "/prefixes"_a);
  check_ints_equal_named(h.map == Map_0f && h.opcode == 0xb8, 1, "test-instruction-head"_a, "/opcode"_a);
  // The 66 leaves last_rep alone, so it holds the f3.
  check_ints_equal_named(h.last_rep, 0xf3, "test-instruction-head"_a, "/last-rep"_a);
  int32_t count;
  // 0f b8 has a single row, under f3. Neither a look-up under 66 nor the fallback to unprefixed
  // rows would find one, so a result here proves that f3 was the selector.
  check_ints_equal_named(head_forms(&h, &count)->prefix, 0xf3, "test-instruction-head"_a, "/selected-rows"_a);
  // A prefix and a complete escape to the 0f 38 map, but no opcode behind it. The answer has to be
  // 0, although three bytes could be read.
  constexpr uint8_t escape_alone[] = {0x66, 0x0f, 0x38};
  check_ints_equal_named(read_instruction_head(escape_alone, 3, &h), 0, "test-instruction-head-no-opcode"_a, ""_a);
  // The mnemonic is "lea r32, m", and the name has to end before its first space.
  slice name = form_name(opcode_forms(Map_one, 0, 0x8d, &count));
  check_ints_equal_named(slice_equal(&name, "lea"_a), 1, "test-form-name"_a, ""_a);
  // Number 1 of the class that follows the operand size, asked for at 16 bits.
  check_ints_equal_named(same_string_p(register_name(Class_rv, 1, true), "cx"_a), 1, "test-register-name"_a, "/16"_a);
  // 6 lies within the range 0 to 7 and still names no segment register, so this null comes from
  // the name table and not from the range check.
  check_ints_equal_named(register_name(Class_sreg, 6, false) == nullptr, 1, "test-register-name"_a, "/none"_a);
}

// The decoder reads the ModR/M question off an opcode's first row, and
// opcode_forms takes an opcode's rows as one run: both hold of every row.
KOVA_CHECK(test_instruction_forms_ordered) {
  // Counted over the whole table and compared once at the end, so a block of misplaced rows gives
  // one failure for each rule broken and not one for each row.
  int32_t unordered = 0, mixed = 0;
  // Starts at 1 because a row is compared with the one before it. If each neighbouring pair is in
  // order, the whole table is.
  for (int32_t i = 1; i < Instruction_form_count; i++) {
    const instruction_form* a = &Instruction_forms[i - 1];
    const instruction_form* b = &Instruction_forms[i];
    // Packs the three keys into one number with the map on top, so a single comparison gives the
    // order by map, then opcode, then prefix. For 0f 10 the low 16 bits of the four rows are 1000,
    // 1066, 10f2 and 10f3, which rise as they should.
    uint32_t ka = static_cast<uint32_t>(a->map << 16 | a->opcode << 8 | a->prefix);
    uint32_t kb = static_cast<uint32_t>(b->map << 16 | b->opcode << 8 | b->prefix);
    // Equal keys are in order: the eight rows of group 81 share map, opcode and prefix and differ
    // in the subop.
    if (ka > kb) unordered++;
  }
  for (int32_t i = 0; i < Instruction_form_count; i++) {
    const instruction_form* f = &Instruction_forms[i];
    // opcode_has_modrm answers from an opcode's first row, so this counts the rows that disagree
    // with their first. The decoder depends on there being none: it decides whether to read a
    // ModR/M byte before it knows which row applies, and needs that byte to find the row.
    if (opcode_has_modrm(f->map, f->opcode) != (form_has_modrm_p(f) ? 1 : 0)) mixed++;
  }
  // A failure here means that a row was put in the wrong place, and opcode_forms may then miss
  // rows or count too few of them.
  check_ints_equal_named(unordered, 0, "test-instruction-forms-ordered"_a, ""_a);
  // A failure here means that one opcode has rows both with and without a ModR/M byte, which the
  // decoder's single question per opcode cannot express.
  check_ints_equal_named(mixed, 0, "test-instruction-forms-agree-on-modrm"_a, ""_a);
}

}  // namespace kova
