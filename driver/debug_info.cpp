// The debugging sections, written straight after the image's loaded bytes
// in the order each needs the one before: the abbreviations, the strings
// (so the compile units know their offsets), the line programs and ranges,
// the compile units, the address ranges, the call frames. Nothing in them
// depends on when or where the build ran but the build directory, which
// --debug-prefix-map rewrites, so the same sources give the same bytes.
#include "driver/debug_info.h"

#include "core/allocation.h"
#include "driver/call_frames.h"
#include "driver/dwarf_numbers.h"
#include "driver/system.h"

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
constexpr uint8_t Abbrev_leaf_unit = 4;  // the units' two forms without children: a source with no function
constexpr uint8_t Abbrev_leaf_unit_without_directory = 5;

constexpr uint8_t Abbreviations[] = {
    Abbrev_unit, 0x11, 1,  // DW_TAG_compile_unit, with children
    0x25, 0x0e,            //   DW_AT_producer     DW_FORM_strp
    0x13, 0x05,            //   DW_AT_language     DW_FORM_data2
    0x03, 0x0e,            //   DW_AT_name         DW_FORM_strp
    0x1b, 0x0e,            //   DW_AT_comp_dir     DW_FORM_strp
    0x11, 0x01,            //   DW_AT_low_pc       DW_FORM_addr: 0, the ranges' base
    0x55, 0x17,            //   DW_AT_ranges       DW_FORM_sec_offset
    0x10, 0x17,            //   DW_AT_stmt_list    DW_FORM_sec_offset
    0, 0,
    Abbrev_unit_without_directory, 0x11, 1,  // the same, when getcwd failed
    0x25, 0x0e,
    0x13, 0x05,
    0x03, 0x0e,
    0x11, 0x01,
    0x55, 0x17,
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
    Abbrev_leaf_unit, 0x11, 0,  // the units again, no children
    0x25, 0x0e,
    0x13, 0x05,
    0x03, 0x0e,
    0x1b, 0x0e,
    0x11, 0x01,
    0x55, 0x17,
    0x10, 0x17,
    0, 0,
    Abbrev_leaf_unit_without_directory, 0x11, 0,
    0x25, 0x0e,
    0x13, 0x05,
    0x03, 0x0e,
    0x11, 0x01,
    0x55, 0x17,
    0x10, 0x17,
    0, 0,
    0,  // the table's end
};

constexpr uint16_t Dw_lang_mips_assembler = 0x8001;  // what assemblers record for hand-written code

// The operand counts of standard opcodes 1 to 12.
constexpr uint8_t Standard_opcode_lengths[Opcode_base - 1] = {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1};

void append_byte_value(stream* s, uint32_t value) { append_little_endian(s, value, 1); }

}  // namespace


