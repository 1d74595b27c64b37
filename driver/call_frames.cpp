// The call frame information of a build, one frame description a function.
// What holds before each instruction is followed along every path from every
// function's label, into other functions too (a call's return address is the
// callee's to pop); where paths meet, only what they agree on is kept, so the
// pass ends and no row says more than every path allows. Each instruction is
// decoded once, into a record of what it does to the frame, and the few
// forms that make up most code are asked of the instruction table once each.
#include "driver/call_frames.h"

#include "core/allocation.h"
#include "core/instructions.h"
#include "core/number_text.h"
#include "driver/dwarf_numbers.h"

namespace kova {

namespace {

constexpr int32_t Address_bytes = 4;

// How a debugger finds one instruction's caller: the canonical frame
// address (the esp before the call) as a register plus an offset, and where
// the return address and the saved registers are.
constexpr int32_t Frame_register_count = 4;  // ebx, ebp, esi, edi: what a caller may keep in them

enum class kept : int8_t {
  same,       // the register still holds the caller's value
  slot,       // the caller's value is at cfa - slot
  undefined,  // the caller's value is gone
};

struct frame_row {
  bool known;         // false: the frame cannot be followed here (the return address is unknown)
  bool return_known;  // false in Entry: no return address at all
  uint8_t cfa_register;  // DWARF numbers: 4 esp, 5 ebp
  int32_t cfa_offset;
  kept rule[Frame_register_count];
  int32_t slot[Frame_register_count];
};

// i386's DWARF register numbers are the ModR/M ones (eax 0 .. edi 7), and eip 8.
constexpr uint8_t Esp = 4;
constexpr uint8_t Ebp = 5;
constexpr uint8_t Dwarf_eip = 8;
constexpr uint8_t Frame_registers[Frame_register_count] = {3, 5, 6, 7};  // ebx, ebp, esi, edi

constexpr uint8_t Dw_cfa_advance_loc = 0x40;  // the delta in the low six bits
constexpr uint8_t Dw_cfa_offset = 0x80;       // the register in the low six bits
constexpr uint8_t Dw_cfa_advance_loc1 = 0x02;
constexpr uint8_t Dw_cfa_advance_loc2 = 0x03;
constexpr uint8_t Dw_cfa_advance_loc4 = 0x04;
constexpr uint8_t Dw_cfa_undefined = 0x07;
constexpr uint8_t Dw_cfa_same_value = 0x08;
constexpr uint8_t Dw_cfa_def_cfa = 0x0c;
constexpr uint8_t Dw_cfa_def_cfa_register = 0x0d;
constexpr uint8_t Dw_cfa_def_cfa_offset = 0x0e;
constexpr uint8_t Dw_cfa_nop = 0x00;

// The rules every function's first instruction starts from: the return
// address just pushed by the call, the registers a caller keeps untouched.
constexpr uint8_t Common_information_entry[] = {
    0xff, 0xff, 0xff, 0xff,             // CIE_id: this is the common entry
    4,                                  // version
    0,                                  // augmentation: ""
    4,                                  // address_size
    0,                                  // segment_selector_size
    1,                                  // code_alignment_factor
    0x7c,                               // data_alignment_factor: -4
    Dwarf_eip,                          // return_address_register
    Dw_cfa_def_cfa, Esp, 4,             // cfa = esp + 4
    Dw_cfa_offset | Dwarf_eip, 1,       // eip at cfa - 4
    Dw_cfa_same_value, 3, Dw_cfa_same_value, 5,  // ebx, ebp,
    Dw_cfa_same_value, 6, Dw_cfa_same_value, 7,  //   esi, edi: the caller's
};
static_assert((4 + sizeof Common_information_entry) % 4 == 0, "entries keep the address size's alignment");
constexpr frame_row Common_row{true, true, Esp, 4, {kept::same, kept::same, kept::same, kept::same}, {0, 0, 0, 0}};

// What holds before an instruction runs, on every path that reaches it.
struct frame_state {
  bool reached;
  bool esp_known;      // cfa = esp + depth
  bool frame_pointer;  // cfa = ebp + frame_depth
  int32_t depth;
  int32_t frame_depth;
  kept rule[Frame_register_count];
  int32_t slot[Frame_register_count];
  bool eax_known;      // eax holds eax_value: a system call's number, to see which never returns
  uint32_t eax_value;
};

constexpr frame_state Function_entry{
    true, true, false, 4, 0, {kept::same, kept::same, kept::same, kept::same}, {0, 0, 0, 0}, false, 0};
constexpr uint32_t Sys_exit = 1;
constexpr uint32_t Sys_exit_group = 252;

// The callees' returns: the bytes a ret imm16 pops beyond the return
// address, which a call takes off the caller's depth.
struct callee_table {
  uint32_t* address;  // ascending
  int32_t* pops;      // -1: the function's returns pop different counts
  int32_t count;
};

// A function of the code segment, and its instructions among the code's.
struct function_code {
  uint32_t address;
  uint32_t size;
  bool entry;
  int32_t first;  // its instructions are [first, end)
  int32_t end;
  int32_t pops;   // what its returns pop beyond the return address: ret N's N, -1 where they differ
};

// What an instruction does to the stack and the frame, beyond the
// registers it writes: the cases that step follows.
enum class frame_action : uint8_t {
  none,
  push,          // the stack size bytes deeper, reg pushed (No_register: no register of ours)
  pop,           // reg loaded from the top of the stack
  drop,          // the stack size bytes shallower, into memory or a segment register
  push_all,      // pusha
  pop_all,       // popa
  enter,         // ebp pushed and made the frame pointer, then value bytes more
  leave,
  adjust_esp,    // esp plus value: an add or sub of an immediate
  load_esp,      // lea esp, [base + value]
  esp_from_ebp,  // mov esp, ebp
  ebp_from_esp,  // mov ebp, esp
  load_saved,    // mov reg, [base + value]: the caller's value back where it was saved there
  call,          // value: what the callee pops beyond the return address, -1 if not known
};

constexpr uint8_t No_register = 8;  // a base that is not one register with a displacement

// The flags of an instruction_record.
constexpr uint8_t Falls_through = 1;  // control may go on to the next instruction
constexpr uint8_t System_call = 2;    // int 0x80: the exit calls end the path
constexpr uint8_t Sets_eax = 4;       // mov eax, value
constexpr uint8_t Call_target = 8;    // a call whose value is its target's address until the callees are known
constexpr uint8_t Jumps = 16;         // a jump to a target, in the segment or not
constexpr uint8_t Keeps_frame = 32;   // no action, and of the registers a frame keeps it writes none
constexpr uint8_t Returns = 64;       // ret: value is what it pops beyond the return address, -1 if not known

// One instruction of the code, in address order, and what it does: worked
// out once, as it is decoded, so that each path through it costs no decoding.
struct instruction_record {
  int32_t offset;  // from the segment's start
  int32_t block;   // where it begins a block (a function's first instruction, a jump's target): its
                   // place among the blocks; else -1
  int32_t target;  // the instruction a jump may go to, -1 if none (its offset while decoding)
  int32_t value;   // the action's number, the value that mov eax puts there, or what a ret pops
  uint8_t length;  // 0: bytes that begin no instruction, to their function's end
  frame_action action;
  uint8_t reg;     // push, pop, load_saved: the register; load_esp, load_saved: the base in base
  uint8_t base;
  uint8_t size;    // the operand size: 2 under a 66 prefix, else 4
  uint8_t writes;  // the dword registers (bit n for register n) it may write
  uint8_t handled;  // those of them whose writes the action accounts for
  uint8_t flags;
};

// The rows of the instruction table that unprefixed one-byte and 0f
// opcodes take, each asked of the table once, and what an instruction of
// the row does where that follows from its opcode and ModR/M byte alone:
// almost every instruction of a program is one of a few such forms.
constexpr int32_t Memo_opcodes = 512;  // [map * 256 + opcode], maps Map_one and Map_0f

struct memo_form {
  bool asked;
  const instruction_form* form;  // null: no row
  uint8_t length;        // to the tail's end, without a SIB byte and what its base adds to the displacement
  uint8_t displacement;  // the displacement's size, as above
  uint8_t tail;          // the tail's size
  bool sib;              // a SIB byte follows the ModR/M byte
  bool effect_known;
  instruction_record effect;  // but for its offset, block, length, target and value (but a ret's)
};

// What the memo knows of an opcode, in form_memo::kind.
constexpr uint8_t Opcode_not_asked = 0;
constexpr uint8_t Opcode_without_row = 1;
constexpr uint8_t Opcode_without_modrm = 2;
constexpr uint8_t Opcode_with_modrm = 3;
constexpr uint8_t Opcode_prefix = 4;  // a first byte that is a legacy prefix

struct form_memo {
  uint8_t kind[Memo_opcodes];
  memo_form plain[Memo_opcodes];     // the row of an opcode without a ModR/M byte
  memo_form* by_modrm[Memo_opcodes];  // [modrm]: the rows of one with it, as asked
};

// Asks the table for the row of key's opcode with this ModR/M byte (-1:
// none), and where the row's fields lie; at is where the opcode byte is.
void learn_form(memo_form* e, int32_t key, int32_t modrm, int32_t at) {
  e->asked = true;
  e->form = find_form(key < 256 ? Map_one : Map_0f, static_cast<uint8_t>(key), modrm, 0, 0);
  if (e->form == nullptr) return;
  int32_t length = at + 1, displacement = 0;
  if (modrm >= 0) {
    const int32_t mod = modrm >> 6, rm = modrm & 7;
    length++;
    if (mod != 3 && e->form->mode != Mode_register_any) {
      e->sib = rm == 4;
      displacement = mod == 1 ? 1 : mod == 2 || (rm == 5 && !e->sib) ? 4 : 0;
    }
  }
  e->displacement = static_cast<uint8_t>(displacement);
  e->tail = static_cast<uint8_t>(form_tail_size(e->form, 0, 0));
  e->length = static_cast<uint8_t>(length + displacement + e->tail);
}

// Asks the decoder whether a first byte key is a legacy prefix, and the
// table whether key's opcode takes a ModR/M byte, and for its row if not.
void learn_opcode(form_memo* m, int32_t key, int32_t at) {
  if (key < 256) {
    const uint8_t head[2] = {static_cast<uint8_t>(key), 0x90};  // key, then an opcode
    instruction_head h;
    read_instruction_head(head, 2, &h);
    if (h.prefix_count > 0) {
      m->kind[key] = Opcode_prefix;
      return;
    }
  }
  const int32_t has = opcode_has_modrm(key < 256 ? Map_one : Map_0f, static_cast<uint8_t>(key));
  m->kind[key] = has < 0 ? Opcode_without_row : has == 0 ? Opcode_without_modrm : Opcode_with_modrm;
  if (has == 0) learn_form(&m->plain[key], key, -1, at);
  if (has > 0) m->by_modrm[key] = static_cast<memo_form*>(allocate_block(&Heap, 256 * sizeof(memo_form)));
}

// The memo's row for an instruction with no prefix whose opcode is of the
// one-byte or 0f map, with its length in *length; null for the rest, and
// for bytes that begin no instruction or end before it does.
[[gnu::always_inline]] inline memo_form* memo_entry(form_memo* m, const uint8_t* b, int32_t n, int32_t* length) {
  if (n > 15) n = 15;  // the processor refuses a longer instruction
  if (n <= 0) return nullptr;
  int32_t at = 0;
  int32_t key = b[0];
  if (m->kind[key] == Opcode_not_asked) learn_opcode(m, key, 0);
  if (m->kind[key] == Opcode_prefix) return nullptr;
  if (key == 0x0f) {
    if (n < 2 || b[1] == 0x38 || b[1] == 0x3a || b[1] == 0x0f) return nullptr;
    at = 1;
    key = 256 + b[1];
    if (m->kind[key] == Opcode_not_asked) learn_opcode(m, key, at);
  }
  memo_form* e;
  int32_t modrm = 0;
  if (m->kind[key] == Opcode_with_modrm) {
    if (at + 1 >= n) return nullptr;
    modrm = b[at + 1];
    e = &m->by_modrm[key][modrm];
    if (!e->asked) learn_form(e, key, modrm, at);
  } else {
    e = &m->plain[key];
  }
  if (e->form == nullptr) return nullptr;
  int32_t l = e->length;
  if (e->sib) {
    const int32_t sib_at = at + 2;
    if (sib_at >= n) return nullptr;
    l += modrm >> 6 == 0 && (b[sib_at] & 7) == 5 ? 5 : 1;  // mod 0 and base 5: a displacement instead
  }
  if (l > n) return nullptr;
  *length = l;
  return e;
}

// decode_instruction's answer, from the memo where it has the row (in
// *entry), else decode_instruction's own (*entry null).
int32_t decode_code(form_memo* m, const uint8_t* b, int32_t n, instruction_decoding* out, memo_form** entry) {
  int32_t length;
  memo_form* e = memo_entry(m, b, n, &length);
  *entry = e;
  if (e == nullptr) return decode_instruction(b, n, out);
  const int32_t at = b[0] == 0x0f ? 1 : 0;
  const bool modrm = form_has_modrm_p(e->form);
  const int32_t sib_at = e->sib ? at + 2 : -1;
  const int32_t displacement_at = at + (modrm ? 2 : 1) + (e->sib ? 1 : 0);
  const int32_t displacement = e->sib && b[at + 1] >> 6 == 0 && (b[sib_at] & 7) == 5 ? 4 : e->displacement;
  *out = instruction_decoding{e->form,       0,       at,      modrm ? at + 1 : -1, sib_at, displacement_at,
                              displacement, length - e->tail, e->tail, length, 0, 0};
  return length;
}

// The code segment's instructions, decoded function by function, and what
// holds before the first instruction of each block: within a block it
// follows from the instructions themselves.
struct code_scratch {
  const uint8_t* bytes;  // the segment's, from base
  uint32_t base;
  uint32_t size;
  instruction_record* instructions;  // room for one a byte: only the pages used are touched
  int32_t count;
  uint32_t* start_bits;     // [offset / 32]: bit offset % 32 set where an instruction starts
  int32_t* starts_before;   // [offset / 32]: the instructions that start before the word's first offset
  form_memo* forms;
  frame_state* states;   // [block]
  int32_t* block_start;  // [block]: its first instruction
  int32_t* worklist;     // the blocks to look at again, each once at most
  uint8_t* pending;      // [block]: whether it is in the worklist
  int32_t blocks;
};

// The signed value of the size bytes at b + at: an immediate, a displacement or a target's distance.
int32_t tail_value(const uint8_t* b, int32_t at, int32_t size) {
  if (size == 1) return static_cast<int8_t>(b[at]);
  if (size == 2) return static_cast<int16_t>(b[at] | b[at + 1] << 8);
  return static_cast<int32_t>(load_word(b + at));
}

// Whether a ModR/M field of this class names one of eax .. edi (or a part of one).
bool general_register_class_p(uint8_t c) {
  return c == Class_r8 || c == Class_r16 || c == Class_r32 || c == Class_rv;
}

// The dword register a register operand is part of: al..bl and ah..bh are eax..ebx's.
int32_t dword_register(uint8_t register_class, int32_t number) {
  return register_class == Class_r8 ? number & 3 : number;
}

// Whether an instruction with a ModR/M byte only reads the register its
// reg field names, or (mod 3) the one its r/m names. Forms not listed are
// taken to write it: a register is thought changed sooner than kept.
bool reg_field_read_only_p(uint8_t map, uint8_t op) {
  if (map == Map_one) return (op < 0x40 && ((op & 7) <= 1 || op == 0x3a || op == 0x3b)) || op == 0x84 || op == 0x85 ||
                             op == 0x88 || op == 0x89 || op == 0x62;
  if (map == Map_0f) return op == 0xa3 || op == 0xab || op == 0xb3 || op == 0xbb || op == 0xa4 || op == 0xa5 ||
                            op == 0xac || op == 0xad || op == 0xb0 || op == 0xb1;
  return false;
}

bool rm_read_only_p(uint8_t map, uint8_t op, int32_t reg) {
  if (map == Map_one) {
    if (op < 0x40) return (op & 7) == 2 || (op & 7) == 3 || op == 0x38 || op == 0x39;
    if (op >= 0x80 && op <= 0x83) return reg == 7;
    if (op == 0xf6 || op == 0xf7) return reg != 2 && reg != 3;
    if (op == 0xff) return reg >= 2 && reg <= 6;
    return op == 0x84 || op == 0x85 || op == 0x8a || op == 0x8b || op == 0x69 || op == 0x6b || op == 0x8e;
  }
  if (map == Map_0f) {
    return (op >= 0x40 && op <= 0x4f) || op == 0xaf || op == 0xb6 || op == 0xb7 || op == 0xbe || op == 0xbf ||
           op == 0xbc || op == 0xbd || op == 0xb8 || op == 0xa3 || (op == 0xba && reg == 4) || op == 0x02 ||
           op == 0x03;
  }
  return false;
}

// The dword registers (bit n for register n) an instruction may write,
// besides esp's moves by push, pop, call and return.
uint32_t written_registers(const uint8_t* b, const instruction_decoding& d) {
  const instruction_form* f = d.form;
  uint8_t map = f->map, op = f->opcode;
  uint32_t mask = 0;
  if (d.modrm_at >= 0) {
    int32_t modrm = b[d.modrm_at], mod = modrm >> 6, reg = (modrm >> 3) & 7, rm = modrm & 7;
    if (general_register_class_p(f->reg) && !reg_field_read_only_p(map, op)) mask |= 1u << dword_register(f->reg, reg);
    bool rm_register = mod == 3 || f->mode == Mode_register_any;
    if (rm_register && general_register_class_p(f->rm) && !rm_read_only_p(map, op, reg)) {
      mask |= 1u << dword_register(f->rm, rm);
    }
  } else if (map == Map_one) {
    if ((op >= 0x40 && op <= 0x4f) || (op >= 0x58 && op <= 0x5f) || (op >= 0x91 && op <= 0x97) || op >= 0xb8) {
      if (op < 0xc0) mask |= 1u << (op & 7);
    }
    if (op >= 0xb0 && op <= 0xb7) mask |= 1u << (op & 3);
  } else if (map == Map_0f && op >= 0xc8 && op <= 0xcf) {
    mask |= 1u << (op & 7);  // bswap
  }
  if (map == Map_one) {
    if (op == 0x61) mask = 0xff;                                         // popa
    if (op == 0xc8 || op == 0xc9) mask |= 1u << Ebp;                     // enter, leave
    if ((op >= 0xa4 && op <= 0xa7) || (op >= 0xaa && op <= 0xaf) || (op >= 0x6c && op <= 0x6f)) {
      mask |= 1u << 6 | 1u << 7;                                         // string instructions: esi, edi
    }
  }
  if (map == Map_0f && op == 0xa2) mask |= 1u << 3;                      // cpuid: ebx
  // What writes eax without naming it: a system call's result, string and
  // port reads, the decimal adjustments, mul and div, cpuid, the counters,
  // cmpxchg, fnstsw ax.
  if (map == Map_one &&
      (op == 0xcd || op == 0xce || op == 0x98 || op == 0x9f || op == 0xac || op == 0xad || op == 0xd7 ||
       op == 0xe4 || op == 0xe5 || op == 0xec || op == 0xed || op == 0x27 || op == 0x2f || op == 0x37 ||
       op == 0x3f || op == 0xd4 || op == 0xd5 || op == 0xdf || ((op == 0xf6 || op == 0xf7) && d.modrm_at >= 0))) {
    mask |= 1u;
  }
  if (map == Map_0f && (op == 0xa2 || op == 0x31 || op == 0x32 || op == 0x33 || op == 0xb0 || op == 0xb1 ||
                        op == 0xc7 || op == 0x01 || op == 0x05 || op == 0x34)) {
    mask |= 1u;
  }
  return mask;
}

// [register]: its place among Frame_registers, -1 for eax, ecx, edx and esp.
constexpr int8_t Rule_of[8] = {-1, -1, -1, 0, -1, 1, 2, 3};

int32_t rule_of(int32_t reg) { return Rule_of[reg & 7]; }

// reg now holds something else: where it held the caller's value, that is gone.
void overwrite(frame_state* s, int32_t reg) {
  if (reg == 0) s->eax_known = false;
  if (reg == Ebp) s->frame_pointer = false;
  if (reg == Esp) s->esp_known = false;
  int32_t i = rule_of(reg);
  if (i >= 0 && s->rule[i] == kept::same) s->rule[i] = kept::undefined;
}

// A push of reg has just made the stack size bytes deeper.
void note_push(frame_state* s, int32_t reg, int32_t size) {
  if (reg >= No_register) return;
  int32_t i = rule_of(reg);
  if (i < 0 || size != 4 || !s->esp_known || s->rule[i] != kept::same) return;
  s->rule[i] = kept::slot;
  s->slot[i] = s->depth;
}

// reg is loaded from the top of the stack, which is then size bytes shallower.
void pop_into(frame_state* s, int32_t reg, int32_t size) {
  int32_t i = rule_of(reg);
  if (i >= 0 && size == 4 && s->esp_known && s->rule[i] == kept::slot && s->slot[i] == s->depth) {
    s->rule[i] = kept::same;
  } else {
    overwrite(s, reg);
  }
  if (reg == Ebp) s->frame_pointer = false;
  s->depth -= size;
  if (reg == Esp) s->esp_known = false;
}

// The register a memory operand is based on with a displacement and no
// index, or No_register; the displacement in *displacement.
uint8_t memory_base(const uint8_t* b, const instruction_decoding& d, int32_t* displacement) {
  if (d.modrm_at < 0 || d.address_16) return No_register;
  int32_t modrm = b[d.modrm_at], mod = modrm >> 6, base = modrm & 7;
  if (mod == 3) return No_register;
  if (d.sib_at >= 0) {
    int32_t sib = b[d.sib_at];
    if (((sib >> 3) & 7) != 4) return No_register;  // an index
    base = sib & 7;
  }
  if (mod == 0 && base == 5) return No_register;  // an absolute address
  *displacement = d.displacement_size > 0 ? tail_value(b, d.displacement_at, d.displacement_size) : 0;
  return static_cast<uint8_t>(base);
}

// What a call to target pops beyond its return address: 0 where no function starts there.
int32_t callee_pops(const callee_table* t, uint32_t target) {
  int32_t low = 0, high = t->count;
  while (low < high) {
    int32_t middle = (low + high) / 2;
    if (t->address[middle] < target) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low < t->count && t->address[low] == target ? t->pops[low] : 0;
}

// Where control goes after an instruction: on to the next, to a target, both or neither.
struct successors {
  bool falls_through;
  bool jumps;
  uint32_t target;
};

// Where control may go after the instruction at address, whatever the
// stack holds (but for the exit system calls, which step knows).
successors flow_of(const uint8_t* b, const instruction_decoding& d, uint32_t address) {
  uint8_t map = d.form->map, op = d.form->opcode;
  int32_t reg = d.modrm_at >= 0 ? (b[d.modrm_at] >> 3) & 7 : -1;
  successors go{true, false, 0};
  auto jump = [&](bool conditional) {
    go.falls_through = conditional;
    if (d.operand_16) return;  // a 16-bit target: nowhere in a function here
    go.jumps = true;
    uint32_t distance = static_cast<uint32_t>(tail_value(b, d.tail_at, d.tail_size));
    go.target = address + static_cast<uint32_t>(d.length) + distance;
  };
  if (map == Map_one) {
    if (op == 0xc3 || op == 0xc2 || op == 0xca || op == 0xcb || op == 0xcf || op == 0xea || op == 0xf4 ||
        (op == 0xff && (reg == 4 || reg == 5))) {
      go.falls_through = false;
    } else if (op == 0xe9 || op == 0xeb) {
      jump(false);
    } else if ((op >= 0x70 && op <= 0x7f) || (op >= 0xe0 && op <= 0xe3)) {
      jump(true);
    }
  } else if (map == Map_0f) {
    if (op >= 0x80 && op <= 0x8f) {
      jump(true);
    } else if (op == 0x0b || op == 0xb9 || op == 0xff) {
      go.falls_through = false;
    }
  }
  return go;
}

// What the instruction at address, decoded as d, does: r's action and its
// numbers, the registers it writes, where it may go. A jump's target is
// left as its offset in the segment (-1: outside it), a call's as its
// address.
void note_effect(instruction_record* r, const uint8_t* b, const instruction_decoding& d, uint32_t address,
                 const code_scratch* w) {
  const instruction_form* f = d.form;
  uint8_t map = f->map, op = f->opcode;
  int32_t size = d.operand_16 ? 2 : 4;
  int32_t modrm = d.modrm_at >= 0 ? b[d.modrm_at] : -1;
  int32_t mod = modrm >> 6, reg = (modrm >> 3) & 7, rm = modrm & 7;
  uint32_t next = address + static_cast<uint32_t>(d.length);
  successors go = flow_of(b, d, address);
  r->target = go.jumps && go.target - w->base < w->size ? static_cast<int32_t>(go.target - w->base) : -1;
  r->value = 0;
  r->action = frame_action::none;
  r->reg = No_register;
  r->base = No_register;
  r->size = static_cast<uint8_t>(size);
  r->writes = static_cast<uint8_t>(written_registers(b, d));
  r->handled = 0;
  r->flags = static_cast<uint8_t>((go.falls_through ? Falls_through : 0) | (go.jumps ? Jumps : 0));
  if (map == Map_one && op == 0xcd && b[d.tail_at] == 0x80) r->flags |= System_call;
  auto act = [&](frame_action a, int32_t reg_of_it, uint32_t handled) {
    r->action = a;
    r->reg = static_cast<uint8_t>(reg_of_it);
    r->handled = static_cast<uint8_t>(handled);
  };
  if (map == Map_one) {
    if (op >= 0x50 && op <= 0x57) {
      act(frame_action::push, op & 7, 0);
    } else if (op == 0x68 || op == 0x6a || op == 0x06 || op == 0x0e || op == 0x16 || op == 0x1e || op == 0x9c ||
               (op == 0xff && reg == 6)) {
      act(frame_action::push, No_register, 0);
    } else if (op >= 0x58 && op <= 0x5f) {
      act(frame_action::pop, op & 7, 1u << (op & 7));
    } else if (op == 0x8f) {
      if (mod == 3) {
        act(frame_action::pop, rm, 1u << rm);
      } else {
        act(frame_action::drop, No_register, 0);
      }
    } else if (op == 0x07 || op == 0x17 || op == 0x1f || op == 0x9d) {
      act(frame_action::drop, No_register, 0);
    } else if (op == 0x60) {
      act(frame_action::push_all, No_register, 0);
    } else if (op == 0x61) {
      act(frame_action::pop_all, No_register, 0xff);
    } else if (op == 0xc8) {
      int32_t frame_size = b[d.tail_at] | b[d.tail_at + 1] << 8, level = b[d.tail_at + 2] & 31;
      act(frame_action::enter, Ebp, 1u << Ebp);
      r->value = size * level + frame_size;
    } else if (op == 0xc9) {
      act(frame_action::leave, Ebp, 1u << Ebp);
    } else if ((op == 0x81 || op == 0x83) && mod == 3 && rm == Esp && !d.operand_16 && (reg == 0 || reg == 5)) {
      uint32_t amount = static_cast<uint32_t>(tail_value(b, d.tail_at, d.tail_size));
      act(frame_action::adjust_esp, No_register, 1u << Esp);
      r->value = static_cast<int32_t>(reg == 5 ? amount : 0u - amount);
    } else if (op == 0x8d && reg == Esp && !d.operand_16) {
      act(frame_action::load_esp, No_register, 1u << Esp);
      r->base = memory_base(b, d, &r->value);
    } else if ((op == 0x89 || op == 0x8b) && mod == 3 && !d.operand_16 &&
               ((op == 0x89 && rm == Esp && reg == Ebp) || (op == 0x8b && reg == Esp && rm == Ebp))) {
      act(frame_action::esp_from_ebp, No_register, 1u << Esp);
    } else if ((op == 0x89 || op == 0x8b) && mod == 3 && !d.operand_16 &&
               ((op == 0x89 && rm == Ebp && reg == Esp) || (op == 0x8b && reg == Ebp && rm == Esp))) {
      act(frame_action::ebp_from_esp, No_register, 1u << Ebp);
    } else if (op == 0x8b && mod != 3 && !d.operand_16 && rule_of(reg) >= 0) {
      act(frame_action::load_saved, reg, 0);
      r->base = memory_base(b, d, &r->value);
    } else if (op == 0xe8) {
      act(frame_action::call, No_register, 0);
      if (d.operand_16) {
        r->value = -1;
      } else {
        r->value = static_cast<int32_t>(next + static_cast<uint32_t>(tail_value(b, d.tail_at, d.tail_size)));
        r->flags |= Call_target;
      }
    }
  } else if (map == Map_0f) {
    if (op == 0xa0 || op == 0xa8) {
      act(frame_action::push, No_register, 0);
    } else if (op == 0xa1 || op == 0xa9) {
      act(frame_action::drop, No_register, 0);
    }
  }
  if (map == Map_one && op == 0xb8 && !d.operand_16) {
    r->flags |= Sets_eax;
    r->value = tail_value(b, d.tail_at, d.tail_size);
  }
  if (map == Map_one && (op == 0xc3 || op == 0xc2)) {
    r->flags |= Returns;
    r->value = d.operand_16 ? -1 : op == 0xc3 ? 0 : (b[d.tail_at] | b[d.tail_at + 1] << 8);
  }
  constexpr uint32_t Frame_writes = 1u << 3 | 1u << Esp | 1u << Ebp | 1u << 6 | 1u << 7;
  if (r->action == frame_action::none && (r->writes & Frame_writes) == 0) r->flags |= Keeps_frame;
}

// Whether what an instruction of r's row does follows from its opcode and
// ModR/M byte, but for a jump's target, a call's and the value mov eax puts
// there, which come from its last bytes: not so for the actions with
// numbers of their own, nor for int, whose byte says whether it is a system
// call, nor for ret imm16.
bool effect_of_the_row_p(const instruction_record& r, const instruction_form* f) {
  switch (r.action) {
    case frame_action::enter:
    case frame_action::adjust_esp:
    case frame_action::load_esp:
    case frame_action::load_saved:
      return false;
    default:
      return !(f->map == Map_one && (f->opcode == 0xcd || f->opcode == 0xc2));
  }
}

// decode_and_note for an instruction whose row's effect the memo does not
// know: decoded and worked out afresh, and the effect kept where the row
// alone gives it.
int32_t decode_and_note_afresh(code_scratch* w, const uint8_t* b, int32_t n, uint32_t address, instruction_record* r) {
  instruction_decoding d;
  memo_form* e;
  const int32_t length = decode_code(w->forms, b, n, &d, &e);
  r->length = static_cast<uint8_t>(length);
  r->target = -1;
  if (length <= 0) {
    r->flags = 0;
    return 0;
  }
  note_effect(r, b, d, address, w);
  if (e != nullptr && effect_of_the_row_p(*r, d.form)) {
    e->effect = *r;
    e->effect_known = true;
  }
  return length;
}

// Decodes the instruction at offset, b[0..n), into what it does, in r but
// for its block: its length, 0 where the bytes begin none. Inline: it is
// the pass's inner step, and most instructions take its first path.
[[gnu::always_inline]] inline int32_t decode_and_note(code_scratch* w, const uint8_t* b, int32_t n, int32_t offset,
                                                      instruction_record* r) {
  const uint32_t address = w->base + static_cast<uint32_t>(offset);
  int32_t length = 0;
  memo_form* e = memo_entry(w->forms, b, n, &length);
  if (e == nullptr || !e->effect_known) {
    r->offset = offset;
    return decode_and_note_afresh(w, b, n, address, r);
  }
  // Made in a local and stored whole: every byte stored through r could be
  // any other field, or the scratch itself, to the compiler.
  instruction_record x = e->effect;
  x.offset = offset;
  x.block = r->block;
  x.length = static_cast<uint8_t>(length);
  if ((x.flags & Returns) == 0) x.value = 0;
  x.target = -1;
  if ((x.flags & (Jumps | Call_target | Sets_eax)) != 0) {
    const int32_t tail = tail_value(b, length - e->tail, e->tail);
    const uint32_t target = address + static_cast<uint32_t>(length) + static_cast<uint32_t>(tail);
    if ((x.flags & Jumps) != 0 && target - w->base < w->size) x.target = static_cast<int32_t>(target - w->base);
    if ((x.flags & Call_target) != 0) x.value = static_cast<int32_t>(target);
    if ((x.flags & Sets_eax) != 0) x.value = tail;
  }
  *r = x;
  return length;
}

// Whether instruction r, run where s holds, is an exit system call.
bool exits_p(const frame_state* s, const instruction_record& r) {
  return (r.flags & System_call) != 0 && s->eax_known && (s->eax_value == Sys_exit || s->eax_value == Sys_exit_group);
}

// step for an instruction that may change the frame.
bool step_frame(frame_state* s, const instruction_record& r) {
  const int32_t size = r.size;
  uint32_t handled = r.handled;
  const bool exits = exits_p(s, r);
  switch (r.action) {
    case frame_action::none:
      break;
    case frame_action::push:
      s->depth += size;
      note_push(s, r.reg, size);
      break;
    case frame_action::pop:
      pop_into(s, r.reg, size);
      break;
    case frame_action::drop:
      s->depth -= size;
      break;
    case frame_action::push_all:
      for (int32_t x = 0; x < 8; x++) {
        s->depth += size;
        note_push(s, x, size);
      }
      break;
    case frame_action::pop_all:
      for (int32_t x = 7; x >= 0; x--) {
        if (x == Esp) {
          s->depth -= size;  // popa skips the saved esp
        } else {
          pop_into(s, x, size);
        }
      }
      break;
    case frame_action::enter:
      s->depth += size;
      note_push(s, Ebp, size);
      overwrite(s, Ebp);
      s->frame_pointer = s->esp_known;
      s->frame_depth = s->depth;
      s->depth += r.value;
      break;
    case frame_action::leave:
      s->esp_known = s->frame_pointer;
      s->depth = s->frame_depth;
      pop_into(s, Ebp, size);
      break;
    case frame_action::adjust_esp:
      s->depth = static_cast<int32_t>(static_cast<uint32_t>(s->depth) + static_cast<uint32_t>(r.value));
      break;
    case frame_action::load_esp:
      if (r.base == Esp) {
        s->depth -= r.value;
      } else if (r.base == Ebp && s->frame_pointer) {
        s->esp_known = true;
        s->depth = s->frame_depth - r.value;
      } else {
        s->esp_known = false;
      }
      break;
    case frame_action::esp_from_ebp:
      s->esp_known = s->frame_pointer;
      s->depth = s->frame_depth;
      break;
    case frame_action::ebp_from_esp:
      overwrite(s, Ebp);
      s->frame_pointer = s->esp_known;
      s->frame_depth = s->depth;
      break;
    case frame_action::load_saved: {
      int32_t i = rule_of(r.reg);
      if (s->rule[i] == kept::slot && ((r.base == Esp && s->esp_known && s->depth - r.value == s->slot[i]) ||
                                       (r.base == Ebp && s->frame_pointer && s->frame_depth - r.value == s->slot[i]))) {
        s->rule[i] = kept::same;
        handled = 1u << r.reg;
      }
      break;
    }
    case frame_action::call:
      if (r.value < 0) s->esp_known = false;
      s->depth -= r.value;
      break;
  }
  for (uint32_t x = 0, writes = r.writes & ~handled; writes != 0; x++, writes >>= 1) {
    if ((writes & 1) != 0) overwrite(s, static_cast<int32_t>(x));
  }
  if ((r.flags & Sets_eax) != 0) {
    s->eax_known = true;
    s->eax_value = static_cast<uint32_t>(r.value);
  }
  // Below the return address the frame is gone; above a saved register's
  // slot, the next push may overwrite it.
  if (s->esp_known && s->depth < 4) s->esp_known = false;
  for (int32_t i = 0; i < Frame_register_count; i++) {
    if (s->rule[i] == kept::slot && s->esp_known && s->depth < s->slot[i]) s->rule[i] = kept::undefined;
  }
  if (!s->esp_known) s->depth = 0;
  if (!s->frame_pointer) s->frame_depth = 0;
  if (!s->eax_known) s->eax_value = 0;
  for (int32_t i = 0; i < Frame_register_count; i++) {
    if (s->rule[i] != kept::slot) s->slot[i] = 0;
  }
  return (r.flags & Falls_through) != 0 && !exits;
}

// Applies instruction r to s; whether control may go on to the next.
// Inline: most instructions keep the frame, and then only eax may change
// (what holds of the frame holds on, the stack's rules as true as before).
inline bool step(frame_state* s, const instruction_record& r) {
  if ((r.flags & Keeps_frame) == 0) return step_frame(s, r);
  const bool exits = exits_p(s, r);
  if ((r.writes & 1) != 0) s->eax_known = false;
  if ((r.flags & Sets_eax) != 0) {
    s->eax_known = true;
    s->eax_value = static_cast<uint32_t>(r.value);
  }
  if (!s->eax_known) s->eax_value = 0;
  return (r.flags & Falls_through) != 0 && !exits;
}

// Meets what arrives on one more path with what holds already; whether that changed it.
bool merge_into(frame_state* to, const frame_state& from) {
  if (!to->reached) {
    *to = from;
    return true;
  }
  frame_state m = *to;
  if (!from.esp_known || from.depth != m.depth) m.esp_known = false, m.depth = 0;
  if (!from.frame_pointer || from.frame_depth != m.frame_depth) m.frame_pointer = false, m.frame_depth = 0;
  if (!from.eax_known || from.eax_value != m.eax_value) m.eax_known = false, m.eax_value = 0;
  for (int32_t i = 0; i < Frame_register_count; i++) {
    if (from.rule[i] != m.rule[i] || from.slot[i] != m.slot[i]) m.rule[i] = kept::undefined, m.slot[i] = 0;
  }
  bool changed = m.esp_known != to->esp_known || m.frame_pointer != to->frame_pointer || m.eax_known != to->eax_known;
  for (int32_t i = 0; i < Frame_register_count; i++) changed = changed || m.rule[i] != to->rule[i];
  *to = m;
  return changed;
}

// The instruction that starts at offset, or -1.
// (The instructions are numbered in the order of their offsets: the
// functions are in address order and none overlaps the next.)
inline int32_t bits_set(uint32_t x) {
  x = x - ((x >> 1) & 0x55555555u);
  x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
  x = (x + (x >> 4)) & 0x0f0f0f0fu;
  return static_cast<int32_t>((x * 0x01010101u) >> 24);
}
int32_t instruction_at(const code_scratch* w, int32_t offset) {
  const uint32_t word = w->start_bits[offset >> 5], bit = 1u << (offset & 31);
  if ((word & bit) == 0) return -1;
  return w->starts_before[offset >> 5] + bits_set(word & (bit - 1));
}

// Decodes each function's instructions in order, to its end or the first
// bytes that begin none (a function's label is where decoding starts
// afresh, whatever came before it), notes what each does and what the
// function's returns pop, marks where the blocks begin, and links the jumps
// to their targets and the calls to what their callees pop.
void decode_functions(code_scratch* w, function_code* functions, int32_t n, callee_table* callees) {
  int32_t count = 0;  // w->count, kept here while the records are written
  instruction_record* const instructions = w->instructions;
  uint32_t* const starts = w->start_bits;
  const uint8_t* const bytes = w->bytes;
  for (int32_t f = 0; f < n; f++) {
    function_code& fn = functions[f];
    fn.first = count;
    int32_t pops = -2;  // no return seen
    uint32_t at = fn.address - w->base, end = at + fn.size;
    while (at < end) {
      starts[at >> 5] |= 1u << (at & 31);
      instruction_record* r = &instructions[count++];
      r->block = -1;
      const int32_t length = decode_and_note(w, bytes + at, static_cast<int32_t>(end - at), static_cast<int32_t>(at), r);
      if (length <= 0) break;
      if ((r->flags & Returns) != 0) pops = pops == -2 || pops == r->value ? r->value : -1;
      at += static_cast<uint32_t>(length);
    }
    fn.end = count;
    fn.pops = pops == -2 ? 0 : pops;
  }
  w->count = count;
  for (uint32_t k = 0, before = 0; k <= w->size >> 5; k++) {
    w->starts_before[k] = static_cast<int32_t>(before);
    before += static_cast<uint32_t>(bits_set(starts[k]));
  }
  for (int32_t i = 0; i < n; i++) {
    callees->address[i] = functions[i].address;
    callees->pops[i] = functions[i].pops;
  }
  w->blocks = 0;
  w->block_start = static_cast<int32_t*>(allocate_block(&Heap, static_cast<uint32_t>(w->count + 1) * 4));
  auto begin_block = [&](int32_t i) {
    if (i >= 0 && w->instructions[i].block < 0) {
      w->instructions[i].block = w->blocks;
      w->block_start[w->blocks++] = i;
    }
  };
  for (int32_t f = 0; f < n; f++) {
    if (functions[f].first < functions[f].end) begin_block(functions[f].first);
  }
  // The jumps' targets, in the order of the jumps, become instructions; the
  // calls' targets what their callees pop.
  for (int32_t i = 0; i < w->count; i++) {
    instruction_record& r = w->instructions[i];
    if (r.length == 0 || (r.flags & (Jumps | Call_target)) == 0) continue;
    if (r.target >= 0) {
      r.target = instruction_at(w, r.target);
      begin_block(r.target);
    }
    if ((r.flags & Call_target) != 0) {
      // In the segment the callees are the functions, whose first
      // instructions are the first blocks, in order.
      const uint32_t target = static_cast<uint32_t>(r.value);
      const int32_t j = target - w->base < w->size ? instruction_at(w, static_cast<int32_t>(target - w->base)) : -1;
      const int32_t k = j >= 0 ? w->instructions[j].block : -1;
      if (k >= 0 && k < n && functions[k].first == j) {
        r.value = functions[k].pops;
      } else {
        r.value = callee_pops(callees, target);
      }
      r.flags &= static_cast<uint8_t>(~Call_target);
    }
  }
}

// Instruction i's successor in its block, or -1 where the next instruction
// is not right after it or begins another block.
int32_t next_in_block(const code_scratch* w, int32_t i) {
  if (i + 1 >= w->count) return -1;
  const instruction_record& r = w->instructions[i];
  const instruction_record& next = w->instructions[i + 1];
  return next.offset == r.offset + r.length && next.block < 0 ? i + 1 : -1;
}

// Follows every path from every function's label through the code, across
// functions too (one may run on into the next, or jump into another): a
// block is looked at again only when what holds before it has changed,
// which it does a few times at most, so the work stays in proportion to
// the code.
void follow_code(code_scratch* w, const function_code* functions, int32_t n) {
  for (int32_t k = 0; k < w->blocks; k++) {
    w->states[k] = frame_state{};
    w->pending[k] = 0;
  }
  int32_t waiting = 0;
  auto reach = [&](int32_t i, const frame_state& s) {
    int32_t k = w->instructions[i].block;
    if (merge_into(&w->states[k], s) && !w->pending[k]) {
      w->pending[k] = 1;
      w->worklist[waiting++] = k;
    }
  };
  for (int32_t f = n - 1; f >= 0; f--) {
    if (functions[f].first < functions[f].end) reach(functions[f].first, Function_entry);
  }
  while (waiting > 0) {
    int32_t k = w->worklist[--waiting];
    w->pending[k] = 0;
    frame_state s = w->states[k];
    for (int32_t i = w->block_start[k]; i >= 0 && w->instructions[i].length > 0;) {
      const instruction_record& r = w->instructions[i];
      bool falls_through = step(&s, r);
      if (r.target >= 0) reach(r.target, s);
      if (!falls_through || i + 1 >= w->count) break;
      int32_t next = next_in_block(w, i);
      if (next < 0) {
        if (w->instructions[i + 1].offset == r.offset + r.length) reach(i + 1, s);
        break;
      }
      i = next;
    }
  }
}

frame_row row_of(const frame_state& s, bool entry) {
  frame_row r;
  r.known = s.reached && (s.frame_pointer || s.esp_known);
  r.return_known = !entry;
  r.cfa_register = s.frame_pointer ? Ebp : Esp;
  r.cfa_offset = s.frame_pointer ? s.frame_depth : s.depth;
  for (int32_t i = 0; i < Frame_register_count; i++) {  // Entry's caller has no registers to find
    const bool lost = s.rule[i] == kept::slot && (s.slot[i] <= 0 || s.slot[i] % 4 != 0);
    r.rule[i] = entry ? kept::same : lost ? kept::undefined : s.rule[i];
    r.slot[i] = entry || lost ? 0 : s.slot[i];
  }
  return r;
}

void append_byte_value(stream* s, uint32_t value) { append_little_endian(s, value, 1); }

// Whether append_row_change would write nothing for next after current:
// where next knows the frame, its rules are current's; where it does not,
// current already says the return address is unknown.
bool row_unchanged_p(const frame_row& current, const frame_row& next) {
  if (!next.known) return !current.return_known;
  bool same = current.return_known == next.return_known && current.cfa_register == next.cfa_register &&
              current.cfa_offset == next.cfa_offset;
  for (int32_t i = 0; i < Frame_register_count; i++) {
    same = same && current.rule[i] == next.rule[i] && current.slot[i] == next.slot[i];
  }
  return same;
}

// The instructions that change the rules from *current to those of next at
// offset from the last row; no rules where next says the frame is unknown
// but that its return address is.
void append_row_change(stream* s, frame_row* current, const frame_row& next, uint32_t* last, uint32_t offset) {
  frame_row wanted = *current;
  wanted.return_known = next.known && next.return_known;
  if (next.known) {
    wanted.cfa_register = next.cfa_register;
    wanted.cfa_offset = next.cfa_offset;
    for (int32_t i = 0; i < Frame_register_count; i++) wanted.rule[i] = next.rule[i], wanted.slot[i] = next.slot[i];
  }
  bool cfa = wanted.cfa_register != current->cfa_register || wanted.cfa_offset != current->cfa_offset;
  bool ret = wanted.return_known != current->return_known;
  bool rules = false;
  for (int32_t i = 0; i < Frame_register_count; i++) {
    rules = rules || wanted.rule[i] != current->rule[i] || wanted.slot[i] != current->slot[i];
  }
  if (!cfa && !ret && !rules) return;
  uint32_t delta = offset - *last;
  if (delta > 0 && delta < 0x40) {
    append_byte_value(s, Dw_cfa_advance_loc | delta);
  } else if (delta > 0 && delta <= 0xff) {
    append_byte_value(s, Dw_cfa_advance_loc1);
    append_little_endian(s, delta, 1);
  } else if (delta > 0 && delta <= 0xffff) {
    append_byte_value(s, Dw_cfa_advance_loc2);
    append_little_endian(s, delta, 2);
  } else if (delta > 0) {
    append_byte_value(s, Dw_cfa_advance_loc4);
    append_little_endian(s, delta, 4);
  }
  *last = offset;
  if (wanted.cfa_register != current->cfa_register && wanted.cfa_offset != current->cfa_offset) {
    append_byte_value(s, Dw_cfa_def_cfa);
    append_unsigned_leb(s, wanted.cfa_register);
    append_unsigned_leb(s, static_cast<uint32_t>(wanted.cfa_offset));
  } else if (wanted.cfa_register != current->cfa_register) {
    append_byte_value(s, Dw_cfa_def_cfa_register);
    append_unsigned_leb(s, wanted.cfa_register);
  } else if (wanted.cfa_offset != current->cfa_offset) {
    append_byte_value(s, Dw_cfa_def_cfa_offset);
    append_unsigned_leb(s, static_cast<uint32_t>(wanted.cfa_offset));
  }
  if (ret && wanted.return_known) {
    append_byte_value(s, Dw_cfa_offset | Dwarf_eip);
    append_unsigned_leb(s, 1);
  } else if (ret) {
    append_byte_value(s, Dw_cfa_undefined);
    append_unsigned_leb(s, Dwarf_eip);
  }
  for (int32_t i = 0; i < Frame_register_count; i++) {
    if (wanted.rule[i] == current->rule[i] && wanted.slot[i] == current->slot[i]) continue;
    if (wanted.rule[i] == kept::slot) {
      append_byte_value(s, Dw_cfa_offset | Frame_registers[i]);
      append_unsigned_leb(s, static_cast<uint32_t>(wanted.slot[i] / 4));
    } else {
      append_byte_value(s, wanted.rule[i] == kept::same ? Dw_cfa_same_value : Dw_cfa_undefined);
      append_unsigned_leb(s, Frame_registers[i]);
    }
  }
  *current = wanted;
}


// One frame description: [address, address + size), a row an instruction
// of f where the rules change; the rule that no caller is known where f is
// null.
void append_frame_description(stream* s, uint32_t address, uint32_t size, const code_scratch* w,
                              const function_code* f) {
  const int32_t length_at = s->write;
  append_little_endian(s, 0, 4);                    // length, closed below
  append_little_endian(s, 0, 4);                    // CIE_pointer: the common entry, at 0
  append_little_endian(s, address, Address_bytes);  // initial_location
  append_little_endian(s, size, 4);                 // address_range
  frame_row current = Common_row;
  uint32_t last = 0;
  if (f == nullptr) {
    append_row_change(s, &current, frame_row{}, &last, 0);
  } else {
    frame_state state{};  // before instruction i; unreached until a block says otherwise
    bool fresh = false;   // current is state's row: it stays so after an instruction that keeps the frame
    for (int32_t i = f->first; i < f->end; i++) {
      const instruction_record& r = w->instructions[i];
      if (r.block >= 0) state = w->states[r.block], fresh = false;
      if (!fresh || r.length == 0) {
        const frame_row next = r.length > 0 ? row_of(state, f->entry) : frame_row{};
        if (!row_unchanged_p(current, next)) {
          append_row_change(s, &current, next, &last, w->base + static_cast<uint32_t>(r.offset) - address);
        }
      }
      fresh = r.length > 0;
      if (r.length == 0) continue;
      if (!state.reached) continue;
      if (!step(&state, r)) {
        state = frame_state{};
        fresh = false;
      } else if ((r.flags & Keeps_frame) == 0) {
        fresh = false;
      }
    }
  }
  while ((s->write - length_at) % Address_bytes != 0) append_byte_value(s, Dw_cfa_nop);
  store_word(s->data() + length_at, static_cast<uint32_t>(s->write - length_at - 4));
}

// Decodes the code's functions and follows every path through them.
void follow_functions(code_scratch* w, function_code* functions, int32_t n, callee_table* callees) {
  w->forms = static_cast<form_memo*>(allocate_block(&Heap, sizeof(form_memo)));
  decode_functions(w, functions, n, callees);
  const uint32_t blocks = static_cast<uint32_t>(w->blocks + 1);
  w->states = static_cast<frame_state*>(allocate_block(&Heap, blocks * sizeof(frame_state)));
  w->worklist = static_cast<int32_t*>(allocate_block(&Heap, blocks * 4));
  w->pending = static_cast<uint8_t*>(allocate_block(&Heap, blocks));
  follow_code(w, functions, n);
}

}  // namespace

void append_call_frames(stream* s, const layout* l, int32_t code, const label_set* labels) {
  const layout_segment& seg = l->segments[code];
  const heap_mark mark = mark_heap(&Heap);
  // The functions, in address order, one a start (labels at one address are one function).
  int32_t count = 0;
  for (int32_t i = 0; i < labels->count; i++) {
    const label_symbol& x = labels->labels[i];
    if (x.kind == label_kind::function && x.kept && x.size > 0 && x.segment == code) count++;
  }
  auto* functions =
      static_cast<function_code*>(allocate_block(&Heap, static_cast<uint32_t>(count + 1) * sizeof(function_code)));
  int32_t n = 0;
  for (int32_t i = 0; i < labels->count; i++) {
    const label_symbol& x = labels->labels[i];
    if (x.kind != label_kind::function || !x.kept || x.size == 0 || x.segment != code) continue;
    if (x.address < seg.address || x.address + x.size > seg.address + seg.size) continue;
    bool entry = slice_equal(&x.name, "Entry"_a);
    int32_t at = n;
    while (at > 0 && functions[at - 1].address > x.address) at--;
    if (at > 0 && functions[at - 1].address == x.address) {
      functions[at - 1].entry = functions[at - 1].entry || entry;
      continue;
    }
    for (int32_t j = n; j > at; j--) functions[j] = functions[j - 1];
    functions[at] = function_code{x.address, x.size, entry, 0, 0, 0};
    n++;
  }
  const uint8_t* bytes = layout_bytes_at(l, code, seg.address, static_cast<int32_t>(seg.size));
  if (bytes == nullptr) n = 0;
  code_scratch w{};
  w.bytes = bytes;
  w.base = seg.address;
  w.size = seg.size;
  w.instructions = static_cast<instruction_record*>(allocate_block(&Heap, (seg.size + 1) * sizeof(instruction_record)));
  w.start_bits = static_cast<uint32_t*>(allocate_block(&Heap, ((seg.size >> 5) + 1) * 4));
  w.starts_before = static_cast<int32_t*>(allocate_block(&Heap, ((seg.size >> 5) + 1) * 4));
  callee_table callees{static_cast<uint32_t*>(allocate_block(&Heap, static_cast<uint32_t>(n + 1) * 4)),
                       static_cast<int32_t*>(allocate_block(&Heap, static_cast<uint32_t>(n + 1) * 4)), n};
  follow_functions(&w, functions, n, &callees);

  append_little_endian(s, sizeof Common_information_entry, 4);  // length
  append_bytes_checked(s, Common_information_entry, sizeof Common_information_entry);
  uint32_t first = n > 0 ? functions[0].address : seg.address + seg.size;
  if (first > seg.address) append_frame_description(s, seg.address, first - seg.address, &w, nullptr);
  for (int32_t i = 0; i < n; i++) append_frame_description(s, functions[i].address, functions[i].size, &w, &functions[i]);
  release_heap(&Heap, mark);  // the pass's records are done with
}

namespace {

// What each instruction of one function's bytes (or two's, the second from
// offset second) is given, one word an instruction: "s8" cfa = esp + 8, "b8" cfa = ebp + 8, "-" unknown; then
// ",bp8" where ebp (bx, si, di) is saved at cfa - 8, ",bp?" where it is gone.
void describe_frames(const uint8_t* bytes, uint32_t size, uint32_t second, stream* out) {
  const heap_mark mark = mark_heap(&Heap);
  instruction_record instructions[64];
  uint32_t start_bits[3] = {};
  int32_t starts_before[3] = {};
  code_scratch w{};
  w.bytes = bytes;
  w.base = 0x1000;
  w.size = size;
  w.instructions = instructions;
  w.start_bits = start_bits;
  w.starts_before = starts_before;
  function_code functions[2] = {{0x1000, second > 0 ? second : size, false, 0, 0, 0},
                                {0x1000 + second, size - second, false, 0, 0, 0}};
  int32_t n = second > 0 ? 2 : 1;
  uint32_t starts[3] = {0, 0, 0};
  int32_t pops[3] = {0, 0, 0};
  starts[n] = 0x1100;  // and a callee at 0x1100 that returns with ret 8
  pops[n] = 8;
  callee_table callees{starts, pops, n + 1};
  follow_functions(&w, functions, n, &callees);
  const char* names[Frame_register_count] = {"bx", "bp", "si", "di"};
  frame_state state{};
  for (int32_t i = 0; i < w.count; i++) {
    const instruction_record& ins = w.instructions[i];
    if (ins.block >= 0) state = w.states[ins.block];
    frame_row r = ins.length > 0 ? row_of(state, false) : frame_row{};
    if (state.reached && ins.length > 0 && !step(&state, ins)) state = frame_state{};
    if (i > 0) append_byte_value(out, ' ');
    if (!r.known) {
      append_byte_value(out, '-');
      continue;
    }
    append_byte_value(out, r.cfa_register == Ebp ? 'b' : 's');
    write_int32_decimal(out, r.cfa_offset);
    for (int32_t j = 0; j < Frame_register_count; j++) {
      if (r.rule[j] == kept::same) continue;
      append_byte_value(out, ',');
      append_bytes(out, reinterpret_cast<const uint8_t*>(names[j]), 2);
      if (r.rule[j] == kept::slot) {
        write_int32_decimal(out, r.slot[j]);
      } else {
        append_byte_value(out, '?');
      }
    }
  }
  release_heap(&Heap, mark);
}

// Each instruction's frame, along every path: pushes, pops and esp's
// arithmetic, a frame pointer, calls (one to a ret 8 callee), branches that
// agree and ones that do not, esp changed in ways no table can follow, and
// paths from one function into another.
KOVA_CHECK(test_call_frames_follow_the_stack) {
  struct frame_case {
    const array* bytes;
    const array* expected;
    const array* name;
    uint32_t second;  // where a second function starts; 0: one function
  };
  const frame_case cases[] = {
      // push ebx; push 1; call +0; add esp, 4; pop ebx; ret
      {"\x53\x6a\x01\xe8\x00\x00\x00\x00\x83\xc4\x04\x5b\xc3"_a, "s4 s8,bx8 s12,bx8 s12,bx8 s8,bx8 s4"_a,
       "test-frames-pushes-and-a-call"_a, 0},
      // push ebx; push ebx; pop ebx; pop ebx; ret: the inner pop restores nothing, the outer the caller's
      {"\x53\x53\x5b\x5b\xc3"_a, "s4 s8,bx8 s12,bx8 s8,bx8 s4"_a, "test-frames-saved-register-restored"_a, 0},
      // push ebp; mov ebp, esp; sub esp, 16; and esp, -16; leave; ret
      {"\x55\x89\xe5\x83\xec\x10\x83\xe4\xf0\xc9\xc3"_a, "s4 s8,bp8 b8,bp8 b8,bp8 b8,bp8 s4"_a,
       "test-frames-frame-pointer"_a, 0},
      // enter 8, 0; mov esp, ebp; pop ebp; ret
      {"\xc8\x08\x00\x00\x89\xec\x5d\xc3"_a, "s4 b8,bp8 b8,bp8 s4"_a, "test-frames-enter"_a, 0},
      // and esp, -16; ret: no frame pointer to fall back on
      {"\x83\xe4\xf0\xc3"_a, "s4 -"_a, "test-frames-esp-unknown"_a, 0},
      // mov esp, [eax]; ret
      {"\x8b\x20\xc3"_a, "s4 -"_a, "test-frames-esp-from-memory"_a, 0},
      // test eax, eax; je +1; push eax; ret: paths meet at different depths
      {"\x85\xc0\x74\x01\x50\xc3"_a, "s4 s4 s4 -"_a, "test-frames-paths-disagree"_a, 0},
      // test eax, eax; je +2; push eax; pop eax; ret: they agree
      {"\x85\xc0\x74\x02\x50\x58\xc3"_a, "s4 s4 s4 s8 s4"_a, "test-frames-paths-agree"_a, 0},
      // lea esp, [esp-8]; lea esp, [esp+8]; ret
      {"\x8d\x64\x24\xf8\x8d\x64\x24\x08\xc3"_a, "s4 s12 s4"_a, "test-frames-lea"_a, 0},
      // push 2; push 3; call 0x1100 (ret 8); ret: the callee pops its arguments
      {"\x6a\x02\x6a\x03\xe8\xf7\x00\x00\x00\xc3"_a, "s4 s8 s12 s4"_a, "test-frames-callee-pops"_a, 0},
      // push ebx; mov ebx, 1; mov ebx, [esp]; pop eax; ret: ebx loaded back from its slot
      {"\x53\xbb\x01\x00\x00\x00\x8b\x1c\x24\x58\xc3"_a, "s4 s8,bx8 s8,bx8 s8 s4"_a,
       "test-frames-register-loaded-back"_a, 0},
      // push ebp; mov ebp, esp; mov ebp, eax; ret: the frame pointer is overwritten
      {"\x55\x89\xe5\x89\xc5\xc3"_a, "s4 s8,bp8 b8,bp8 s8,bp8"_a, "test-frames-frame-pointer-overwritten"_a, 0},
      // mov ebx, 1; ret: the caller's ebx is gone; ret; then bytes no path reaches
      {"\xbb\x01\x00\x00\x00\xc3\x40"_a, "s4 s4,bx? -"_a, "test-frames-register-overwritten"_a, 0},
      // pop eax; jmp eax: below the return address
      {"\x58\xff\xe0"_a, "s4 -"_a, "test-frames-return-address-popped"_a, 0},
      // a loop: dec ecx; push eax; pop eax; jne -5; ret
      {"\x49\x50\x58\x75\xfb\xc3"_a, "s4 s4 s8 s4 s4"_a, "test-frames-loop"_a, 0},
      // A: push eax; B: pop eax; ret: A runs on into B four bytes deeper than a call
      {"\x50\x58\xc3"_a, "s4 - -"_a, "test-frames-runs-on-deeper"_a, 1},
      // A: push eax; pop eax; B: ret: A runs on into B as deep as a call
      {"\x50\x58\xc3"_a, "s4 s8 s4"_a, "test-frames-runs-on-as-deep"_a, 2},
      // A: push eax; mov eax, 1; int 0x80; B: ret: exit does not return, so B is as called
      {"\x50\xb8\x01\x00\x00\x00\xcd\x80\xc3"_a, "s4 s8 s8 s4"_a, "test-frames-exit-ends-a-path"_a, 8},
      // A: push eax; mov eax, 4; int 0x80; B: ret: write returns, into B
      {"\x50\xb8\x04\x00\x00\x00\xcd\x80\xc3"_a, "s4 s8 s8 -"_a, "test-frames-write-returns"_a, 8},
      // A: push eax; jmp +1; B: nop; ret: A jumps into B four bytes deeper
      {"\x50\xeb\x01\x90\xc3"_a, "s4 s8 s4 -"_a, "test-frames-jumps-in-deeper"_a, 3},
  };
  for (const frame_case& c : cases) {
    stream_of<256> out;
    describe_frames(c.bytes->data(), c.bytes->count, c.second, &out.s);
    check_stream_data_equal(&out.s, c.expected, c.name);
  }
}

// The memo's decoding is the table's own, field for field, and what it says
// an instruction does is what the table's decoding says: every first byte,
// every 0f opcode, every ModR/M byte of those that take one and every SIB
// base, with the bytes to spare, exactly enough and one too few, and last
// bytes that put a jump's target before the segment, in it and past it.
KOVA_CHECK(test_call_frames_decode_as_the_table) {
  const heap_mark mark = mark_heap(&Heap);
  code_scratch w{};
  w.base = 0x1000;
  w.size = 0x100;
  w.forms = static_cast<form_memo*>(allocate_block(&Heap, sizeof(form_memo)));
  const uint32_t address = 0x1080;
  int32_t decodings[2] = {0, 0};  // the differences, in the one-byte map and the 0f map
  int32_t effects[2] = {0, 0};
  auto same_decoding = [](const instruction_decoding& a, const instruction_decoding& b) {
    return a.form == b.form && a.prefix_count == b.prefix_count && a.opcode_at == b.opcode_at &&
           a.modrm_at == b.modrm_at && a.sib_at == b.sib_at && a.displacement_at == b.displacement_at &&
           a.displacement_size == b.displacement_size && a.tail_at == b.tail_at && a.tail_size == b.tail_size &&
           a.length == b.length && a.operand_16 == b.operand_16 && a.address_16 == b.address_16;
  };
  auto same_effect = [](const instruction_record& a, const instruction_record& b) {
    return a.target == b.target && a.value == b.value && a.length == b.length && a.action == b.action &&
           a.reg == b.reg && a.base == b.base && a.size == b.size && a.writes == b.writes && a.handled == b.handled &&
           a.flags == b.flags;
  };
  const uint8_t tails[] = {0x00, 0x7e, 0x7f, 0x80, 0xc0, 0xff};  // eb 7e: just past the segment
  for (int32_t key = 0; key < Memo_opcodes; key++) {
    uint8_t b[16] = {};
    int32_t at = 0;
    if (key >= 256) b[at++] = 0x0f;
    b[at] = static_cast<uint8_t>(key);
    const int32_t modrms = opcode_has_modrm(key < 256 ? Map_one : Map_0f, b[at]) > 0 ? 256 : 1;
    for (int32_t modrm = 0; modrm < modrms; modrm++) {
      b[at + 1] = static_cast<uint8_t>(modrm);
      const int32_t bases = modrm >> 6 != 3 && (modrm & 7) == 4 ? 8 : 1;
      for (int32_t base = 0; base < bases; base++) {
        b[at + 2] = static_cast<uint8_t>(0x20 | base);  // no index
        for (uint8_t tail : tails) {
          for (int32_t k = modrms > 1 ? at + 3 : at + 1; k < 16; k++) b[k] = tail;
          instruction_decoding full;
          const int32_t length = decode_instruction(b, 15, &full);
          const int32_t sizes[3] = {15, length, length - 1};
          for (int32_t n : sizes) {
            if (n < 0) continue;
            instruction_decoding expected, memo;
            memo_form* entry;
            const int32_t expected_length = decode_instruction(b, n, &expected);
            const int32_t memo_length = decode_code(w.forms, b, n, &memo, &entry);
            if (memo_length != expected_length || !same_decoding(memo, expected)) decodings[key >> 8]++;
            if (expected_length == 0) continue;
            instruction_record noted{}, by_memo{};
            note_effect(&noted, b, expected, address, &w);
            noted.length = static_cast<uint8_t>(expected_length);
            decode_and_note(&w, b, n, static_cast<int32_t>(address - w.base), &by_memo);
            if (!same_effect(noted, by_memo)) effects[key >> 8]++;
          }
        }
      }
    }
  }
  release_heap(&Heap, mark);
  check_ints_equal(decodings[0], 0, "test-frames-decode-one-byte-map"_a);
  check_ints_equal(decodings[1], 0, "test-frames-decode-0f-map"_a);
  check_ints_equal(effects[0], 0, "test-frames-effect-one-byte-map"_a);
  check_ints_equal(effects[1], 0, "test-frames-effect-0f-map"_a);
}

}  // namespace

}  // namespace kova
