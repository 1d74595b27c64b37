// instruction-forms: the instruction table and its decoder seen from outside,
// for the objdump check. "rows" writes every row, one a line; "decode SIZE"
// reads slots of SIZE bytes from standard input and writes, for each, the
// length decode_instruction finds and the index of its row (0 and -1: none).
#include "core/instructions.h"
#include "core/number_text.h"

namespace kova {

constinit const bool Program_maps_trace = false;

namespace {

constexpr int32_t Buffer_capacity = 0x10000;
constinit buffered_fd_of<Buffer_capacity> Out{{1, {0, 0, Buffer_capacity}}};
constexpr int32_t Input_capacity = 0x800000;  // 8 MiB of slots, more than one batch
uint8_t Input[Input_capacity];

void write_field(int32_t value) {
  write_byte_hex_buffered(&Out.b, value);
  write_byte_buffered(&Out.b, ' ');
}

void write_rows() {
  for (int32_t i = 0; i < Instruction_form_count; i++) {
    const instruction_form* f = &Instruction_forms[i];
    write_field(f->map);
    write_field(f->prefix);
    write_field(f->keep);
    write_field(f->opcode);
    write_field(f->subop);
    write_field(f->fixed_rm);
    write_field(f->reg);
    write_field(f->rm);
    write_field(f->mode);
    write_field(f->tail);
    write_bytes_buffered(&Out.b, f->mnemonic->data(), static_cast<int32_t>(f->mnemonic->count));
    write_byte_buffered(&Out.b, '\n');
  }
}

int32_t decimal_argument(const char* s) {
  int32_t v = 0;
  while (*s >= '0' && *s <= '9') v = v * 10 + (*s++ - '0');
  return v;
}

void decode_slots(int32_t size) {
  int32_t n = 0;
  for (;;) {
    int32_t got = read_fd(0, Input + n, Input_capacity - n);
    if (got == Eintr) continue;
    if (got <= 0) break;
    n += got;
  }
  if (n == Input_capacity) fatal("instruction-forms: input over 8 MiB\n"_a);
  for (int32_t at = 0; size > 0 && at + size <= n; at += size) {
    instruction_decoding d;
    int32_t length = decode_instruction(Input + at, size, &d);
    write_int32_hex_buffered(&Out.b, length);
    write_byte_buffered(&Out.b, ' ');
    write_int32_hex_buffered(&Out.b, d.form == nullptr ? -1 : static_cast<int32_t>(d.form - Instruction_forms));
    write_byte_buffered(&Out.b, '\n');
  }
}

}  // namespace

void program_main() {
  if (Argc == 2 && kernel_string_matches_p(Argv[1], "rows"_a)) {
    write_rows();
  } else if (Argc == 3 && kernel_string_matches_p(Argv[1], "decode"_a)) {
    decode_slots(decimal_argument(Argv[2]));
  } else {
    fatal("usage: instruction-forms rows | instruction-forms decode SIZE\n"_a);
  }
  flush(&Out.b);
}

}  // namespace kova