namespace {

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

// A row as set_file, advance_line and advance_pc where they are needed,
// then a special opcode.
void append_row_in_full(stream* s, line_state* state, uint32_t address, int32_t file, int32_t line) {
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

// A row of the line program. Inline: most rows are one special opcode,
// written straight into the stream.
inline void append_row(stream* s, line_state* state, uint32_t address, int32_t file, int32_t line) {
  const int32_t line_delta = line - state->line;
  const uint32_t address_delta = address - state->address;
  const uint32_t special = static_cast<uint32_t>(line_delta - Line_base) + Opcode_base + Line_range * address_delta;
  if (file == state->file && line_delta >= Line_base && line_delta < Line_base + Line_range &&
      address_delta <= (255 - Opcode_base) / Line_range && special <= 255 && s->write < s->size) {
    s->data()[s->write++] = static_cast<uint8_t>(special);
    *state = line_state{address, file, line};
    return;
  }
  append_row_in_full(s, state, address, file, line);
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

// A stretch of the code segment whose lines all come from one source, in
// address order; a source's compile unit covers its stretches.
struct code_run {
  int32_t file;        // 1-based
  int32_t first_line;  // the layout's lines [first_line, last_line] hold its bytes
  int32_t last_line;
  uint32_t start;
  uint32_t end;
};

struct code_runs {
  code_run* runs;
  int32_t count;
  int32_t* line_in_file;  // [layout line]: its line in its source where it is one of a run's, else 0
};

// The code segment's lines that became bytes, cut where the source changes.
code_runs find_code_runs(const layout* l, int32_t code, const debug_sources* d) {
  const uint32_t bytes = static_cast<uint32_t>(l->line_count + 1) * sizeof(code_run);
  code_runs r{static_cast<code_run*>(allocate_block(&Heap, bytes)), 0,
              static_cast<int32_t*>(allocate_block(&Heap, static_cast<uint32_t>(l->line_count + 1) * 4))};
  // The sources' joined lines follow one another: where each starts where
  // or after the one before it does, the source of the last line asked
  // about holds the next too, most of the time, without asking.
  bool ascending = true;
  for (int32_t f = 1; f < d->file_count; f++) ascending = ascending && d->files[f - 1].first_line <= d->files[f].first_line;
  int32_t known = 0;                       // that source, 1-based; 0: none
  int32_t known_first = 1, known_end = 0;  // its joined lines
  // The run being made, kept here until the next begins: a store through
  // the arrays could be to anything, to the compiler.
  code_run run{0, 0, 0, 0, 0};
  int32_t* const line_numbers = r.line_in_file;
  const layout_line* const lines = l->lines;
  const int32_t* const joined = d->joined;
  for (int32_t i = 0; i < l->line_count; i++) {
    const layout_line& line = lines[i];
    if (line.segment != code || line.kind != line_kind::bytes || line.size == 0) continue;
    int32_t file, line_in_file;
    const int32_t n = joined[i];
    if (n >= known_first && n < known_end) {
      file = known;
      line_in_file = n - known_first + 1;
    } else if (file_and_line(d, n, &file, &line_in_file)) {
      known = ascending ? file : 0;
      known_first = d->files[file - 1].first_line;
      known_end = !ascending ? 0 : file == d->file_count ? 0x7fffffff : d->files[file].first_line;
    } else {
      continue;
    }
    line_numbers[i] = line_in_file;  // at least 1
    if (run.file == file && run.end == line.address) {
      run.last_line = i;
      run.end = line.address + line.size;
    } else {
      if (run.file != 0) r.runs[r.count++] = run;
      run = code_run{file, i, i, line.address, line.address + line.size};
    }
  }
  if (run.file != 0) r.runs[r.count++] = run;
  return r;
}

// The run that holds address, or null.
const code_run* run_at(const code_runs& r, uint32_t address) {
  int32_t low = 0, high = r.count;  // the runs are in address order
  while (low < high) {
    int32_t middle = (low + high) / 2;
    if (r.runs[middle].end <= address) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low < r.count && address >= r.runs[low].start ? &r.runs[low] : nullptr;
}

// The line program of one source's compile unit: its one file, and a
// sequence for each of its runs, one row a line of pack's text that became
// bytes there, at its first byte.
void append_line_program(stream* s, const layout* l, const code_runs& runs, int32_t file, const debug_sources* d) {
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
  append_mapped_path(s, d->files[file - 1].path, d->maps);  // file_names: the unit's source
  append_unsigned_leb(s, 0);                        //   directory: the build directory
  append_unsigned_leb(s, 0);                        //   modification time: not recorded
  append_unsigned_leb(s, 0);                        //   length: not recorded
  append_byte_value(s, 0);
  close_length(s, header_length_at);

  for (int32_t r = 0; r < runs.count; r++) {
    const code_run& run = runs.runs[r];
    if (run.file != file) continue;
    append_byte_value(s, 0);  // DW_LNE_set_address
    append_unsigned_leb(s, 1 + Address_bytes);
    append_byte_value(s, Dw_lne_set_address);
    append_little_endian(s, run.start, Address_bytes);
    line_state state{run.start, 1, 1};
    const int32_t* const numbers = runs.line_in_file;
    const layout_line* const lines = l->lines;
    for (int32_t i = run.first_line; i <= run.last_line; i++) {
      if (numbers[i] != 0) append_row(s, &state, lines[i].address, 1, numbers[i]);
    }
    append_byte_value(s, Dw_lns_advance_pc);
    append_unsigned_leb(s, run.end - state.address);
    append_byte_value(s, 0);  // DW_LNE_end_sequence
    append_unsigned_leb(s, 1);
    append_byte_value(s, Dw_lne_end_sequence);
  }
  close_length(s, length_at);
}

// A label that becomes a subprogram: a function with bytes.
bool subprogram_p(const label_symbol& s) { return s.kind == label_kind::function && s.kept && s.size > 0; }

}  // namespace

const char* build_directory() {
  char* directory = static_cast<char*>(allocate_block(&Heap, Path_capacity));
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
  const code_runs runs = find_code_runs(l, code, d);
  const int32_t files = d->file_count;
  auto* unit_at = static_cast<uint32_t*>(allocate_block(&Heap, static_cast<uint32_t>(files) * 4 * 4));
  uint32_t* name_at = unit_at + files;     // [file - 1]: each unit's name in .debug_str
  uint32_t* lines_at = name_at + files;    //   its line program in .debug_line
  uint32_t* ranges_at = lines_at + files;  //   its ranges in .debug_ranges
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

  // The strings: each unit's name, the directory, the producer, then each
  // subprogram's name in label order (a function whose first bytes came
  // from no source line has none).
  begin(".debug_str"_a);
  sections[count].strings = true;
  const int32_t strings_at = image->write;
  auto string_offset = [&] { return static_cast<uint32_t>(image->write - strings_at); };
  for (int32_t f = 0; f < files; f++) {
    name_at[f] = string_offset();
    append_mapped_path(image, d->files[f].path, d->maps);
  }
  const uint32_t directory_at = string_offset();
  if (d->directory != nullptr) append_mapped_path(image, d->directory, d->maps);
  const uint32_t producer_at = string_offset();
  append_string(image, "kova ");
  append_bytes_checked(image, Kova_version->data(), static_cast<int32_t>(Kova_version->count));
  append_byte_value(image, 0);
  // Each unit's subprograms, in label order: label i's run and name, and
  // the label after it in its unit (-1: the last).
  auto* label_run = static_cast<const code_run**>(
      allocate_block(&Heap, static_cast<uint32_t>(labels->count + 1) * sizeof(const code_run*)));
  auto* label_name_at = static_cast<uint32_t*>(allocate_block(&Heap, static_cast<uint32_t>(labels->count + 1) * 4));
  auto* next_in_unit = static_cast<int32_t*>(allocate_block(&Heap, static_cast<uint32_t>(labels->count + 1) * 4));
  auto* unit_first = static_cast<int32_t*>(allocate_block(&Heap, static_cast<uint32_t>(files) * 4 * 2));
  int32_t* unit_last = unit_first + files;
  for (int32_t f = 0; f < files; f++) unit_first[f] = unit_last[f] = -1;
  for (int32_t i = 0; i < labels->count; i++) {
    const label_symbol& s = labels->labels[i];
    label_run[i] = subprogram_p(s) && s.segment == code ? run_at(runs, s.address) : nullptr;
    next_in_unit[i] = -1;
    if (label_run[i] == nullptr) continue;
    label_name_at[i] = string_offset();
    append_bytes_checked(image, s.name.start, static_cast<int32_t>(s.name.end - s.name.start));
    append_byte_value(image, 0);
    const int32_t unit = label_run[i]->file - 1;
    if (unit_last[unit] >= 0) {
      next_in_unit[unit_last[unit]] = i;
    } else {
      unit_first[unit] = i;
    }
    unit_last[unit] = i;
  }
  end();

  begin(".debug_line"_a);
  for (int32_t f = 0; f < files; f++) {
    lines_at[f] = static_cast<uint32_t>(image->write) - sections[count].offset;
    append_line_program(image, l, runs, f + 1, d);
  }
  end();

  // Each unit's ranges: its runs, base address 0.
  begin(".debug_ranges"_a);
  const uint32_t ranges_section = static_cast<uint32_t>(image->write);
  for (int32_t f = 0; f < files; f++) {
    ranges_at[f] = static_cast<uint32_t>(image->write) - ranges_section;
    for (int32_t r = 0; r < runs.count; r++) {
      if (runs.runs[r].file != f + 1) continue;
      append_little_endian(image, runs.runs[r].start, Address_bytes);
      append_little_endian(image, runs.runs[r].end, Address_bytes);
    }
    append_little_endian(image, 0, Address_bytes);  // the list's end
    append_little_endian(image, 0, Address_bytes);
  }
  end();

  begin(".debug_info"_a);
  const uint32_t info_section = static_cast<uint32_t>(image->write);
  for (int32_t f = 0; f < files; f++) {
    const int32_t at = image->write;
    unit_at[f] = static_cast<uint32_t>(at) - info_section;
    append_little_endian(image, 0, 4);              // unit_length, closed below
    append_little_endian(image, Dwarf_version, 2);  // version
    append_little_endian(image, 0, 4);              // debug_abbrev_offset
    append_byte_value(image, Address_bytes);        // address_size
    const bool children = unit_first[f] >= 0;
    if (children) {
      append_byte_value(image, d->directory != nullptr ? Abbrev_unit : Abbrev_unit_without_directory);
    } else {
      append_byte_value(image, d->directory != nullptr ? Abbrev_leaf_unit : Abbrev_leaf_unit_without_directory);
    }
    append_little_endian(image, producer_at, 4);
    append_little_endian(image, Dw_lang_mips_assembler, 2);
    append_little_endian(image, name_at[f], 4);
    if (d->directory != nullptr) append_little_endian(image, directory_at, 4);
    append_little_endian(image, 0, Address_bytes);  // low_pc: the ranges' base
    append_little_endian(image, ranges_at[f], 4);
    append_little_endian(image, lines_at[f], 4);
    // The unit's subprograms: the functions that start in one of its runs,
    // each to the run's end at most.
    for (int32_t i = unit_first[f]; i >= 0; i = next_in_unit[i]) {
      const label_symbol& s = labels->labels[i];
      const code_run* run = label_run[i];
      append_byte_value(image, Abbrev_function);
      append_little_endian(image, label_name_at[i], 4);
      int32_t file = 0, line = 0;
      if (!file_and_line(d, d->joined[s.line], &file, &line) || file != f + 1) file = line = 0;
      append_unsigned_leb(image, file == 0 ? 0 : 1);
      append_unsigned_leb(image, static_cast<uint32_t>(line));
      append_little_endian(image, s.address, Address_bytes);
      uint32_t size = s.address + s.size <= run->end ? s.size : run->end - s.address;
      append_little_endian(image, size, 4);
    }
    if (children) append_byte_value(image, 0);  // the unit's children end
    close_length(image, at);
  }
  end();

  begin(".debug_aranges"_a);
  for (int32_t f = 0; f < files; f++) {
    bool has_code = false;
    for (int32_t r = 0; r < runs.count; r++) has_code = has_code || runs.runs[r].file == f + 1;
    if (!has_code) continue;  // a unit with no code has no address ranges
    const int32_t at = image->write;
    append_little_endian(image, 0, 4);                 // unit_length, closed below
    append_little_endian(image, Aranges_version, 2);   // version
    append_little_endian(image, unit_at[f], 4);        // debug_info_offset
    append_byte_value(image, Address_bytes);           // address_size
    append_byte_value(image, 0);                       // segment_selector_size
    append_little_endian(image, 0, 4);                 // to the tuples' alignment, twice the address size
    for (int32_t r = 0; r < runs.count; r++) {
      if (runs.runs[r].file != f + 1) continue;
      append_little_endian(image, runs.runs[r].start, Address_bytes);
      append_little_endian(image, runs.runs[r].end - runs.runs[r].start, 4);
    }
    append_little_endian(image, 0, Address_bytes);     // the end of the list
    append_little_endian(image, 0, 4);
    close_length(image, at);
  }
  end();

  begin(".debug_frame"_a);
  append_call_frames(image, l, code, labels);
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
