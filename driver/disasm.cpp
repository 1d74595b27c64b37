// kova disasm: three passes. The first decodes each code segment from its
// start, noting where every instruction begins and where each call or jump
// lands; the second notes every absolute value and data word that is taken
// for an address; the third writes the text, a label before every place
// either lands (at an instruction's start, or anywhere in data). An
// instruction is operand words where pack takes those back to the same
// bytes, its bytes where it cannot (16-bit addresses, 3DNow!, a target
// after a ModR/M byte), and bytes the table does not decode or the
// processor refuses a line marked /opaque, so that the text always builds.
#include "driver/disasm.h"

#include "core/allocation.h"
#include "core/limits.h"
#include "core/notation.h"
#include "core/number_text.h"
#include "driver/hints.h"
#include "driver/output_files.h"
#include "driver/reports.h"
#include "driver/system.h"

namespace kova {

namespace {

constexpr int32_t Image_capacity = 0x1000000;  // 16 MiB of file, as much as hex writes
constexpr int32_t Image_segment_capacity = Driver_segment_count;  // loaded segments of one image: what kova build makes
constexpr int32_t Output_capacity = 0x10000;   // text gathered before a write
constexpr int32_t Line_room = 0x800;           // more than the longest line written
constexpr int32_t Longest_label = 120;         // a longer symbol's name gives way to a name made from its address,
                                               // so that two references and a comment fit a line of 512 bytes
constexpr int32_t Data_line_room = 360;        // a data line takes no further reference past this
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
constexpr uint8_t Mark_word = 8;    // in data: a word that holds an address begins here
constexpr uint8_t Mark_vector = 16; // in code: a VEX or EVEX instruction begins here
constexpr uint8_t Mark_entry = 32;  // in code: a call lands here, or a symbol or the entry stands here

struct image_segment {
  uint32_t address;
  const uint8_t* bytes;
  int32_t size;
  bool code;
  slice name;
  uint8_t* marks;  // size + 1 of them
  int32_t pad_before = 0;  // zero bytes before the first, so that it keeps its address
  int32_t pad_after = 0;   // zero bytes after the last, up to the end of its page
  int32_t zeros = 0;       // of size, the last ones that the image left to the loader (its bss)
  bool filler = false;     // a segment of zeros after kova build's headers, not the image's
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
  uint32_t headers_end;        // the image's own ELF and program headers, left out, end here (0: none)
  uint32_t headers_address;
  uint32_t left_out_types[8];  // program headers other than loaded segments and the stack's
  int32_t left_out_count;
  bool tls;                    // a PT_TLS header, kept as the text's '#tls' line
  uint32_t tls_address, tls_file_size, tls_memory_size, tls_align;
  const stream* file;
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
constexpr uint32_t Pt_dynamic = 2;
constexpr uint32_t Pt_interp = 3;
constexpr uint32_t Pt_tls = 7;
constexpr uint32_t Et_exec = 2;
constexpr uint32_t Et_dyn = 3;
constexpr uint32_t Pt_gnu_stack = 0x6474e551;
constexpr uint32_t Pf_x = 1;
constexpr uint32_t Pf_w = 2;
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
  m->file = file;
  if (half_at(file, 16) == Et_dyn)
    fail_image(path, "is position-independent (ELF type 3): kova builds static executables at fixed addresses"_a);
  if (half_at(file, 16) != Et_exec) fail_image(path, "is not an executable (its ELF type is not 2)"_a);
  m->entry = word_at(file, 24);
  uint32_t phoff = word_at(file, 28);
  uint32_t phentsize = half_at(file, 42), phnum = half_at(file, 44);
  if (phentsize != Program_header_bytes || !within_p(file, phoff, phnum * Program_header_bytes))
    fail_image(path, "has no program headers inside it"_a);
  uint32_t headers_end = phoff + phnum * Program_header_bytes;
  if (headers_end < 52) headers_end = 52;
  int32_t executable = 0;
  for (uint32_t i = 0; i < phnum; i++) {
    uint32_t h = phoff + i * Program_header_bytes;
    uint32_t type = word_at(file, h);
    if (type == Pt_interp || type == Pt_dynamic)
      fail_image(path, "is dynamically linked (it has a PT_INTERP or PT_DYNAMIC header): kova builds static executables"_a);
    if (type == Pt_tls) {
      if (m->tls) fail_image(path, "has two PT_TLS headers: a program has one template of thread-local storage"_a);
      m->tls = true;
      m->tls_address = word_at(file, h + 8);
      m->tls_file_size = word_at(file, h + 16);
      m->tls_memory_size = word_at(file, h + 20);
      m->tls_align = word_at(file, h + 28);
      continue;
    }
    if (type == Pt_gnu_stack) m->stack_header = true;
    if (type != Pt_load) {
      if (type != Pt_gnu_stack && m->left_out_count < 8) m->left_out_types[m->left_out_count++] = type;
      continue;
    }
    if (m->segment_count == Image_segment_capacity) fail_image(path, "has more than 64 loaded segments"_a);
    uint32_t offset = word_at(file, h + 4), address = word_at(file, h + 8), size = word_at(file, h + 16);
    uint32_t memory = word_at(file, h + 20);
    if (!within_p(file, offset, size)) fail_image(path, "has a segment that runs past the end of the file"_a);
    if (memory < size) fail_image(path, "has a segment whose memory size is below its file size"_a);
    if (memory > 0 && address > 0xffffffffu - (memory - 1))
      fail_image(path, "has a segment that runs past address 0xffffffff"_a);
    if (memory > static_cast<uint32_t>(Image_capacity))
      fail_image(path, "has a segment of 16 MiB or more in memory; kova disasm takes less"_a);
    bool code = (word_at(file, h + 24) & Pf_x) != 0;
    if (code && memory > 0 && (word_at(file, h + 24) & Pf_w) != 0)
      fail_image(path, "has a segment that is both written and executed: kova build's code is read and execute only"_a);
    if (code && memory > 0 && ++executable > 1)
      fail_image(path, "has two executable segments: kova build makes one, the segment named code"_a);
    const uint8_t* bytes = b + offset;
    if (memory > size) {  // the loader's zeros, written out
      uint8_t* all = static_cast<uint8_t*>(allocate_block(&Heap, memory));
      memcpy(all, bytes, size);
      bytes = all;
    }
    image_segment seg{address, bytes, static_cast<int32_t>(memory), code, slice{nullptr, nullptr}, nullptr, 0, 0,
                      static_cast<int32_t>(memory - size)};
    if (offset == 0 && size >= headers_end) {  // the headers: kova build writes its own in their place
      m->headers_end = headers_end;
      m->headers_address = address;
      seg.address += headers_end;
      seg.bytes += headers_end;
      seg.size -= static_cast<int32_t>(headers_end);
      if (seg.size == 0) continue;
    }
    m->segments[m->segment_count++] = seg;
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
        int32_t vector = vector_instruction_length(seg.bytes + at, seg.size - at);
        if (vector > 0) seg.marks[at] |= Mark_start | Mark_vector;
        at += vector > 0 ? vector : 1;
        continue;
      }
      seg.marks[at] |= Mark_start;
      int32_t ts, to;
      if (relative_p(d.form) && d.tail_size != 2 &&
          locate_place(m, target_of(seg.bytes + at, &d, seg.address + static_cast<uint32_t>(at)), &ts, &to))
        m->segments[ts].marks[to] |= d.form->map == Map_one && d.form->opcode == 0xe8 ? Mark_target | Mark_entry : Mark_target;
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

// --- references ---

// The symbols and the entry where they stand in code, as places code is entered.
void mark_entries(image* m) {
  int32_t s, o;
  for (int32_t i = -1; i < m->symbol_count; i++) {
    uint32_t address = i < 0 ? m->entry : m->symbols[i].address;
    if (locate_place(m, address, &s, &o) && m->segments[s].code) m->segments[s].marks[o] |= Mark_entry;
  }
}

// The absolute values of an instruction that may be addresses: a disp32 of
// its ModR/M operand, an imm32, a moffs; where each lies in its bytes.
struct absolute_values {
  int32_t count;
  int32_t at[2];
  bool immediate[2];  // an imm32 (else a disp32 or moffs, written as disp32)
};

void absolute_values_of(const instruction_decoding* d, absolute_values* out) {
  const instruction_form* f = d->form;
  out->count = 0;
  if (d->displacement_size == 4 && !d->address_16) out->at[out->count] = d->displacement_at, out->immediate[out->count++] = false;
  if (f->tail == Tail_imm32 && !d->operand_16) out->at[out->count] = d->tail_at, out->immediate[out->count++] = true;
  if (f->tail == Tail_offset32 && !d->address_16) out->at[out->count] = d->tail_at, out->immediate[out->count++] = false;
}

// An immediate that the instruction only computes with (or, adc, sbb, and,
// xor, test, imul): a number, whatever it looks like. add, sub and cmp take
// addresses too (a loop's end, an offset from a table), so theirs may be one.
bool arithmetic_immediate_p(const uint8_t* bytes, const instruction_decoding* d) {
  const instruction_form* f = d->form;
  if (f->map != Map_one) return false;
  int32_t reg = d->modrm_at >= 0 ? bytes[d->modrm_at] >> 3 & 7 : 0;
  switch (f->opcode) {
    case 0x0d: case 0x15: case 0x1d: case 0x25: case 0x35: case 0xa9: case 0x69: return true;
    case 0x81: return reg != 0 && reg != 5 && reg != 7;
    case 0xf7: return reg <= 1;
    default: return false;
  }
}

// What a value that may be an address is written as.
enum value_kind : int32_t {
  Value_number,     // lies in no segment: a number, no choice made
  Value_reference,  // a label reference
  Value_kept,       // looks like an address but stays a number, for why
};

// Whether value is an address a label can stand at: in data anywhere, in
// code before an instruction, after a segment's last byte.
value_kind address_kind(const image* m, uint32_t value, const array** why) {
  int32_t s, o;
  if (!locate_place(m, value, &s, &o)) return Value_number;
  if (label_place_p(m->segments[s], o)) return Value_reference;
  *why = "inside an instruction, where no label can stand"_a;
  return Value_kept;
}

// Whether a value that lies in code is where code is entered: a function
// (a symbol, the entry, a call's target) or a segment's end.
bool code_entry_p(const image* m, uint32_t value) {
  int32_t s, o;
  if (!locate_place(m, value, &s, &o) || !m->segments[s].code) return true;
  return o == m->segments[s].size || (m->segments[s].marks[o] & Mark_entry) != 0;
}

// The kind of the k-th absolute value of an instruction written as operand words.
value_kind operand_value_kind(const image* m, const uint8_t* bytes, const instruction_decoding* d,
                              const absolute_values* v, int32_t k, const array** why) {
  value_kind kind = address_kind(m, little_endian(bytes + v->at[k], 4), why);
  if (kind == Value_reference && v->immediate[k] && arithmetic_immediate_p(bytes, d)) {
    *why = "an immediate of or, adc, sbb, and, xor, test or imul: taken for a number"_a;
    return Value_kept;
  }
  return kind;
}

uint32_t word_of(const image_segment& seg, int32_t at) { return little_endian(seg.bytes + at, 4); }

// A word of data is in a table of numbers when the aligned words on both
// sides of it hold large values that are no addresses.
bool among_numbers_p(const image* m, const image_segment& seg, int32_t at) {
  const array* why;
  for (int32_t n = at - 4; n <= at + 4; n += 8) {
    if (n < 0 || n + 4 > seg.size) return false;
    uint32_t w = word_of(seg, n);
    if (w <= 0xffff || w >= 0xffff0000u || address_kind(m, w, &why) != Value_number) return false;
  }
  return true;
}
// Whether a word stands in a column of a table of numbers: for some row
// size of 8 to 64 bytes, the words one and two rows before it and after it
// all hold large values that are no addresses.
bool in_column_of_numbers_p(const image* m, const image_segment& seg, int32_t at) {
  const array* why;
  auto number_at = [&](int32_t n) {
    if (n < 0 || n + 4 > seg.size) return false;
    uint32_t w = word_of(seg, n);
    return w > 0xffff && w < 0xffff0000u && address_kind(m, w, &why) == Value_number;
  };
  for (int32_t row = 8; row <= 64; row += 4) {
    if (number_at(at - row) && number_at(at + row) && number_at(at - 2 * row) && number_at(at + 2 * row)) return true;
  }
  return false;
}

// Whether an aligned word beside the one at at holds an address in the
// same segment as value (a table of pointers, of jump targets).
bool beside_its_like_p(const image* m, const image_segment& seg, int32_t at, uint32_t value) {
  int32_t s, o, ns, no;
  const array* ignored;
  if (!locate_place(m, value, &s, &o)) return false;
  for (int32_t n = at - 4; n <= at + 4; n += 8) {
    if (n < 0 || n + 4 > seg.size) continue;
    uint32_t next = word_of(seg, n);
    if (address_kind(m, next, &ignored) == Value_reference && locate_place(m, next, &ns, &no) && ns == s) return true;
  }
  return false;
}

// A word of data that holds an address: not between large numbers, nor in
// a column of them unless beside another address of its segment; and one
// that lies in code only where a function begins or beside another such
// word (a table of jump targets).
value_kind data_word_kind(const image* m, const image_segment& seg, int32_t at, const array** why = nullptr) {
  const array* reason;
  const array** w = why != nullptr ? why : &reason;
  uint32_t value = word_of(seg, at);
  value_kind kind = address_kind(m, value, w);
  if (kind != Value_reference) return kind;
  if (among_numbers_p(m, seg, at)) {
    *w = "a word between large numbers that are no addresses"_a;
    return Value_kept;
  }
  bool beside = beside_its_like_p(m, seg, at, value);
  if (!beside && in_column_of_numbers_p(m, seg, at)) {
    *w = "a word in a column of large numbers that are no addresses (a table's rows)"_a;
    return Value_kept;
  }
  if (beside || code_entry_p(m, value)) return kind;
  *w = "lies in code where no function begins, and no word beside it does"_a;
  return Value_kept;
}

// The second pass: every absolute value that is an address marks its place
// as a landing place, and every word of data that holds one (aligned words
// first, then the others that overlap none of them) is marked.
void mark_references(image* m) {
  for (int32_t s = 0; s < m->segment_count; s++) {
    image_segment& seg = m->segments[s];
    if (!seg.code) continue;
    for (int32_t at = 0; at < seg.size; at++) {
      if ((seg.marks[at] & (Mark_start | Mark_vector)) != Mark_start) continue;
      instruction_decoding d;
      decode_instruction(seg.bytes + at, seg.size - at, &d);
      absolute_values v;
      absolute_values_of(&d, &v);
      for (int32_t k = 0; k < v.count; k++) {
        const array* why;
        if (operand_value_kind(m, seg.bytes + at, &d, &v, k, &why) != Value_reference) continue;
        int32_t ts = 0, to = 0;
        locate_place(m, little_endian(seg.bytes + at + v.at[k], 4), &ts, &to);
        m->segments[ts].marks[to] |= Mark_target;
      }
    }
  }
  for (int32_t s = 0; s < m->segment_count; s++) {
    image_segment& seg = m->segments[s];
    if (seg.code) continue;
    for (int32_t pass = 0; pass < 2; pass++) {
      for (int32_t at = 0; at + 4 <= seg.size; at++) {
        bool aligned = ((seg.address + static_cast<uint32_t>(at)) & 3) == 0;
        if (aligned != (pass == 0)) continue;
        if (pass == 1 && (seg.marks[at] & Mark_word) == 0) {
          bool overlaps = false;
          for (int32_t k = at - 3; k < at + 4; k++) overlaps |= k >= 0 && k < seg.size && (seg.marks[k] & Mark_word) != 0;
          if (overlaps) continue;
        }
        if (data_word_kind(m, seg, at) != Value_reference) continue;
        seg.marks[at] |= Mark_word;
        int32_t ts = 0, to = 0;
        locate_place(m, word_of(seg, at), &ts, &to);
        m->segments[ts].marks[to] |= Mark_target;
        if (pass == 1) at += 3;
      }
    }
  }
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
  uint8_t* made = static_cast<uint8_t*>(allocate_block(&Heap, static_cast<uint32_t>(targets) * 13 + 1));
  for (int32_t s = 0; s < m->segment_count; s++) {
    const image_segment& seg = m->segments[s];
    for (int32_t i = 0; i <= seg.size; i++) {
      uint32_t address = seg.address + static_cast<uint32_t>(i);
      if ((seg.marks[i] & Mark_target) == 0 || !label_place_p(seg, i) || address_value(&p->first, address) >= 0) continue;
      uint8_t* start = made;
      if (seg.code) {
        *made++ = 'L';
      } else {
        for (const uint8_t* c = "Data_"_a->data(); c < "Data_"_a->data() + 5; c++) *made++ = *c;
      }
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

// The values that looked like addresses and were kept numbers, for the
// list at the end of the text; past its capacity only counted.
constexpr int32_t Choice_capacity = 4096;  // a longer list tells how many more

struct choice {
  uint32_t at;     // the instruction's or the data word's address
  uint32_t value;
  const array* why;
};

struct choices {
  choice* list;
  int32_t count;       // all of them, listed or not
  int32_t references;  // values written as label references
};

void note_choice(choices* c, uint32_t at, uint32_t value, const array* why) {
  if (c->count < Choice_capacity) c->list[c->count] = choice{at, value, why};
  c->count++;
}

// The k-th absolute value as a label reference (NAME/WIDTH) where it is
// one, else as a number with the choice noted.
void write_absolute(stream* out, const uint8_t* bytes, const instruction_decoding* d, uint32_t address,
                    const image* m, const label_plan* p, choices* c, bool immediate, const array* width) {
  absolute_values v;
  absolute_values_of(d, &v);
  for (int32_t k = 0; k < v.count; k++) {
    if (v.immediate[k] != immediate) continue;
    uint32_t value = little_endian(bytes + v.at[k], 4);
    const array* why = nullptr;
    value_kind kind = operand_value_kind(m, bytes, d, &v, k, &why);
    int32_t name = kind == Value_reference ? address_value(&p->first, value) : -1;
    if (name >= 0) {
      append_byte(out, ' ');
      append_slice(out, p->names[name]);
      append_byte(out, '/');
      write(out, width);
      c->references++;
      return;
    }
    if (kind == Value_kept) note_choice(c, address, value, why);
    word(out, value, width);
    return;
  }
  word(out, little_endian(bytes + (immediate ? d->tail_at : d->displacement_at), 4), width);
}

// Whether an immediate byte is sign-extended to the operand's size: 83, 6a
// and 6b. Such a byte of 80 to ff is written as the negative value the
// processor uses.
bool sign_extended_imm8_p(const instruction_form* f) {
  return f->map == Map_one && (f->opcode == 0x83 || f->opcode == 0x6a || f->opcode == 0x6b);
}

// The instruction as pack takes it: its prefixes and map bytes, its opcode
// word named, then its operand words.
void write_operand_words(stream* out, const uint8_t* bytes, const instruction_decoding* d, uint32_t address,
                         const image* m, const label_plan* p, choices* c) {
  const instruction_form* f = d->form;
  bool operand_16 = d->operand_16 != 0;
  write_byte_words(out, bytes, d->opcode_at + 1);
  append_byte(out, '/');
  append_slice(out, form_name(f));
  if (d->modrm_at >= 0) {
    int32_t modrm = bytes[d->modrm_at];
    int32_t mod = modrm >> 6, reg = modrm >> 3 & 7, rm = modrm & 7;
    // pack takes a subop for every row whose reg field no register fills,
    // and needs it where the head's rows are a group (f3 0f 1e with reg 0).
    bool subop = f->reg == Class_subop || f->reg == Class_ignored;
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
    if (d->displacement_size == 4) {
      write_absolute(out, bytes, d, address, m, p, c, false, "disp32"_a);
    } else if (d->displacement_size > 0) {
      word(out, little_endian(bytes + d->displacement_at, d->displacement_size), "disp8"_a);
    }
  }
  const uint8_t* tail = bytes + d->tail_at;
  int32_t wide = operand_16 ? 2 : 4;
  const array* wide_name = operand_16 ? "imm16"_a : "imm32"_a;
  switch (f->tail) {
    case Tail_imm8:
      if (sign_extended_imm8_p(f) && tail[0] >= 0x80) {
        append_byte(out, ' ');
        append_byte(out, '-');
        append_value(out, 0x100u - tail[0]);
        write(out, "/imm8"_a);
      } else {
        word(out, tail[0], "imm8"_a);
      }
      break;
    case Tail_imm16: word(out, little_endian(tail, 2), "imm16"_a); break;
    case Tail_imm32:
      if (operand_16) {
        word(out, little_endian(tail, wide), wide_name);
      } else {
        write_absolute(out, bytes, d, address, m, p, c, true, "imm32"_a);
      }
      break;
    case Tail_imm16_imm8:
      word(out, little_endian(tail, 2), "imm16"_a);
      word(out, tail[2], "imm8"_a);
      break;
    case Tail_far_pointer:
      word(out, little_endian(tail, wide), wide_name);
      word(out, little_endian(tail + wide, 2), "imm16"_a);
      break;
    case Tail_offset32: write_absolute(out, bytes, d, address, m, p, c, false, "disp32"_a); break;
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

// A line of bytes that pack takes as they are: the first word marked
// /opaque, the comment after them.
void write_opaque_line(stream* out, const uint8_t* bytes, int32_t n, const slice& comment) {
  int32_t line_start = out->write;
  write(out, "  "_a);
  write_byte_words(out, bytes, 1);
  write(out, "/opaque"_a);
  if (n > 1) append_byte(out, ' ');
  write_byte_words(out, bytes + 1, n - 1);
  pad_from(out, line_start, Comment_column);
  append_slice(out, comment);
  end_line(out);
}

void write_instruction_line(stream* out, const uint8_t* bytes, const instruction_decoding* d, uint32_t address,
                            const image* m, const label_plan* p, choices* c) {
  const array* refusal = processor_refusal(bytes, d);
  if (refusal != nullptr) {
    stream_of<Line_room> text;
    write(&text.s, "# "_a);
    write_instruction_text(&text.s, bytes, d, address, &p->first);
    write(&text.s, ": the processor refuses it: it "_a);
    write(&text.s, refusal);
    write_opaque_line(out, bytes, d->length, slice{text.s.data(), text.s.data() + text.s.write});
    return;
  }
  int32_t line_start = out->write;
  write(out, "  "_a);
  if (operand_words_p(bytes, d)) {
    write_operand_words(out, bytes, d, address, m, p, c);
  } else {
    write_byte_words(out, bytes, d->length);
    absolute_values v;
    absolute_values_of(d, &v);
    const array* why;
    for (int32_t k = 0; k < v.count; k++) {
      if (address_kind(m, little_endian(bytes + v.at[k], 4), &why) != Value_number)
        note_choice(c, address, little_endian(bytes + v.at[k], 4), "in an instruction written as bytes"_a);
    }
  }
  pad_from(out, line_start, Comment_column);
  write(out, "# "_a);
  write_instruction_text(out, bytes, d, address, &p->first);
  end_line(out);
}

// How many bytes from at, up to n, before the next label or (in code) the
// next instruction's start.
int32_t run_before_mark(const image_segment& seg, int32_t at, int32_t n, uint8_t marks) {
  int32_t end = at + 1;
  while (end < seg.size && end - at < n && (seg.marks[end] & marks) == 0) end++;
  return end - at;
}

// A line of data from at: bytes, and a label reference for each word that
// holds an address, up to the next label.
int32_t write_data_line(stream* out, const image* m, const image_segment& seg, int32_t at, const label_plan* p,
                        choices* c) {
  int32_t line_start = out->write;
  write(out, "  "_a);
  int32_t from = at;
  int32_t zeros_from = seg.size - seg.zeros;
  while (at < seg.size && at - from < Data_bytes_per_line &&
         (at == from || ((seg.marks[at] & Mark_label) == 0 && at != zeros_from))) {
    if ((seg.marks[at] & Mark_word) != 0) {
      uint32_t value = word_of(seg, at);
      int32_t name = address_value(&p->first, value);
      bool inside = false;  // a label within the word: its bytes must stay apart
      for (int32_t k = at + 1; k < at + 4; k++) inside |= (seg.marks[k] & Mark_label) != 0;
      if (name >= 0 && at > from &&
          out->write - line_start + static_cast<int32_t>(p->names[name].end - p->names[name].start) > Data_line_room)
        break;  // the reference on the next line: survey reads lines of 512 bytes
      if (at > from) append_byte(out, ' ');
      if (name >= 0 && !inside) {
        append_slice(out, p->names[name]);
        write(out, "/imm32"_a);
        c->references++;
        at += 4;
        continue;
      }
      note_choice(c, seg.address + static_cast<uint32_t>(at), value, "a label stands inside the word"_a);
    } else {
      if (at > from) append_byte(out, ' ');
      const array* why = nullptr;
      if (((seg.address + static_cast<uint32_t>(at)) & 3) == 0 && at + 4 <= seg.size &&
          data_word_kind(m, seg, at, &why) == Value_kept)
        note_choice(c, seg.address + static_cast<uint32_t>(at), word_of(seg, at), why);
    }
    append_byte_hex(out, seg.bytes[at]);
    at++;
  }
  end_line(out);
  return at - from;
}

// A segment's lines. In code, bytes that begin no instruction of the table
// are lines marked /opaque, which pack takes as they are, so the text
// always builds: a VEX or EVEX instruction one a line, other bytes up to the
// next instruction's start.
void write_segment(stream* out, const image_segment& seg, const image* m, const label_plan* p, int32_t* next,
                   choices* c) {
  for (int32_t at = 0; at < seg.size;) {
    uint32_t address = seg.address + static_cast<uint32_t>(at);
    if ((seg.marks[at] & Mark_label) != 0) write_labels(out, p, next, address);
    const uint8_t* bytes = seg.bytes + at;
    if (!seg.code) {
      if (seg.zeros > 0 && at == seg.size - seg.zeros) {
        write(out, "# the zeros that the loader gave the image (its bss), written out"_a);
        end_line(out);
      }
      at += write_data_line(out, m, seg, at, p, c);
      continue;
    }
    if ((seg.marks[at] & Mark_vector) != 0) {
      int32_t length = vector_instruction_length(bytes, seg.size - at);
      write_opaque_line(out, bytes, length, slice_of_array("# a VEX or EVEX instruction, which the table does not describe"_a));
      at += length;
      continue;
    }
    if ((seg.marks[at] & Mark_start) != 0) {
      instruction_decoding d;
      int32_t length = decode_instruction(bytes, seg.size - at, &d);
      write_instruction_line(out, bytes, &d, address, m, p, c);
      at += length;
      continue;
    }
    int32_t n = run_before_mark(seg, at, Data_bytes_per_line, Mark_label | Mark_start);
    write_opaque_line(out, bytes, n, slice_of_array("# not an instruction"_a));
    at += n;
  }
  if ((seg.marks[seg.size] & Mark_label) != 0) write_labels(out, p, next, seg.address + static_cast<uint32_t>(seg.size));
}

constexpr uint32_t Page_bytes = 0x1000;
constexpr uint32_t Elf_header_bytes = 52;

// survey lays the segments back to back after its headers (the ELF header,
// one program header a segment, the '#tls' line's PT_TLS where the image
// has one and kova build's PT_GNU_STACK), and a
// segment keeps the page its header names and takes its place in the page
// from its file offset. So each segment's first byte keeps its address
// with zero bytes before it, within its first page, or where those would
// run below that page, with zero bytes after the segment before it up to
// the end of its page; before the first, a segment of zeros in a free page
// takes kova build's headers. False where the first cannot keep its place.
bool pad_segments(image* m, bool with_padding_segment) {
  int32_t count = m->segment_count + (with_padding_segment ? 1 : 0) + (m->tls ? 1 : 0);
  uint32_t file_offset = Elf_header_bytes + Program_header_bytes * static_cast<uint32_t>(count + 1);
  if (with_padding_segment) file_offset = Page_bytes;
  image_segment* before = nullptr;
  for (int32_t s = 0; s < m->segment_count; s++) {
    image_segment& seg = m->segments[s];
    seg.pad_before = seg.pad_after = 0;
    if (seg.size == 0) continue;
    uint32_t place = seg.address & (Page_bytes - 1);
    uint32_t pad = (place - file_offset) & (Page_bytes - 1);
    if (pad > place) {
      if (before == nullptr) return false;
      before->pad_after = static_cast<int32_t>((0u - file_offset) & (Page_bytes - 1));
      file_offset += static_cast<uint32_t>(before->pad_after);
      pad = place;
    }
    seg.pad_before = static_cast<int32_t>(pad);
    file_offset += pad + static_cast<uint32_t>(seg.size);
    before = &seg;
  }
  return true;
}

bool padded_p(const image* m) {
  for (int32_t s = 0; s < m->segment_count; s++) {
    if (m->segments[s].pad_before != 0 || m->segments[s].pad_after != 0) return true;
  }
  return false;
}

// The page where kova build writes its headers: its first segment's.
uint32_t headers_page(const image* m) {
  return (m->segments[0].address - static_cast<uint32_t>(m->segments[0].pad_before)) & ~(Page_bytes - 1);
}

// An image that kova build lays out as it is keeps its order. Any other
// has its code last, so that code that grows moves no other segment: the
// data keep their addresses, and the code may grow into the free memory
// above it. Where the page of the image's own headers is free, kova
// build's stand there: the kernel gives no AT_PHDR for kova build's images
// (no segment's file bytes hold the headers), and a C library's static
// startup then looks for them where ld put the image's (__ehdr_start).
void place_segments(const char* path, image* m) {
  for (int32_t a = 0; a < m->segment_count; a++) {
    for (int32_t b = a + 1; b < m->segment_count; b++) {
      const image_segment& x = m->segments[a];
      const image_segment& y = m->segments[b];
      if (x.size == 0 || y.size == 0) continue;
      uint32_t x_first = x.address / Page_bytes, x_last = (x.address + static_cast<uint32_t>(x.size - 1)) / Page_bytes;
      uint32_t y_first = y.address / Page_bytes, y_last = (y.address + static_cast<uint32_t>(y.size - 1)) / Page_bytes;
      if (x_first <= y_last && y_first <= x_last)
        fail_image(path, "has two segments in one page of memory, which kova build lays in pages of their own"_a);
    }
  }
  uint32_t lowest = 0xffffffffu;
  for (int32_t s = 0; s < m->segment_count; s++) {
    if (m->segments[s].size > 0 && m->segments[s].address < lowest) lowest = m->segments[s].address;
  }
  uint32_t own_page = m->headers_address & ~(Page_bytes - 1);
  bool own_page_free = m->headers_end != 0 && own_page < (lowest & ~(Page_bytes - 1));
  auto headers_kept = [&] { return !own_page_free || headers_page(m) == own_page; };
  if (pad_segments(m, false) && !padded_p(m) && headers_kept()) return;
  image_segment* ordered = static_cast<image_segment*>(
      allocate_block(&Heap, static_cast<uint32_t>(m->segment_count) * sizeof(image_segment)));
  int32_t n = 0;
  for (int32_t pass = 0; pass < 2; pass++) {
    for (int32_t s = 0; s < m->segment_count; s++) {
      if (m->segments[s].code == (pass == 1)) ordered[n++] = m->segments[s];
    }
  }
  memcpy(m->segments, ordered, static_cast<size_t>(n) * sizeof(image_segment));
  if (pad_segments(m, false) && headers_kept()) return;
  if (m->segment_count == Image_segment_capacity) fail_image(path, "has more than 63 loaded segments"_a);
  uint32_t page = own_page_free ? own_page : (lowest & ~(Page_bytes - 1)) - Page_bytes;
  if (page < 0x08000000u) fail_image(path, "has no free page below its segments for kova build's headers"_a);
  pad_segments(m, true);
  uint32_t headers = Elf_header_bytes + Program_header_bytes * static_cast<uint32_t>(m->segment_count + 2 + (m->tls ? 1 : 0));
  for (int32_t s = m->segment_count; s > 0; s--) m->segments[s] = m->segments[s - 1];
  m->segment_count++;
  int32_t size = static_cast<int32_t>(Page_bytes - headers);
  m->segments[0] = image_segment{page + headers, static_cast<uint8_t*>(allocate_block(&Heap, static_cast<uint32_t>(size))),
                                 size, false, slice_of_array("padding"_a), nullptr};
  m->segments[0].filler = true;
}

// Zero bytes of padding: data lines, or in code lines marked /opaque.
void write_padding(stream* out, bool code, int32_t n, const array* why) {
  if (n == 0) return;
  write(out, why);
  end_line(out);
  static constexpr uint8_t Zeros[Data_bytes_per_line] = {};
  for (int32_t at = 0; at < n; at += Data_bytes_per_line) {
    int32_t k = n - at < Data_bytes_per_line ? n - at : Data_bytes_per_line;
    write(out, "  "_a);
    write_byte_words(out, Zeros, 1);
    if (code) write(out, "/opaque"_a);
    if (k > 1) append_byte(out, ' ');
    write_byte_words(out, Zeros + 1, k - 1);
    end_line(out);
  }
}

const array* header_type_name(uint32_t type) {
  switch (type) {
    case 4: return "PT_NOTE"_a;
    case 6: return "PT_PHDR"_a;
    case 0x6474e550: return "PT_GNU_EH_FRAME"_a;
    case 0x6474e552: return "PT_GNU_RELRO"_a;
    case 0x6474e553: return "PT_GNU_PROPERTY"_a;
    default: return nullptr;
  }
}

// What the text leaves out of the image: its own headers, the program
// headers kova build does not write, and the sections that are not loaded.
void write_left_out(stream* out, const image* m) {
  if (m->headers_end != 0) {
    write(out, "# left out: the image's ELF and program headers at "_a);
    append_hex(out, m->headers_address);
    write(out, " (kova build writes its own at the start of that page)"_a);
    end_line(out);
  }
  if (!m->stack_header) {
    write(out, "# the image has no PT_GNU_STACK header; kova build writes one (a stack that does not execute)"_a);
    end_line(out);
  }
  for (int32_t i = 0; i < m->left_out_count; i++) {
    write(out, "# left out: a program header of type "_a);
    const array* name = header_type_name(m->left_out_types[i]);
    if (name != nullptr) {
      write(out, name);
    } else {
      append_hex(out, m->left_out_types[i]);
    }
    write(out, ", which kova build does not write"_a);
    end_line(out);
  }
  const stream* file = m->file;
  uint32_t shoff = word_at(file, 32);
  uint32_t shnum = half_at(file, 48), shstrndx = half_at(file, 50);
  if (shoff == 0 || half_at(file, 46) != Section_header_bytes || shstrndx >= shnum ||
      !within_p(file, shoff, shnum * Section_header_bytes))
    return;
  uint32_t names = word_at(file, shoff + shstrndx * Section_header_bytes + 16);
  uint32_t names_size = word_at(file, shoff + shstrndx * Section_header_bytes + 20);
  if (!within_p(file, names, names_size)) return;
  bool any = false;
  for (uint32_t i = 1; i < shnum; i++) {
    uint32_t h = shoff + i * Section_header_bytes;
    if ((word_at(file, h + 8) & Shf_alloc) != 0) continue;
    write(out, any ? " "_a : "# left out, not loaded: the sections"_a);
    if (!any) append_byte(out, ' ');
    append_slice(out, table_string(file, names, names_size, word_at(file, h)));
    any = true;
  }
  if (any) end_line(out);
}

// The image's PT_TLS header as the line kova build writes it from: its
// template's first byte by its label (by its address where no label can
// stand there), then its sizes and alignment as the image gives them.
void write_tls_line(stream* out, const image* m, const label_plan* p) {
  write(out, "# the image's thread-local storage: kova build writes its PT_TLS header from the next line"_a);
  end_line(out);
  write(out, "#tls "_a);
  int32_t name = address_value(&p->first, m->tls_address);
  if (name >= 0) {
    append_slice(out, p->names[name]);
  } else {
    append_hex(out, m->tls_address);
  }
  const uint32_t values[] = {m->tls_file_size, m->tls_memory_size, m->tls_align};
  for (uint32_t v : values) {
    append_byte(out, ' ');
    append_value(out, v);
  }
  end_line(out);
  // The kernel gives no AT_PHDR for kova build's images (no segment's file
  // bytes hold the headers), and a static startup then looks at __ehdr_start.
  if (m->headers_end != 0 && headers_page(m) != m->headers_address) {
    write(out, "# note: kova build's headers stand at "_a);
    append_hex(out, headers_page(m));
    write(out, ", not at "_a);
    append_hex(out, m->headers_address);
    write(out, " where the image's own were: a startup that looks for its PT_TLS there will not find it"_a);
    end_line(out);
  }
}

// The guesses, as comments after the last segment.
void write_choices(stream* out, const choices* c) {
  if (c->references == 0 && c->count == 0) return;
  write(out, "# kova disasm took "_a);
  write_int32_decimal(out, c->references);
  write(out, " values for addresses (each a label reference) and kept "_a);
  write_int32_decimal(out, c->count);
  write(out, " that look like one as numbers:"_a);
  end_line(out);
  int32_t listed = c->count < Choice_capacity ? c->count : Choice_capacity;
  for (int32_t i = 0; i < listed; i++) {
    const choice& k = c->list[i];
    write(out, "#   "_a);
    append_hex(out, k.value);
    write(out, " at "_a);
    append_hex(out, k.at);
    write(out, ": "_a);
    write(out, k.why);
    end_line(out);
  }
  if (listed < c->count) {
    write(out, "#   and "_a);
    write_int32_decimal(out, c->count - listed);
    write(out, " more"_a);
    end_line(out);
  }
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
  image m{};
  m.flat = flat;
  if (flat) {
    // Its last byte at 0xffffffff at the most: past it, addresses would wrap to 0.
    if (file->write > 0 && static_cast<uint64_t>(origin) + static_cast<uint64_t>(file->write) > 0x100000000ull)
      fail_image(path, "runs past address 0xffffffff from that --origin; give a lower one"_a);
    m.segments[0] = image_segment{origin, file->data(), file->write, true, slice{nullptr, nullptr}, nullptr};
    m.segment_count = 1;
  } else {
    read_elf(path, file, &m);
    // kova build's PT_TLS header takes its template from the bytes of one
    // segment (a template of no bytes may stand anywhere).
    int32_t s, o;
    if (m.tls && m.tls_file_size > 0 &&
        (!locate_place(&m, m.tls_address, &s, &o) || m.tls_file_size > static_cast<uint32_t>(m.segments[s].size - o)))
      fail_image(path, "has a thread-local storage template (PT_TLS) outside its loaded segments"_a);
  }
  name_segments(&m);
  if (!flat) place_segments(path, &m);
  mark_code(&m);
  mark_entries(&m);
  mark_references(&m);
  // The template's first byte gets a label, which the '#tls' line names.
  int32_t tls_segment, tls_offset;
  if (m.tls && locate_place(&m, m.tls_address, &tls_segment, &tls_offset) &&
      label_place_p(m.segments[tls_segment], tls_offset))
    m.segments[tls_segment].marks[tls_offset] |= Mark_target;
  int32_t entry_segment, entry_offset;
  if (!flat && !(locate_place(&m, m.entry, &entry_segment, &entry_offset) &&
                 label_place_p(m.segments[entry_segment], entry_offset)))
    fail_image(path, "starts at an address where no instruction that kova disasm decodes begins"_a);
  label_plan p{};
  plan_labels(&m, &p);
  handle h;
  new_stream(&Heap, Output_capacity, 1, &h);
  stream* out = reinterpret_cast<stream*>(lookup(h));
  write(out, "# "_a);
  append_shown(out, reinterpret_cast<const uint8_t*>(path), kernel_string_length(path), 0);  // a newline would end the comment
  write(out, flat ? ", flat from "_a : ", by kova disasm"_a);
  if (flat) append_hex(out, origin);
  end_line(out);
  if (!flat) {
    write_left_out(out, &m);
    write(out, "# laid out for kova build without --exec-stack: each segment at its address"_a);
    end_line(out);
  }
  if (m.tls) write_tls_line(out, &m, &p);
  choices c{static_cast<choice*>(allocate_block(&Heap, Choice_capacity * sizeof(choice))), 0, 0};
  int32_t next = 0;
  for (int32_t s = 0; s < m.segment_count; s++) {
    const image_segment& seg = m.segments[s];
    write(out, "== "_a);
    append_slice(out, seg.name);
    append_byte(out, ' ');
    write_int32_hex(out, static_cast<int32_t>(seg.address - static_cast<uint32_t>(seg.pad_before)));
    end_line(out);
    if (seg.filler) {
      write(out, "# padding: zeros after kova build's headers to the end of their page, so that the segments"_a);
      write(out, " below keep their addresses"_a);
      end_line(out);
    }
    write_padding(out, seg.code, seg.pad_before, "# padding: the bytes below begin at their address"_a);
    next = 0;
    write_segment(out, seg, &m, &p, &next, &c);
    write_padding(out, seg.code, seg.pad_after, "# padding to the end of the page"_a);
  }
  write_choices(out, &c);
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
