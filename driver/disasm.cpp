// kova disasm: two passes over each code segment. The first decodes it from
// its start, noting where every instruction begins and where each call or
// jump lands; the second writes the text, a label before every landing
// place at an instruction's start (or anywhere in data). An instruction is
// written as operand words where pack takes those back to the same bytes,
// and as its bytes where it cannot (16-bit addresses, 3DNow!, a target
// after a ModR/M byte); bytes that begin no instruction as a line of bytes.
#include "driver/disasm.h"

#include "core/allocation.h"
#include "core/limits.h"
#include "core/notation.h"
#include "core/number_text.h"
#include "driver/command_line.h"
#include "driver/hints.h"
#include "driver/reports.h"
#include "driver/system.h"

namespace kova {

namespace {

constexpr int32_t Image_capacity = 0x1000000;  // 16 MiB of file, as much as hex writes
constexpr int32_t Image_segment_capacity = Driver_segment_count;  // loaded segments of one image: what kova build makes
constexpr int32_t Output_capacity = 0x10000;   // text gathered before a write
constexpr int32_t Line_room = 0x800;           // more than the longest line written
constexpr int32_t Longest_label = 200;         // a longer symbol's name gives way to a name made from its address
constexpr int32_t Comment_column = 44;
constexpr int32_t Data_bytes_per_line = 16;
constexpr int32_t Open_read_large = 0100000;   // read only, a size past 2 GiB allowed
constexpr int32_t Open_nonblocking = 04000;
constexpr const array* Too_large = "is more than 16 MiB; kova disasm takes files of up to 16 MiB (16777216 bytes)"_a;
static_assert(Image_capacity == 16777216);

uint32_t hash_word(uint32_t v) { return (v ^ (v >> 16)) * 0x45d9f3bu; }

}  // namespace

void make_address_names(address_names* t, int32_t count, const slice* names) {
  uint32_t slots = 16;
  while (slots < static_cast<uint32_t>(count) * 2) slots *= 2;
  t->addresses = static_cast<uint32_t*>(allocate_block(&Heap, slots * 4));
  t->values = static_cast<int32_t*>(allocate_block(&Heap, slots * 4));
  for (uint32_t i = 0; i < slots; i++) t->values[i] = -1;
  t->mask = slots - 1;
  t->names = names;
}

void add_address_name(address_names* t, uint32_t address, int32_t value) {
  for (uint32_t i = hash_word(address) & t->mask;; i = (i + 1) & t->mask) {
    if (t->values[i] >= 0 && t->addresses[i] != address) continue;
    if (t->values[i] < 0) {
      t->addresses[i] = address;
      t->values[i] = value;
    }
    return;
  }
}

int32_t address_value(const address_names* t, uint32_t address) {
  for (uint32_t i = hash_word(address) & t->mask;; i = (i + 1) & t->mask) {
    if (t->values[i] < 0 || t->addresses[i] == address) return t->values[i];
  }
}

// --- Intel syntax ---

namespace {

const slice* name_of(const address_names* names, uint32_t address) {
  if (names == nullptr) return nullptr;
  int32_t v = address_value(names, address);
  return v < 0 ? nullptr : &names->names[v];
}

uint32_t little_endian(const uint8_t* p, int32_t n) {
  uint32_t v = 0;
  for (int32_t i = n - 1; i >= 0; i--) v = v << 8 | p[i];
  return v;
}

int32_t sign_extended(uint32_t v, int32_t n) {
  if (n == 1) return static_cast<int8_t>(v);
  if (n == 2) return static_cast<int16_t>(v);
  return static_cast<int32_t>(v);
}

// "0x" and the digits, no leading zeros.
void append_hex(stream* out, uint32_t v) {
  append_byte(out, '0');
  append_byte(out, 'x');
  int32_t shift = 28;
  while (shift > 0 && (v >> shift) == 0) shift -= 4;
  for (; shift >= 0; shift -= 4) append_byte(out, Hex_digit_chars[(v >> shift) & 0xf]);
}

// A value in an operand word: a digit alone below 10, else in hex with 0x
// (so that no value reads as a label or a byte word).
void append_value(stream* out, uint32_t v) {
  if (v < 10) {
    append_byte(out, static_cast<int32_t>('0' + v));
  } else {
    append_hex(out, v);
  }
}

void append_slice(stream* out, const slice& s) { append_bytes(out, s.start, static_cast<int32_t>(s.end - s.start)); }

// The segment a prefix overrides, "fs" for 64; null for none.
const array* segment_override(const uint8_t* bytes, const instruction_decoding* d) {
  const array* named = nullptr;
  for (int32_t i = 0; i < d->prefix_count; i++) {
    switch (bytes[i]) {
      case 0x26: named = "es"_a; break;
      case 0x2e: named = "cs"_a; break;
      case 0x36: named = "ss"_a; break;
      case 0x3e: named = "ds"_a; break;
      case 0x64: named = "fs"_a; break;
      case 0x65: named = "gs"_a; break;
      default: break;
    }
  }
  return named;
}

void write_memory(stream* out, const uint8_t* bytes, const instruction_decoding* d) {
  const array* segment = segment_override(bytes, d);
  if (segment != nullptr) {
    write(out, segment);
    append_byte(out, ':');
  }
  append_byte(out, '[');
  int32_t modrm = bytes[d->modrm_at];
  int32_t mod = modrm >> 6, rm = modrm & 7;
  bool any = false;
  if (d->address_16) {
    constexpr const array* Pairs[8] = {"bx+si"_a, "bx+di"_a, "bp+si"_a, "bp+di"_a, "si"_a, "di"_a, "bp"_a, "bx"_a};
    if (!(mod == 0 && rm == 6)) write(out, Pairs[rm]), any = true;
  } else if (d->sib_at >= 0) {
    int32_t sib = bytes[d->sib_at];
    int32_t base = sib & 7, index = sib >> 3 & 7, scale = sib >> 6;
    if (!(mod == 0 && base == 5)) write(out, register_name(Class_r32, base, false)), any = true;
    if (index != 4) {
      if (any) append_byte(out, '+');
      write(out, register_name(Class_r32, index, false));
      if (scale > 0) {
        append_byte(out, '*');
        append_byte(out, '0' + (1 << scale));
      }
      any = true;
    }
  } else if (!(mod == 0 && rm == 5)) {
    write(out, register_name(Class_r32, rm, false));
    any = true;
  }
  if (d->displacement_size > 0) {
    uint32_t raw = little_endian(bytes + d->displacement_at, d->displacement_size);
    int32_t value = sign_extended(raw, d->displacement_size);
    if (!any) {
      append_hex(out, raw);
    } else if (value < 0) {
      append_byte(out, '-');
      append_hex(out, 0u - static_cast<uint32_t>(value));
    } else {
      append_byte(out, '+');
      append_hex(out, raw);
    }
  }
  append_byte(out, ']');
}

// The register class an operand of a mnemonic names ("r32", "xmm"), or
// Class_none.
uint8_t token_class(const slice& t) {
  constexpr struct {
    const array* token;
    uint8_t register_class;
  } Tokens[] = {{"r8"_a, Class_r8},   {"r16"_a, Class_r16},   {"r32"_a, Class_r32}, {"mm"_a, Class_mm},
                {"xmm"_a, Class_xmm}, {"sreg"_a, Class_sreg}, {"cr"_a, Class_cr},   {"dr"_a, Class_dr},
                {"tr"_a, Class_tr},   {"bnd"_a, Class_bnd},   {"st(i)"_a, Class_st}};
  for (const auto& k : Tokens) {
    if (slice_equal(&t, k.token)) return k.register_class;
  }
  return Class_none;
}

bool same_class_p(uint8_t token, uint8_t row) { return token == row || (token == Class_r32 && row == Class_rv); }

bool has_text_p(const slice& t, const array* text) {
  int32_t n = static_cast<int32_t>(text->count);
  for (const uint8_t* p = t.start; p + n <= t.end; p++) {
    if (memcmp(p, text->data(), static_cast<size_t>(n)) == 0) return true;
  }
  return false;
}

// What write_operand needs of the instruction as it goes along.
struct text_context {
  const uint8_t* bytes;
  const instruction_decoding* d;
  uint32_t address;
  const address_names* names;
  bool reg_used;      // the first register of the reg field's class has taken it
  int32_t tail_next;  // where the next immediate begins
};

uint32_t next_tail(text_context* c, int32_t n) {
  uint32_t v = little_endian(c->bytes + c->tail_next, n);
  c->tail_next += n;
  return v;
}

void write_register(stream* out, uint8_t register_class, int32_t number, bool operand_16) {
  const array* name = register_name(register_class, number, operand_16);
  write(out, name != nullptr ? name : "?"_a);
}

void write_operand(stream* out, const slice& t, text_context* c) {
  const instruction_decoding* d = c->d;
  const instruction_form* f = d->form;
  bool operand_16 = d->operand_16 != 0;
  int32_t modrm = d->modrm_at >= 0 ? c->bytes[d->modrm_at] : 0;
  bool register_rm = (modrm >> 6) == 3 || f->mode == Mode_register_any;
  int32_t length = static_cast<int32_t>(t.end - t.start);
  if (slice_equal(&t, "moffs"_a)) {
    append_byte(out, '[');
    append_hex(out, next_tail(c, d->tail_size));
    append_byte(out, ']');
  } else if (slice_equal(&t, "imm8"_a)) {
    append_hex(out, next_tail(c, 1));
  } else if (slice_equal(&t, "imm16"_a)) {
    append_hex(out, next_tail(c, 2));
  } else if (slice_equal(&t, "imm32"_a)) {
    append_hex(out, next_tail(c, operand_16 ? 2 : 4));
  } else if (slice_equal(&t, "rel8"_a) || slice_equal(&t, "rel32"_a)) {
    int32_t displacement = sign_extended(next_tail(c, d->tail_size), d->tail_size);
    uint32_t target = c->address + static_cast<uint32_t>(d->length) + static_cast<uint32_t>(displacement);
    if (d->tail_size == 2) target &= 0xffff;
    const slice* name = name_of(c->names, target);
    if (name != nullptr) {
      append_slice(out, *name);
    } else {
      append_hex(out, target);
    }
  } else if (slice_equal(&t, "ptr16:32"_a)) {
    uint32_t offset = next_tail(c, operand_16 ? 2 : 4);
    append_hex(out, next_tail(c, 2));
    append_byte(out, ':');
    append_hex(out, offset);
  } else if (has_text_p(t, "/m"_a) || (length >= 3 && t.start[0] == 'r' && t.start[1] == '/')) {
    if (register_rm) {
      write_register(out, f->rm, modrm & 7, operand_16);
    } else {
      write_memory(out, c->bytes, d);
    }
  } else if (t.start[0] == 'm' && (length == 1 || (t.start[1] >= '0' && t.start[1] <= '9'))) {
    write_memory(out, c->bytes, d);
  } else if (uint8_t k = token_class(t); k != Class_none) {
    if (!c->reg_used && same_class_p(k, f->reg)) {
      write_register(out, f->reg, modrm >> 3 & 7, operand_16);
      c->reg_used = true;
    } else {
      write_register(out, f->rm, modrm & 7, operand_16);
    }
  } else {
    // A register the mnemonic names: 16 bits of it under a 66 prefix.
    for (int32_t i = 0; operand_16 && i < 8; i++) {
      if (!slice_equal(&t, register_name(Class_r32, i, false))) continue;
      write(out, register_name(Class_r16, i, false));
      return;
    }
    append_slice(out, t);
  }
}

}  // namespace

void write_instruction_text(stream* out, const uint8_t* bytes, const instruction_decoding* d, uint32_t address,
                            const address_names* names) {
  const instruction_form* f = d->form;
  for (int32_t i = 0; i < d->prefix_count; i++) {
    if (bytes[i] == 0xf0) write(out, "lock "_a);
    if (bytes[i] == 0xf3 && f->prefix != 0xf3) write(out, "rep "_a);
    if (bytes[i] == 0xf2 && f->prefix != 0xf2) write(out, "repne "_a);
  }
  slice name = form_name(f);
  const uint8_t* end = f->mnemonic->data() + f->mnemonic->count;
  if (name.end < end && *name.end == '(') {
    write(out, f->mnemonic);  // "fneni(8087 only)": no operands
    return;
  }
  append_slice(out, name);
  text_context c{bytes, d, address, names, false, d->tail_at};
  const uint8_t* p = name.end;
  bool first = true;
  while (p < end) {
    while (p < end && (*p == ' ' || *p == ',')) p++;
    const uint8_t* start = p;
    while (p < end && *p != ',') p++;
    if (p == start) break;
    write(out, first ? " "_a : ", "_a);
    first = false;
    write_operand(out, slice{start, p}, &c);
  }
}

// --- the image ---

namespace {

// Marks on each byte of a segment.
constexpr uint8_t Mark_start = 1;   // an instruction begins here
constexpr uint8_t Mark_target = 2;  // a call or jump lands here
constexpr uint8_t Mark_label = 4;   // a label goes here

struct image_segment {
  uint32_t address;
  const uint8_t* bytes;
  int32_t size;
  bool code;
  slice name;
  uint8_t* marks;  // size + 1 of them
};

struct symbol {
  uint32_t address;
  slice name;
  int32_t next;  // the next symbol at the same address, -1 for none
};

struct image {
  image_segment segments[Image_segment_capacity];
  int32_t segment_count;
  bool flat;
  uint32_t entry;
  bool stack_header;  // a PT_GNU_STACK header: kova build's default
  symbol* symbols;
  int32_t symbol_count;
};

[[noreturn]] void fail_image(const char* path, const array* why) {
  say("kova: '"_a);
  say_string(path);
  say("' "_a);
  say(why);
  say("\n"_a);
  finish_report(1);
}

// An image is a regular file, opened without blocking (a FIFO no process
// writes would wait for ever) and looked at before a byte is read: a
// device, a FIFO or a directory is refused, and so is one past the limit.
stream* read_image_file(const char* path) {
  int32_t fd = open_file(path, Open_read_large | Open_nonblocking, 0);
  if (fd < 0) fail_on_file("cannot read"_a, path, fd);
  file_status status;
  int32_t looked = status_of_fd(fd, &status);
  if (looked < 0) fail_on_file("cannot read"_a, path, looked);
  if (directory_p(status)) fail_image(path, "is a directory"_a);
  if (!regular_file_p(status)) fail_image(path, "is not a regular file (a device or a FIFO); kova disasm reads files"_a);
  if (status.size > static_cast<uint64_t>(Image_capacity)) fail_image(path, Too_large);
  handle h;
  new_stream(&Heap, Image_capacity + 1, 1, &h);
  stream* s = reinterpret_cast<stream*>(lookup(h));
  int32_t read = read_to_end(fd, s);
  if (read == Stream_full) fail_image(path, Too_large);
  if (read < 0) fail_on_file("cannot read"_a, path, read);
  close_fd(fd);
  return s;
}

uint32_t word_at(const stream* file, uint32_t offset) { return load_word(const_cast<stream*>(file)->data() + offset); }
uint32_t half_at(const stream* file, uint32_t offset) {
  const uint8_t* p = const_cast<stream*>(file)->data() + offset;
  return static_cast<uint32_t>(p[0] | p[1] << 8);
}

bool within_p(const stream* file, uint32_t offset, uint32_t size) {
  uint32_t length = static_cast<uint32_t>(file->write);
  return offset <= length && size <= length - offset;
}

// A NUL-terminated name at offset in a string table within the file; empty
// when it runs past the table.
slice table_string(const stream* file, uint32_t table, uint32_t table_size, uint32_t offset) {
  const uint8_t* data = const_cast<stream*>(file)->data();
  if (offset >= table_size) return slice{data, data};
  const uint8_t* start = data + table + offset;
  const uint8_t* end = start;
  const uint8_t* last = data + table + table_size;
  while (end < last && *end != 0) end++;
  return end < last ? slice{start, end} : slice{data, data};
}

// A name that may stand as a label: a notation name (not two characters, not
// a digit or '-' first) of letters, digits and _ . $ @ -, and not too long.
bool label_name_p(const slice& name) {
  int32_t n = static_cast<int32_t>(name.end - name.start);
  if (n > Longest_label || !is_valid_name(&name)) return false;
  for (const uint8_t* p = name.start; p < name.end; p++) {
    uint8_t c = *p;
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
                 c == '$' || c == '@' || c == '-';
    if (!plain) return false;
  }
  return true;
}

// A segment's name from the section that starts it: .text is code.
bool segment_name_p(const slice& name) {
  if (name.end == name.start || slice_equal(&name, "=="_a)) return false;
  for (const uint8_t* p = name.start; p < name.end; p++) {
    if (*p <= ' ' || *p > '~' || *p == '#') return false;
  }
  return true;
}

constexpr uint32_t Pt_load = 1;
constexpr uint32_t Pt_gnu_stack = 0x6474e551;
constexpr uint32_t Pf_x = 1;
constexpr uint32_t Sht_symtab = 2;
constexpr uint32_t Sht_nobits = 8;
constexpr uint32_t Shf_alloc = 2;
constexpr int32_t Program_header_bytes = 32;
constexpr int32_t Section_header_bytes = 40;
constexpr int32_t Symbol_bytes = 16;
constexpr uint32_t Stt_section = 3;
constexpr uint32_t Stt_file = 4;

void read_sections(const stream* file, image* m) {
  uint32_t shoff = word_at(file, 32);
  uint32_t shentsize = half_at(file, 46), shnum = half_at(file, 48), shstrndx = half_at(file, 50);
  if (shoff == 0 || shentsize != Section_header_bytes || shstrndx >= shnum ||
      !within_p(file, shoff, shnum * Section_header_bytes))
    return;
  auto header = [&](uint32_t i) { return shoff + i * Section_header_bytes; };
  uint32_t names = word_at(file, header(shstrndx) + 16), names_size = word_at(file, header(shstrndx) + 20);
  if (!within_p(file, names, names_size)) return;
  for (uint32_t i = 0; i < shnum; i++) {
    uint32_t h = header(i);
    uint32_t type = word_at(file, h + 4), flags = word_at(file, h + 8), address = word_at(file, h + 12);
    if ((flags & Shf_alloc) != 0 && type != Sht_nobits) {
      for (int32_t s = 0; s < m->segment_count; s++) {
        image_segment& seg = m->segments[s];
        if (seg.address == address && seg.name.start == nullptr)
          seg.name = table_string(file, names, names_size, word_at(file, h));
      }
    }
    if (type != Sht_symtab || m->symbols != nullptr) continue;
    uint32_t table = word_at(file, h + 16), size = word_at(file, h + 20), link = word_at(file, h + 24);
    if (link >= shnum || !within_p(file, table, size)) continue;
    uint32_t strings = word_at(file, header(link) + 16), strings_size = word_at(file, header(link) + 20);
    if (!within_p(file, strings, strings_size)) continue;
    int32_t count = static_cast<int32_t>(size / Symbol_bytes);
    m->symbols = static_cast<symbol*>(allocate_block(&Heap, static_cast<uint32_t>(count + 1) * sizeof(symbol)));
    for (int32_t k = 1; k < count; k++) {
      uint32_t at = table + static_cast<uint32_t>(k) * Symbol_bytes;
      uint32_t type_bits = const_cast<stream*>(file)->data()[at + 12] & 0xf;
      if (half_at(file, at + 14) == 0 || type_bits == Stt_section || type_bits == Stt_file) continue;
      slice name = table_string(file, strings, strings_size, word_at(file, at));
      if (!label_name_p(name)) continue;
      m->symbols[m->symbol_count++] = symbol{word_at(file, at + 4), name, -1};
    }
  }
}

void read_elf(const char* path, const stream* file, image* m) {
  const uint8_t* b = const_cast<stream*>(file)->data();
  if (file->write < 52 || b[0] != 0x7f || b[1] != 'E' || b[2] != 'L' || b[3] != 'F')
    fail_image(path, "is not an ELF file (with --flat, kova disasm takes raw bytes)"_a);
  if (b[4] != 1 || b[5] != 1 || half_at(file, 18) != 3)
    fail_image(path, "is not a 32-bit x86 ELF file (its class, byte order or machine is another)"_a);
  m->entry = word_at(file, 24);
  uint32_t phoff = word_at(file, 28);
  uint32_t phentsize = half_at(file, 42), phnum = half_at(file, 44);
  if (phentsize != Program_header_bytes || !within_p(file, phoff, phnum * Program_header_bytes))
    fail_image(path, "has no program headers inside it"_a);
  for (uint32_t i = 0; i < phnum; i++) {
    uint32_t h = phoff + i * Program_header_bytes;
    uint32_t type = word_at(file, h);
    if (type == Pt_gnu_stack) m->stack_header = true;
    if (type != Pt_load) continue;
    if (m->segment_count == Image_segment_capacity) fail_image(path, "has more than 64 loaded segments"_a);
    uint32_t offset = word_at(file, h + 4), address = word_at(file, h + 8), size = word_at(file, h + 16);
    if (!within_p(file, offset, size)) fail_image(path, "has a segment that runs past the end of the file"_a);
    if (size > 0 && address > 0xffffffffu - (size - 1)) fail_image(path, "has a segment that runs past address 0xffffffff"_a);
    m->segments[m->segment_count++] = image_segment{address, b + offset, static_cast<int32_t>(size),
                                                    (word_at(file, h + 24) & Pf_x) != 0, slice{nullptr, nullptr},
                                                    nullptr};
  }
  if (m->segment_count == 0) fail_image(path, "has no loaded segment"_a);
  read_sections(file, m);
}

// The segment and offset of address; false outside every segment.
bool locate_address(const image* m, uint32_t address, int32_t* segment, int32_t* offset) {
  for (int32_t s = 0; s < m->segment_count; s++) {
    const image_segment& seg = m->segments[s];
    if (address - seg.address < static_cast<uint32_t>(seg.size)) {
      *segment = s;
      *offset = static_cast<int32_t>(address - seg.address);
      return true;
    }
  }
  return false;
}

// locate_address, or the end of a segment (where a label after its last
// byte stands) when no segment holds the address.
bool locate_place(const image* m, uint32_t address, int32_t* segment, int32_t* offset) {
  if (locate_address(m, address, segment, offset)) return true;
  for (int32_t s = 0; s < m->segment_count; s++) {
    const image_segment& seg = m->segments[s];
    if (address - seg.address == static_cast<uint32_t>(seg.size)) {
      *segment = s;
      *offset = seg.size;
      return true;
    }
  }
  return false;
}

bool relative_p(const instruction_form* f) { return f->tail == Tail_rel8 || f->tail == Tail_rel32; }

uint32_t target_of(const uint8_t* bytes, const instruction_decoding* d, uint32_t address) {
  uint32_t raw = little_endian(bytes + d->tail_at, d->tail_size);
  return address + static_cast<uint32_t>(d->length) + static_cast<uint32_t>(sign_extended(raw, d->tail_size));
}

// The first pass: instruction starts and landing places in each code segment.
void mark_code(image* m) {
  for (int32_t s = 0; s < m->segment_count; s++) {
    image_segment& seg = m->segments[s];
    seg.marks = static_cast<uint8_t*>(allocate_block(&Heap, static_cast<uint32_t>(seg.size) + 1));
  }
  for (int32_t s = 0; s < m->segment_count; s++) {
    image_segment& seg = m->segments[s];
    if (!seg.code) continue;
    for (int32_t at = 0; at < seg.size;) {
      instruction_decoding d;
      int32_t length = decode_instruction(seg.bytes + at, seg.size - at, &d);
      if (length == 0) {
        at++;
        continue;
      }
      seg.marks[at] |= Mark_start;
      int32_t ts, to;
      if (relative_p(d.form) && d.tail_size != 2 &&
          locate_place(m, target_of(seg.bytes + at, &d, seg.address + static_cast<uint32_t>(at)), &ts, &to))
        m->segments[ts].marks[to] |= Mark_target;
      at += length;
    }
  }
}

// Where a label may stand: before an instruction in code, anywhere in
// data, and after a segment's last byte (an empty segment's Entry, an end
// marker).
bool label_place_p(const image_segment& seg, int32_t offset) {
  if (offset == seg.size) return true;
  return offset < seg.size && (!seg.code || (seg.marks[offset] & Mark_start) != 0);
}

// The labels: Entry, the symbols (each name once, the first holding it),
// then a name made of its address for every landing place without one;
// sorted by address, ties in that order. first gives an address's first.
struct label_plan {
  uint32_t* addresses;
  slice* names;
  int32_t* order;  // label numbers by address
  int32_t count;
  address_names first;
};

uint32_t hash_name(const slice& s) {
  uint32_t h = 2166136261u;
  for (const uint8_t* p = s.start; p < s.end; p++) h = (h ^ *p) * 16777619u;
  return h;
}

// Sorts order[0..n) by address, stably: a merge of runs of 1, 2, 4 ...
void sort_by_address(int32_t* order, int32_t n, const uint32_t* address) {
  int32_t* from = order;
  int32_t* to = static_cast<int32_t*>(allocate_block(&Heap, static_cast<uint32_t>(n + 1) * 4));
  for (int32_t width = 1; width < n; width *= 2) {
    for (int32_t low = 0; low < n; low += 2 * width) {
      int32_t middle = low + width < n ? low + width : n, high = low + 2 * width < n ? low + 2 * width : n;
      int32_t i = low, j = middle, k = low;
      while (i < middle && j < high) to[k++] = address[from[j]] < address[from[i]] ? from[j++] : from[i++];
      while (i < middle) to[k++] = from[i++];
      while (j < high) to[k++] = from[j++];
    }
    int32_t* t = from;
    from = to;
    to = t;
  }
  if (from != order) memcpy(order, from, static_cast<size_t>(n) * 4);
}

void plan_labels(image* m, label_plan* p) {
  int32_t targets = 0;
  for (int32_t s = 0; s < m->segment_count; s++) {
    for (int32_t i = 0; i <= m->segments[s].size; i++) targets += (m->segments[s].marks[i] & Mark_target) != 0;
  }
  int32_t capacity = targets + m->symbol_count + 1;
  p->addresses = static_cast<uint32_t*>(allocate_block(&Heap, static_cast<uint32_t>(capacity) * 4));
  p->names = static_cast<slice*>(allocate_block(&Heap, static_cast<uint32_t>(capacity) * sizeof(slice)));
  p->order = static_cast<int32_t*>(allocate_block(&Heap, static_cast<uint32_t>(capacity) * 4));
  p->count = 0;
  make_address_names(&p->first, capacity, p->names);
  uint32_t slots = 16;
  while (slots < static_cast<uint32_t>(capacity) * 2) slots *= 2;
  const slice** taken = static_cast<const slice**>(allocate_block(&Heap, slots * sizeof(slice*)));
  auto add = [&](uint32_t address, const slice& name) {
    for (uint32_t i = hash_name(name) & (slots - 1);; i = (i + 1) & (slots - 1)) {
      if (taken[i] == nullptr) break;
      if (slices_equal_p(taken[i], &name)) return;  // a name already taken
    }
    p->addresses[p->count] = address;
    p->names[p->count] = name;
    for (uint32_t i = hash_name(name) & (slots - 1);; i = (i + 1) & (slots - 1)) {
      if (taken[i] != nullptr) continue;
      taken[i] = &p->names[p->count];
      break;
    }
    add_address_name(&p->first, address, p->count++);
  };
  auto placed = [&](uint32_t address) {
    int32_t s, o;
    return locate_place(m, address, &s, &o) && label_place_p(m->segments[s], o);
  };
  if (!m->flat && placed(m->entry)) add(m->entry, slice_of_array("Entry"_a));
  for (int32_t i = 0; i < m->symbol_count; i++) {
    if (placed(m->symbols[i].address)) add(m->symbols[i].address, m->symbols[i].name);
  }
  uint8_t* made = static_cast<uint8_t*>(allocate_block(&Heap, static_cast<uint32_t>(targets) * 9 + 1));
  for (int32_t s = 0; s < m->segment_count; s++) {
    const image_segment& seg = m->segments[s];
    for (int32_t i = 0; i <= seg.size; i++) {
      uint32_t address = seg.address + static_cast<uint32_t>(i);
      if ((seg.marks[i] & Mark_target) == 0 || !label_place_p(seg, i) || address_value(&p->first, address) >= 0) continue;
      uint8_t* start = made;
      *made++ = 'L';
      for (int32_t shift = 28; shift >= 0; shift -= 4) *made++ = Hex_digit_chars[(address >> shift) & 0xf];
      add(address, slice{start, made});
    }
  }
  for (int32_t i = 0; i < p->count; i++) p->order[i] = i;
  sort_by_address(p->order, p->count, p->addresses);
  for (int32_t i = 0; i < p->count; i++) {
    int32_t s, o;
    if (locate_place(m, p->addresses[i], &s, &o)) m->segments[s].marks[o] |= Mark_label;
  }
}

// --- the text ---

void flush_text(stream* out) {
  write_all(1, out->data(), out->write, Standard_output);
  out->write = 0;
}

void end_line(stream* out) {
  append_byte(out, '\n');
  if (out->size - out->write < Line_room) flush_text(out);
}

void pad_from(stream* out, int32_t line_start, int32_t column) {
  append_byte(out, ' ');
  while (out->write - line_start < column) append_byte(out, ' ');
}

// The label lines of the labels at address, from *next in the plan's order.
void write_labels(stream* out, const label_plan* p, int32_t* next, uint32_t address) {
  while (*next < p->count && p->addresses[p->order[*next]] < address) (*next)++;
  for (; *next < p->count && p->addresses[p->order[*next]] == address; (*next)++) {
    append_slice(out, p->names[p->order[*next]]);
    append_byte(out, ':');
    end_line(out);
  }
}

void write_byte_words(stream* out, const uint8_t* bytes, int32_t n) {
  for (int32_t i = 0; i < n; i++) {
    if (i > 0) append_byte(out, ' ');
    append_byte_hex(out, bytes[i]);
  }
}

// Whether operand words give the instruction back: not with 16-bit
// addresses, 3DNow!'s opcode after its operands, a register operand that a
// ModR/M byte of mod 0-2 names, or a target after a ModR/M byte or of 16 bits.
bool operand_words_p(const uint8_t* bytes, const instruction_decoding* d) {
  const instruction_form* f = d->form;
  if (d->address_16 || f->map == Map_0f0f) return false;
  if (d->modrm_at >= 0 && relative_p(f)) return false;
  if (f->mode == Mode_register_any && (bytes[d->modrm_at] >> 6) != 3) return false;
  return !(f->tail == Tail_rel32 && d->operand_16);
}

// " VALUE/NAME", and "/REGISTER" after it where one is given.
void word(stream* out, uint32_t value, const array* name, const array* register_shown = nullptr) {
  append_byte(out, ' ');
  append_value(out, value);
  append_byte(out, '/');
  write(out, name);
  if (register_shown == nullptr) return;
  append_byte(out, '/');
  write(out, register_shown);
}

// The instruction as pack takes it: its prefixes and map bytes, its opcode
// word named, then its operand words.
void write_operand_words(stream* out, const uint8_t* bytes, const instruction_decoding* d, uint32_t address,
                         const label_plan* p) {
  const instruction_form* f = d->form;
  bool operand_16 = d->operand_16 != 0;
  write_byte_words(out, bytes, d->opcode_at + 1);
  append_byte(out, '/');
  append_slice(out, form_name(f));
  if (d->modrm_at >= 0) {
    int32_t modrm = bytes[d->modrm_at];
    int32_t mod = modrm >> 6, reg = modrm >> 3 & 7, rm = modrm & 7;
    bool subop = f->reg == Class_subop || (f->reg == Class_ignored && reg != 0);
    if (subop) word(out, static_cast<uint32_t>(reg), "subop"_a);
    word(out, static_cast<uint32_t>(mod), "mod"_a);
    word(out, static_cast<uint32_t>(rm), "rm32"_a, mod == 3 ? register_name(f->rm, rm, operand_16) : nullptr);
    if (!subop && f->reg != Class_ignored)
      word(out, static_cast<uint32_t>(reg), "r32"_a, register_name(f->reg, reg, operand_16));
    if (d->sib_at >= 0) {
      int32_t sib = bytes[d->sib_at];
      int32_t base = sib & 7, index = sib >> 3 & 7, scale = sib >> 6;
      word(out, static_cast<uint32_t>(base), "base"_a,
           mod == 0 && base == 5 ? nullptr : register_name(Class_r32, base, false));
      if (index != 4 || scale != 0) word(out, static_cast<uint32_t>(index), "index"_a, register_name(Class_r32, index, false));
      if (scale != 0) word(out, static_cast<uint32_t>(scale), "scale"_a);
    }
    if (d->displacement_size > 0)
      word(out, little_endian(bytes + d->displacement_at, d->displacement_size),
           d->displacement_size == 1 ? "disp8"_a : "disp32"_a);
  }
  const uint8_t* tail = bytes + d->tail_at;
  int32_t wide = operand_16 ? 2 : 4;
  const array* wide_name = operand_16 ? "imm16"_a : "imm32"_a;
  switch (f->tail) {
    case Tail_imm8: word(out, tail[0], "imm8"_a); break;
    case Tail_imm16: word(out, little_endian(tail, 2), "imm16"_a); break;
    case Tail_imm32: word(out, little_endian(tail, wide), wide_name); break;
    case Tail_imm16_imm8:
      word(out, little_endian(tail, 2), "imm16"_a);
      word(out, tail[2], "imm8"_a);
      break;
    case Tail_far_pointer:
      word(out, little_endian(tail, wide), wide_name);
      word(out, little_endian(tail + wide, 2), "imm16"_a);
      break;
    case Tail_offset32: word(out, little_endian(tail, 4), "disp32"_a); break;
    case Tail_rel8:
    case Tail_rel32: {
      // survey measures a label from the line's end only after a bare e8,
      // e9 or 0f 8x, or for a disp8: any other target stays a number.
      const array* name = d->tail_size == 1 ? "disp8"_a : "disp32"_a;
      int32_t v = address_value(&p->first, target_of(bytes, d, address));
      bool bare = d->prefix_count == 0 && (bytes[0] == 0xe8 || bytes[0] == 0xe9 || bytes[0] == 0x0f);
      if (v >= 0 && (d->tail_size == 1 || bare)) {
        append_byte(out, ' ');
        append_slice(out, p->names[v]);
        append_byte(out, '/');
        write(out, name);
      } else {
        word(out, little_endian(tail, d->tail_size), name);
      }
      break;
    }
    default: break;
  }
}

void write_instruction_line(stream* out, const uint8_t* bytes, const instruction_decoding* d, uint32_t address,
                            const label_plan* p, bool as_bytes) {
  int32_t line_start = out->write;
  write(out, "  "_a);
  if (!as_bytes && operand_words_p(bytes, d)) {
    write_operand_words(out, bytes, d, address, p);
  } else {
    write_byte_words(out, bytes, d->length);
  }
  pad_from(out, line_start, Comment_column);
  write(out, "# "_a);
  write_instruction_text(out, bytes, d, address, &p->first);
  end_line(out);
}

void write_bytes_line(stream* out, const uint8_t* bytes, int32_t n, const array* comment) {
  int32_t line_start = out->write;
  write(out, "  "_a);
  write_byte_words(out, bytes, n);
  if (comment != nullptr) {
    pad_from(out, line_start, Comment_column);
    write(out, comment);
  }
  end_line(out);
}

// How many bytes from at, up to n, before the next label or (in code) the
// next instruction's start.
int32_t run_before_mark(const image_segment& seg, int32_t at, int32_t n, uint8_t marks) {
  int32_t end = at + 1;
  while (end < seg.size && end - at < n && (seg.marks[end] & marks) == 0) end++;
  return end - at;
}

// A segment's lines. pack takes only whole instructions in code, so in a
// flat image, whose bytes are all one segment, the first that begin none
// open a data segment: the rest is written as bytes, each instruction with
// its comment (flat-survey lays every segment in turn, headers aside).
void write_segment(stream* out, const image_segment& seg, const label_plan* p, int32_t* next, bool flat) {
  bool as_bytes = false;
  for (int32_t at = 0; at < seg.size;) {
    uint32_t address = seg.address + static_cast<uint32_t>(at);
    if ((seg.marks[at] & Mark_label) != 0) write_labels(out, p, next, address);
    const uint8_t* bytes = seg.bytes + at;
    if (!seg.code) {
      int32_t n = run_before_mark(seg, at, Data_bytes_per_line, Mark_label);
      write_bytes_line(out, bytes, n, nullptr);
      at += n;
      continue;
    }
    if ((seg.marks[at] & Mark_start) != 0) {
      instruction_decoding d;
      int32_t length = decode_instruction(bytes, seg.size - at, &d);
      write_instruction_line(out, bytes, &d, address, p, as_bytes);
      at += length;
      continue;
    }
    if (flat && !as_bytes) {
      write(out, "== data "_a);
      write_int32_hex(out, static_cast<int32_t>(address));
      end_line(out);
      as_bytes = true;
    }
    int32_t n = run_before_mark(seg, at, Data_bytes_per_line, Mark_label | Mark_start);
    write_bytes_line(out, bytes, n, "# not an instruction"_a);
    at += n;
  }
  if ((seg.marks[seg.size] & Mark_label) != 0) write_labels(out, p, next, seg.address + static_cast<uint32_t>(seg.size));
}

// The segments' names: the first code segment is code, as survey needs of
// the one it makes executable; others keep their section's name where it
// may stand and is not taken, else data (data-2, data-3 ...).
void name_segments(image* m) {
  uint8_t* made = static_cast<uint8_t*>(allocate_block(&Heap, Image_segment_capacity * 16));
  bool code_named = false;
  for (int32_t s = 0; s < m->segment_count; s++) {
    image_segment& seg = m->segments[s];
    if (seg.code && !code_named) {
      seg.name = slice_of_array("code"_a);
      code_named = true;
      continue;
    }
    bool taken = !segment_name_p(seg.name) || slice_equal(&seg.name, "code"_a);
    for (int32_t t = 0; t < s && !taken; t++) taken = slices_equal_p(&m->segments[t].name, &seg.name);
    if (!taken) continue;
    for (int32_t k = 1;; k++) {
      uint8_t* start = made;
      for (const uint8_t* c = "data"_a->data(); c < "data"_a->data() + 4; c++) *made++ = *c;
      if (k > 1) *made++ = '-', *made++ = static_cast<uint8_t>('0' + k / 10 % 10), *made++ = static_cast<uint8_t>('0' + k % 10);
      seg.name = slice{start, made};
      taken = false;
      for (int32_t t = 0; t < m->segment_count && !taken; t++)
        taken = t != s && slices_equal_p(&m->segments[t].name, &seg.name);
      if (!taken) break;
      made = start;
    }
  }
}

}  // namespace

[[noreturn]] void disassemble(const char* path, bool flat, uint32_t origin) {
  stream* file = read_image_file(path);
  static image m;
  m.flat = flat;
  if (flat) {
    // Its last byte at 0xffffffff at the most: past it, addresses would wrap to 0.
    if (file->write > 0 && static_cast<uint64_t>(origin) + static_cast<uint64_t>(file->write) > 0x100000000ull)
      fail_image(path, "runs past address 0xffffffff from that --origin; give a lower one"_a);
    m.segments[0] = image_segment{origin, file->data(), file->write, true, slice{nullptr, nullptr}, nullptr};
    m.segment_count = 1;
  } else {
    read_elf(path, file, &m);
  }
  name_segments(&m);
  mark_code(&m);
  static label_plan p;
  plan_labels(&m, &p);
  handle h;
  new_stream(&Heap, Output_capacity, 1, &h);
  stream* out = reinterpret_cast<stream*>(lookup(h));
  write(out, "# "_a);
  append_shown(out, reinterpret_cast<const uint8_t*>(path), kernel_string_length(path), 0);  // a newline would end the comment
  write(out, flat ? ", flat from "_a : ", by kova disasm"_a);
  if (flat) append_hex(out, origin);
  end_line(out);
  if (!flat && !m.stack_header) {
    write(out, "# no PT_GNU_STACK header: kova build --exec-stack lays it out the same"_a);
    end_line(out);
  }
  int32_t next = 0;
  for (int32_t s = 0; s < m.segment_count; s++) {
    const image_segment& seg = m.segments[s];
    write(out, "== "_a);
    append_slice(out, seg.name);
    append_byte(out, ' ');
    write_int32_hex(out, static_cast<int32_t>(seg.address));
    end_line(out);
    next = 0;
    write_segment(out, seg, &p, &next, flat);
  }
  flush_text(out);
  exit(0);
}

}  // namespace kova

