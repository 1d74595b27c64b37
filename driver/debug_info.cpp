// The debugging sections, written straight after the image's loaded bytes
// in the order each needs the one before: the abbreviations, the strings
// (so the compile unit knows their offsets), the line program, the compile
// unit and the address ranges. Nothing in them depends on when or where the
// build ran but the build directory, which --debug-prefix-map rewrites, so
// the same sources give the same bytes.
#include "driver/debug_info.h"

#include "core/allocation.h"
#include "core/instructions.h"
#include "driver/output_files.h"

namespace kova {


namespace {

constexpr int32_t Sys_getcwd = 183;
constexpr int32_t Address_bytes = 4;

constexpr uint16_t Dwarf_version = 4;
constexpr uint16_t Aranges_version = 2;  // .debug_aranges has its own numbering; 2 goes with DWARF 4

// The line program's parameters, as assemblers choose them: a special
// opcode moves the line by -5..8 and the address by up to 17 bytes at once.
constexpr int32_t Line_base = -5;
constexpr int32_t Line_range = 14;
constexpr int32_t Opcode_base = 13;

constexpr uint8_t Dw_lns_advance_pc = 2;
constexpr uint8_t Dw_lns_advance_line = 3;
constexpr uint8_t Dw_lns_set_file = 4;
constexpr uint8_t Dw_lne_end_sequence = 1;
constexpr uint8_t Dw_lne_set_address = 2;

// The abbreviation codes of the table below.
constexpr uint8_t Abbrev_unit = 1;
constexpr uint8_t Abbrev_unit_without_directory = 2;
constexpr uint8_t Abbrev_function = 3;

constexpr uint8_t Abbreviations[] = {
    Abbrev_unit, 0x11, 1,  // DW_TAG_compile_unit, with children
    0x25, 0x0e,            //   DW_AT_producer     DW_FORM_strp
    0x13, 0x05,            //   DW_AT_language     DW_FORM_data2
    0x03, 0x0e,            //   DW_AT_name         DW_FORM_strp
    0x1b, 0x0e,            //   DW_AT_comp_dir     DW_FORM_strp
    0x11, 0x01,            //   DW_AT_low_pc       DW_FORM_addr
    0x12, 0x06,            //   DW_AT_high_pc      DW_FORM_data4: the length
    0x10, 0x17,            //   DW_AT_stmt_list    DW_FORM_sec_offset
    0, 0,
    Abbrev_unit_without_directory, 0x11, 1,  // the same, when getcwd failed
    0x25, 0x0e,
    0x13, 0x05,
    0x03, 0x0e,
    0x11, 0x01,
    0x12, 0x06,
    0x10, 0x17,
    0, 0,
    Abbrev_function, 0x2e, 0,  // DW_TAG_subprogram, no children
    0x03, 0x0e,                //   DW_AT_name         DW_FORM_strp
    0x3f, 0x19,                //   DW_AT_external     DW_FORM_flag_present
    0x3a, 0x0f,                //   DW_AT_decl_file    DW_FORM_udata
    0x3b, 0x0f,                //   DW_AT_decl_line    DW_FORM_udata
    0x11, 0x01,                //   DW_AT_low_pc       DW_FORM_addr
    0x12, 0x06,                //   DW_AT_high_pc      DW_FORM_data4: the length
    0, 0,
    0,  // the table's end
};

constexpr uint16_t Dw_lang_mips_assembler = 0x8001;  // what assemblers record for hand-written code

// The call frame information every function's entry shares: the return
// address just pushed by the call, nothing else moved.
constexpr uint8_t Dwarf_eip = 8;  // i386's DWARF register numbers: eax 0 .. edi 7, eip 8
constexpr uint8_t Dwarf_ebp = 5;
constexpr uint8_t Common_information_entry[] = {
    0xff, 0xff, 0xff, 0xff,  // CIE_id: this is the common entry
    4,                       // version
    0,                       // augmentation: ""
    4,                       // address_size
    0,                       // segment_selector_size
    1,                       // code_alignment_factor
    0x7c,                    // data_alignment_factor: -4
    Dwarf_eip,               // return_address_register
    0x0c, 4, 4,              // DW_CFA_def_cfa: esp + 4
    0x80 | Dwarf_eip, 1,     // DW_CFA_offset: eip at cfa - 4
    0x08, 3, 0x08, 5,        // DW_CFA_same_value: ebx, ebp,
    0x08, 6, 0x08, 7,        //   esi, edi
};
static_assert((4 + sizeof Common_information_entry) % 4 == 0, "entries keep the address size's alignment");
// After push %ebp: the frame is 4 bytes deeper, the caller's ebp below the
// return address.
constexpr uint8_t Frame_after_push_ebp[] = {
    0x40 | 1,                // DW_CFA_advance_loc: 1 byte
    0x0e, 8,                 // DW_CFA_def_cfa_offset: esp + 8
    0x80 | Dwarf_ebp, 2,     // DW_CFA_offset: ebp at cfa - 8
};

// The operand counts of standard opcodes 1 to 12.
constexpr uint8_t Standard_opcode_lengths[Opcode_base - 1] = {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1};

void append_byte_value(stream* s, uint32_t value) { append_little_endian(s, value, 1); }

void append_unsigned_leb(stream* s, uint32_t value) {
  do {
    uint32_t byte = value & 0x7f;
    value >>= 7;
    append_byte_value(s, value != 0 ? byte | 0x80 : byte);
  } while (value != 0);
}

void append_signed_leb(stream* s, int32_t value) {
  for (;;) {
    uint32_t byte = static_cast<uint32_t>(value) & 0x7f;
    value >>= 7;  // arithmetic: the sign stays
    bool done = (value == 0 && (byte & 0x40) == 0) || (value == -1 && (byte & 0x40) != 0);
    append_byte_value(s, done ? byte : byte | 0x80);
    if (done) return;
  }
}

void append_string(stream* s, const char* text) {
  while (*text != 0) append_byte_value(s, static_cast<uint8_t>(*text++));
}

// path as recorded: the last map whose OLD begins it puts NEW in its place;
// NUL-terminated.
void append_mapped_path(stream* s, const char* path, const prefix_map_list& maps) {
  const char* rest = path;
  for (int32_t i = maps.count - 1; i >= 0; i--) {
    const char* map = maps.maps[i];
    int32_t old_length = 0;
    while (map[old_length] != 0 && map[old_length] != '=') old_length++;
    int32_t matched = 0;
    while (matched < old_length && path[matched] == map[matched]) matched++;
    if (matched < old_length || map[old_length] == 0) continue;
    append_string(s, map + old_length + 1);
    rest = path + old_length;
    break;
  }
  append_string(s, rest);
  append_byte_value(s, 0);
}

// The line program's state, and a row added to it at a time.
struct line_state {
  uint32_t address;
  int32_t file;
  int32_t line;
};

void append_row(stream* s, line_state* state, uint32_t address, int32_t file, int32_t line) {
  if (file != state->file) {
    append_byte_value(s, Dw_lns_set_file);
    append_unsigned_leb(s, static_cast<uint32_t>(file));
  }
  int32_t line_delta = line - state->line;
  if (line_delta < Line_base || line_delta >= Line_base + Line_range) {
    append_byte_value(s, Dw_lns_advance_line);
    append_signed_leb(s, line_delta);
    line_delta = 0;
  }
  uint32_t address_delta = address - state->address;
  constexpr uint32_t Special_address_reach = (255 - Opcode_base) / Line_range;
  uint32_t special = static_cast<uint32_t>(line_delta - Line_base) + Opcode_base;
  if (address_delta <= Special_address_reach && special + Line_range * address_delta <= 255) {
    special += Line_range * address_delta;
  } else {
    append_byte_value(s, Dw_lns_advance_pc);
    append_unsigned_leb(s, address_delta);
  }
  append_byte_value(s, special);  // a row with the address and line advanced
  *state = line_state{address, file, line};
}

// Writes a length word's value: the bytes after it up to the stream's end.
void close_length(stream* s, int32_t at) {
  store_word(s->data() + at, static_cast<uint32_t>(s->write - at - 4));
}

// The file (1-based, in the sources' order) and line that joined line n is.
bool file_and_line(const debug_sources* d, int32_t n, int32_t* file, int32_t* line) {
  if (n <= 0) return false;
  const source_file* f = locate(d->files, d->file_count, n, line);
  if (f == nullptr) return false;
  *file = static_cast<int32_t>(f - d->files) + 1;
  return true;
}

// The line program of the code segment: one row a line of pack's text that
// became bytes there, at its first byte.
void append_line_program(stream* s, const layout* l, int32_t code, const debug_sources* d) {
  const int32_t length_at = s->write;
  append_little_endian(s, 0, 4);                    // unit_length, closed below
  append_little_endian(s, Dwarf_version, 2);        // version
  const int32_t header_length_at = s->write;
  append_little_endian(s, 0, 4);                    // header_length, closed below
  append_byte_value(s, 1);                          // minimum_instruction_length
  append_byte_value(s, 1);                          // maximum_operations_per_instruction
  append_byte_value(s, 1);                          // default_is_stmt
  append_byte_value(s, static_cast<uint8_t>(Line_base));  // line_base
  append_byte_value(s, Line_range);                 // line_range
  append_byte_value(s, Opcode_base);                // opcode_base
  append_bytes(s, Standard_opcode_lengths, Opcode_base - 1);
  append_byte_value(s, 0);                          // include_directories: none beyond the build directory
  for (int32_t i = 0; i < d->file_count; i++) {     // file_names
    append_mapped_path(s, d->files[i].path, d->maps);
    append_unsigned_leb(s, 0);                      //   directory: the build directory
    append_unsigned_leb(s, 0);                      //   modification time: not recorded
    append_unsigned_leb(s, 0);                      //   length: not recorded
  }
  append_byte_value(s, 0);
  close_length(s, header_length_at);

  const layout_segment& seg = l->segments[code];
  append_byte_value(s, 0);  // DW_LNE_set_address
  append_unsigned_leb(s, 1 + Address_bytes);
  append_byte_value(s, Dw_lne_set_address);
  append_little_endian(s, seg.address, Address_bytes);
  line_state state{seg.address, 1, 1};
  for (int32_t i = 0; i < l->line_count; i++) {
    const layout_line& line = l->lines[i];
    if (line.segment != code || line.kind != line_kind::bytes || line.size == 0) continue;
    int32_t file, line_in_file;
    if (!file_and_line(d, d->joined[i], &file, &line_in_file)) continue;
    append_row(s, &state, line.address, file, line_in_file);
  }
  append_byte_value(s, Dw_lns_advance_pc);
  append_unsigned_leb(s, seg.address + seg.size - state.address);
  append_byte_value(s, 0);  // DW_LNE_end_sequence
  append_unsigned_leb(s, 1);
  append_byte_value(s, Dw_lne_end_sequence);
  close_length(s, length_at);
}

// One frame description a function: its first instruction, where the
// call's rule holds whatever the function does, and where it begins with
// push %ebp; mov %esp,%ebp the two of them. From there on the frame is
// either the one %ebp holds or one no table can say without following
// every path through the code, and a debugger reads the instructions.
void append_frame_description(stream* s, const layout* l, int32_t code, uint32_t address, uint32_t size) {
  const uint8_t* bytes = layout_bytes_at(l, code, address, static_cast<int32_t>(size));
  if (bytes == nullptr) return;
  int32_t first = instruction_length(bytes, static_cast<int32_t>(size));
  if (first <= 0) return;
  bool frame = size >= 3 && bytes[0] == 0x55 && ((bytes[1] == 0x89 && bytes[2] == 0xe5) || (bytes[1] == 0x8b && bytes[2] == 0xec));
  const int32_t length_at = s->write;
  append_little_endian(s, 0, 4);                    // length, closed below
  append_little_endian(s, 0, 4);                    // CIE_pointer: the common entry, at 0
  append_little_endian(s, address, Address_bytes);  // initial_location
  append_little_endian(s, frame ? 3 : static_cast<uint32_t>(first), 4);  // address_range
  if (frame) append_bytes(s, Frame_after_push_ebp, sizeof Frame_after_push_ebp);
  while ((s->write - length_at) % Address_bytes != 0) append_byte_value(s, 0);  // DW_CFA_nop
  store_word(s->data() + length_at, static_cast<uint32_t>(s->write - length_at - 4));
}

// A label that becomes a subprogram: a function with bytes.
bool subprogram_p(const label_symbol& s) { return s.kind == label_kind::function && s.kept && s.size > 0; }

}  // namespace

void append_little_endian(stream* s, uint32_t value, int32_t bytes) {
  uint8_t b[4];
  for (int32_t i = 0; i < bytes; i++) b[i] = static_cast<uint8_t>(value >> (8 * i));
  append_bytes(s, b, bytes);
}

const char* build_directory() {
  static constinit char directory[Path_capacity] = {};
  int32_t got = syscall2(Sys_getcwd, reinterpret_cast<int32_t>(directory), Path_capacity);
  return got > 0 ? directory : nullptr;
}

int32_t append_debug_sections(stream* image, const layout* l, const label_set* labels, const debug_sources* d,
                              debug_section* sections) {
  int32_t code = -1;
  for (int32_t i = 0; i < l->segment_count && code < 0; i++) {
    if (l->segments[i].code) code = i;
  }
  if (code < 0 || d->file_count <= 0) return 0;
  const layout_segment& seg = l->segments[code];
  int32_t count = 0;
  auto begin = [&](const array* name) {
    sections[count] = debug_section{name, static_cast<uint32_t>(image->write), 0, false};
  };
  auto end = [&] {
    sections[count].size = static_cast<uint32_t>(image->write) - sections[count].offset;
    count++;
  };

  begin(".debug_abbrev"_a);
  append_bytes_checked(image, Abbreviations, sizeof Abbreviations);
  end();

  // The strings: the unit's, then each subprogram's name in label order.
  begin(".debug_str"_a);
  sections[count].strings = true;
  const int32_t strings_at = image->write;
  auto string_offset = [&] { return static_cast<uint32_t>(image->write - strings_at); };
  const uint32_t name_at = string_offset();
  append_mapped_path(image, d->files[0].path, d->maps);
  const uint32_t directory_at = string_offset();
  if (d->directory != nullptr) append_mapped_path(image, d->directory, d->maps);
  const uint32_t producer_at = string_offset();
  append_string(image, "kova ");
  append_bytes_checked(image, Kova_version->data(), static_cast<int32_t>(Kova_version->count));
  append_byte_value(image, 0);
  const uint32_t function_names_at = string_offset();
  for (int32_t i = 0; i < labels->count; i++) {
    const label_symbol& s = labels->labels[i];
    if (!subprogram_p(s)) continue;
    append_bytes_checked(image, s.name.start, static_cast<int32_t>(s.name.end - s.name.start));
    append_byte_value(image, 0);
  }
  end();

  begin(".debug_line"_a);
  append_line_program(image, l, code, d);
  end();

  begin(".debug_info"_a);
  const int32_t unit_at = image->write;
  append_little_endian(image, 0, 4);              // unit_length, closed below
  append_little_endian(image, Dwarf_version, 2);  // version
  append_little_endian(image, 0, 4);              // debug_abbrev_offset
  append_byte_value(image, Address_bytes);        // address_size
  append_byte_value(image, d->directory != nullptr ? Abbrev_unit : Abbrev_unit_without_directory);
  append_little_endian(image, producer_at, 4);
  append_little_endian(image, Dw_lang_mips_assembler, 2);
  append_little_endian(image, name_at, 4);
  if (d->directory != nullptr) append_little_endian(image, directory_at, 4);
  append_little_endian(image, seg.address, Address_bytes);
  append_little_endian(image, seg.size, 4);
  append_little_endian(image, 0, 4);  // the line program's offset in .debug_line
  uint32_t function_name_at = function_names_at;
  for (int32_t i = 0; i < labels->count; i++) {
    const label_symbol& s = labels->labels[i];
    if (!subprogram_p(s)) continue;
    append_byte_value(image, Abbrev_function);
    append_little_endian(image, function_name_at, 4);
    function_name_at += static_cast<uint32_t>(s.name.end - s.name.start) + 1;
    int32_t file = 0, line = 0;
    if (!file_and_line(d, d->joined[s.line], &file, &line)) file = line = 0;
    append_unsigned_leb(image, static_cast<uint32_t>(file));
    append_unsigned_leb(image, static_cast<uint32_t>(line));
    append_little_endian(image, s.address, Address_bytes);
    append_little_endian(image, s.size, 4);
  }
  append_byte_value(image, 0);  // the unit's children end
  close_length(image, unit_at);
  end();

  begin(".debug_aranges"_a);
  const int32_t ranges_at = image->write;
  append_little_endian(image, 0, 4);                 // unit_length, closed below
  append_little_endian(image, Aranges_version, 2);   // version
  append_little_endian(image, 0, 4);                 // debug_info_offset
  append_byte_value(image, Address_bytes);           // address_size
  append_byte_value(image, 0);                       // segment_selector_size
  append_little_endian(image, 0, 4);                 // to the tuples' alignment, twice the address size
  append_little_endian(image, seg.address, Address_bytes);
  append_little_endian(image, seg.size, 4);
  append_little_endian(image, 0, Address_bytes);     // the end of the list
  append_little_endian(image, 0, 4);
  close_length(image, ranges_at);
  end();

  begin(".debug_frame"_a);
  append_little_endian(image, sizeof Common_information_entry, 4);  // length
  append_bytes_checked(image, Common_information_entry, sizeof Common_information_entry);
  for (int32_t i = 0; i < labels->count; i++) {
    const label_symbol& s = labels->labels[i];
    if (subprogram_p(s)) append_frame_description(image, l, code, s.address, s.size);
  }
  end();
  return count;
}

namespace {

// LEB128 encodings and the line program's choice between a special opcode
// and an explicit advance.
KOVA_CHECK(test_debug_info_encodings) {
  struct leb_case {
    int32_t value;
    bool is_signed;
    const array* expected;
    const array* name;
  };
  const leb_case cases[] = {
      {0, false, "\x00"_a, "test-uleb-0"_a},
      {127, false, "\x7f"_a, "test-uleb-127"_a},
      {128, false, "\x80\x01"_a, "test-uleb-128"_a},
      {0x12345, false, "\xc5\xc6\x04"_a, "test-uleb-12345"_a},
      {-1, false, "\xff\xff\xff\xff\x0f"_a, "test-uleb-ffffffff"_a},
      {0, true, "\x00"_a, "test-sleb-0"_a},
      {63, true, "\x3f"_a, "test-sleb-63"_a},
      {64, true, "\xc0\x00"_a, "test-sleb-64"_a},
      {-1, true, "\x7f"_a, "test-sleb-minus-1"_a},
      {-64, true, "\x40"_a, "test-sleb-minus-64"_a},
      {-65, true, "\xbf\x7f"_a, "test-sleb-minus-65"_a},
  };
  for (const leb_case& c : cases) {
    stream_of<8> out;
    if (c.is_signed) {
      append_signed_leb(&out.s, c.value);
    } else {
      append_unsigned_leb(&out.s, static_cast<uint32_t>(c.value));
    }
    check_stream_data_equal(&out.s, c.expected, c.name);
  }
  struct row_case {
    uint32_t address;
    int32_t file;
    int32_t line;
    const array* expected;
    const array* name;
  };
  // From address 0x100, file 1, line 10.
  const row_case rows[] = {
      {0x100, 1, 10, "\x12"_a, "test-row-same-place"_a},                   // (0 + 5) + 13
      {0x102, 1, 11, "\x2f"_a, "test-row-special"_a},                      // (1 + 5) + 14 * 2 + 13
      {0x111, 1, 5, "\xfb"_a, "test-row-special-at-its-reach"_a},          // (-5 + 5) + 14 * 17 + 13
      {0x111, 1, 18, "\x02\x11\x1a"_a, "test-row-beyond-its-reach"_a},     // 8 lines on: 264 is no opcode
      {0x112, 1, 11, "\x02\x12\x13"_a, "test-row-advance-pc"_a},           // 18 bytes: an explicit advance
      {0x101, 1, 4, "\x03\x7a\x20"_a, "test-row-advance-line-back"_a},     // -6 lines: beyond a special's reach
      {0x103, 2, 1, "\x04\x02\x03\x77\x3c"_a, "test-row-another-file"_a},  // set_file 2, then line 1
  };
  for (const row_case& r : rows) {
    stream_of<16> out;
    line_state state{0x100, 1, 10};
    append_row(&out.s, &state, r.address, r.file, r.line);
    check_stream_data_equal(&out.s, r.expected, r.name);
  }
}

// The last matching map wins, a map must match the path's start, and a
// path no map matches is kept as given.
KOVA_CHECK(test_debug_info_prefix_maps) {
  char m1[] = "/home/a=.";
  char m2[] = "/home/a/b=B";
  char m3[] = "no-equals";
  char* maps[] = {m1, m2, m3};
  struct map_case {
    const char* path;
    int32_t count;
    const array* expected;
    const array* name;
  };
  const map_case cases[] = {
      {"/home/a/b/c.kova", 2, "B/c.kova\0"_a, "test-prefix-map-last-wins"_a},
      {"/home/a/x.kova", 2, "./x.kova\0"_a, "test-prefix-map-first-applies"_a},
      {"/home/ab", 1, ".b\0"_a, "test-prefix-map-a-plain-prefix"_a},
      {"x/home/a", 2, "x/home/a\0"_a, "test-prefix-map-only-at-the-start"_a},
      {"no-equals", 3, "no-equals\0"_a, "test-prefix-map-without-equals"_a},
  };
  for (const map_case& c : cases) {
    stream_of<32> out;
    append_mapped_path(&out.s, c.path, prefix_map_list{maps, c.count});
    check_stream_data_equal(&out.s, c.expected, c.name);
  }
}

}  // namespace

}  // namespace kova