// --- self-checks ---

namespace kova {

namespace {

struct text_case {
  uint8_t bytes[16];
  int32_t n;
  const array* expected;
  const array* name;
};

// At 0x9000, with a label Back at 0x9000.
constexpr text_case Text_cases[] = {
    {{0x8b, 0x45, 0x08}, 3, "mov eax, [ebp+0x8]"_a, "test-text-disp8"_a},
    {{0x8b, 0x44, 0x8e, 0xf8}, 4, "mov eax, [esi+ecx*4-0x8]"_a, "test-text-sib-negative"_a},
    {{0x8b, 0x0c, 0x25, 0x00, 0x10, 0x00, 0x0a}, 7, "mov ecx, [0xa001000]"_a, "test-text-sib-no-base"_a},
    {{0x64, 0x8b, 0x05, 0x10, 0x00, 0x00, 0x00}, 7, "mov eax, fs:[0x10]"_a, "test-text-segment"_a},
    {{0x67, 0x8b, 0x42, 0x02}, 4, "mov eax, [bp+si+0x2]"_a, "test-text-16-bit-address"_a},
    {{0x66, 0xb8, 0x34, 0x12}, 4, "mov ax, 0x1234"_a, "test-text-66-imm16"_a},
    {{0x83, 0xe9, 0x01}, 3, "sub ecx, 0x1"_a, "test-text-group"_a},
    {{0x0f, 0x20, 0xc0}, 3, "mov eax, cr0"_a, "test-text-rm-register-reg-cr"_a},
    {{0xf3, 0x0f, 0x10, 0xd1}, 4, "movss xmm2, xmm1"_a, "test-text-two-of-one-class"_a},
    {{0xf3, 0xa5}, 2, "rep movs dword es:[edi], dword ds:[esi]"_a, "test-text-rep"_a},
    {{0xa1, 0x00, 0x00, 0x00, 0x0a}, 5, "mov eax, [0xa000000]"_a, "test-text-moffs"_a},
    {{0x9a, 0x00, 0x10, 0x00, 0x09, 0x08, 0x00}, 7, "call 0x8:0x9001000"_a, "test-text-far-pointer"_a},
    {{0xc8, 0x10, 0x00, 0x01}, 4, "enter 0x10, 0x1"_a, "test-text-two-immediates"_a},
    {{0xeb, 0xfe}, 2, "jmp Back"_a, "test-text-target-named"_a},
    {{0xe8, 0x00, 0x00, 0x00, 0x00}, 5, "call 0x9005"_a, "test-text-target-unnamed"_a},
    {{0xd9, 0xc9}, 2, "fxch st(1)"_a, "test-text-x87"_a},
    {{0xdb, 0xe0}, 2, "fneni(8087 only)"_a, "test-text-no-operands"_a},
};

}  // namespace

KOVA_CHECK(test_instruction_text) {
  const slice names[] = {slice_of_array("Back"_a)};
  address_names t;
  make_address_names(&t, 1, names);
  add_address_name(&t, 0x9000, 0);
  for (const text_case& c : Text_cases) {
    instruction_decoding d;
    stream_of<128> out;
    if (decode_instruction(c.bytes, c.n, &d) == c.n) write_instruction_text(&out.s, c.bytes, &d, 0x9000, &t);
    check_ints_equal_named(stream_data_equal(&out.s, c.expected), 1, c.name, ""_a);
  }
}

}  // namespace kova
