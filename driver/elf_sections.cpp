// Section headers, the debugging sections and a symbol table after survey's
// image. Everything is appended past the loaded bytes and only the ELF
// header's section fields are patched, so the program headers, the entry
// point and every loaded byte stay survey's.
#include "driver/elf_sections.h"

#include "core/allocation.h"
#include "driver/debug_info.h"
#include "driver/dwarf_numbers.h"
#include "driver/labels.h"
#include "driver/build.h"
#include "survey/survey.h"

namespace kova {

namespace {

// The ELF header's section fields.
constexpr int32_t E_shoff = 32;
constexpr int32_t E_shentsize = 46;
constexpr int32_t E_shnum = 48;
constexpr int32_t E_shstrndx = 50;

constexpr int32_t Section_header_bytes = 40;
constexpr int32_t Symbol_bytes = 16;
constexpr int32_t Word_alignment = 4;

constexpr uint32_t Sht_progbits = 1;
constexpr uint32_t Sht_symtab = 2;
constexpr uint32_t Sht_strtab = 3;
constexpr uint32_t Shf_write = 1;
constexpr uint32_t Shf_alloc = 2;
constexpr uint32_t Shf_execinstr = 4;
constexpr uint32_t Shf_merge = 0x10;
constexpr uint32_t Shf_strings = 0x20;

constexpr uint8_t Stb_local = 0;
constexpr uint8_t Stb_global = 1;
constexpr uint8_t Stt_notype = 0;
constexpr uint8_t Stt_object = 1;
constexpr uint8_t Stt_func = 2;

void append_word(stream* s, uint32_t value) { append_little_endian(s, value, 4); }
void append_half(stream* s, uint32_t value) { append_little_endian(s, value, 2); }

void append_slice(stream* s, const slice* text) {
  append_bytes(s, text->start, static_cast<int32_t>(text->end - text->start));
}

void pad_to_word(stream* s) {
  const uint8_t zero = 0;
  while (s->write % Word_alignment != 0) append_bytes(s, &zero, 1);
}

void append_section_header(stream* s, uint32_t name, uint32_t type, uint32_t flags, uint32_t address,
                           uint32_t offset, uint32_t size, uint32_t link, uint32_t info, uint32_t alignment,
                           uint32_t entry_size) {
  append_word(s, name);        // sh_name: offset in .shstrtab
  append_word(s, type);        // sh_type
  append_word(s, flags);       // sh_flags
  append_word(s, address);     // sh_addr
  append_word(s, offset);      // sh_offset
  append_word(s, size);        // sh_size
  append_word(s, link);        // sh_link
  append_word(s, info);        // sh_info
  append_word(s, alignment);   // sh_addralign
  append_word(s, entry_size);  // sh_entsize
}

// A section's name: ".text" for the code segment, its own name otherwise.
slice section_name(const layout_segment& seg) {
  if (seg.code) return slice_of_array(".text"_a);
  if (seg.name.start == nullptr) return slice{nullptr, nullptr};
  return seg.name;
}

// The symbol's binding and type: functions and data are global, the labels
// inside a function local to the file.
uint8_t symbol_info(label_kind kind) {
  switch (kind) {
    case label_kind::function:
      return (Stb_global << 4) | Stt_func;
    case label_kind::object:
      return (Stb_global << 4) | Stt_object;
    case label_kind::local:
      break;
  }
  return (Stb_local << 4) | Stt_notype;
}

// The sources as the debugging sections record them: the joined line of
// every line of pack's text, the paths as given, the build directory.
debug_sources sources_of_build(const build* b, prefix_map_list maps) {
  const layout* l = &b->layout;
  const int32_t* kept = joined_lines_of_pack(b);
  if (kept != nullptr) return debug_sources{b->sources, b->source_count, kept, build_directory(), maps};
  handle h;
  allocate_record(&Heap, static_cast<uint32_t>(l->line_count + 1) * sizeof(int32_t), &h);
  int32_t* joined = reinterpret_cast<int32_t*>(lookup(h));
  for (int32_t i = 0; i < l->line_count; i++) joined[i] = source_line_of(b, 2, i + 1);
  return debug_sources{b->sources, b->source_count, joined, build_directory(), maps};
}

}  // namespace

void append_elf_sections(stream* image, const build* b, const stream* packed, prefix_map_list maps) {
  const layout* l = &b->layout;
  (void)packed;  // the layout's lines are pack's text, line for line
  if (image->write < Elf_header_size || l->segment_count <= 0) return;
  const label_set& x = *l->gathered;

  debug_sources sources = sources_of_build(b, maps);
  debug_section debug[Debug_section_capacity];
  const int32_t debug_count = append_debug_sections(image, l, &x, &sources, debug);

  // Sections: the null one, one a segment, the debugging ones, then these three.
  const int32_t symtab_index = l->segment_count + debug_count + 1;
  const int32_t strtab_index = symtab_index + 1;
  const int32_t shstrtab_index = strtab_index + 1;
  const int32_t section_count = shstrtab_index + 1;

  // The symbols, local ones first as ELF asks, each name in .strtab in the
  // same order.
  pad_to_word(image);
  const uint8_t nul = 0;
  const uint32_t symtab_offset = static_cast<uint32_t>(image->write);
  for (int32_t i = 0; i < Symbol_bytes; i++) append_bytes(image, &nul, 1);  // the null symbol
  uint32_t name_at = 1;
  int32_t locals = 1;  // the null symbol is local
  for (int32_t pass = 0; pass < 2; pass++) {
    const bool local_pass = pass == 0;
    for (int32_t i = 0; i < x.count; i++) {
      const label_symbol& s = x.labels[i];
      if (!s.kept || (s.kind == label_kind::local) != local_pass) continue;
      append_word(image, name_at);                                   // st_name
      append_word(image, s.address);                                 // st_value
      append_word(image, s.size);                                    // st_size
      const uint8_t info = symbol_info(s.kind);
      append_bytes(image, &info, 1);                                 // st_info
      const uint8_t other = 0;
      append_bytes(image, &other, 1);                                // st_other: default visibility
      append_half(image, static_cast<uint32_t>(s.segment + 1));     // st_shndx: its segment's section
      name_at += static_cast<uint32_t>(s.name.end - s.name.start) + 1;
      if (local_pass) locals++;
    }
  }
  const uint32_t symtab_size = static_cast<uint32_t>(image->write) - symtab_offset;

  const uint32_t strtab_offset = static_cast<uint32_t>(image->write);
  append_bytes(image, &nul, 1);
  for (int32_t pass = 0; pass < 2; pass++) {
    for (int32_t i = 0; i < x.count; i++) {
      const label_symbol& s = x.labels[i];
      if (!s.kept || (s.kind == label_kind::local) != (pass == 0)) continue;
      append_slice(image, &s.name);
      append_bytes(image, &nul, 1);
    }
  }
  const uint32_t strtab_size = static_cast<uint32_t>(image->write) - strtab_offset;

  // .shstrtab: the three tables' names, then each segment's, then the
  // debugging sections'.
  const uint32_t shstrtab_offset = static_cast<uint32_t>(image->write);
  append_bytes(image, &nul, 1);
  const array* fixed_names[] = {".symtab"_a, ".strtab"_a, ".shstrtab"_a};
  uint32_t fixed_name_at[3];
  for (int32_t i = 0; i < 3; i++) {
    fixed_name_at[i] = static_cast<uint32_t>(image->write) - shstrtab_offset;
    append_bytes(image, fixed_names[i]->data(), static_cast<int32_t>(fixed_names[i]->count));
    append_bytes(image, &nul, 1);
  }
  uint32_t segment_name_at[Layout_segment_capacity];
  for (int32_t i = 0; i < l->segment_count; i++) {
    slice name = section_name(l->segments[i]);
    if (name.start == name.end) {
      segment_name_at[i] = 0;  // the empty name
      continue;
    }
    segment_name_at[i] = static_cast<uint32_t>(image->write) - shstrtab_offset;
    append_slice(image, &name);
    append_bytes(image, &nul, 1);
  }
  uint32_t debug_name_at[Debug_section_capacity];
  for (int32_t i = 0; i < debug_count; i++) {
    debug_name_at[i] = static_cast<uint32_t>(image->write) - shstrtab_offset;
    append_bytes(image, debug[i].name->data(), static_cast<int32_t>(debug[i].name->count));
    append_bytes(image, &nul, 1);
  }
  const uint32_t shstrtab_size = static_cast<uint32_t>(image->write) - shstrtab_offset;

  pad_to_word(image);
  const uint32_t section_headers_offset = static_cast<uint32_t>(image->write);
  append_section_header(image, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  for (int32_t i = 0; i < l->segment_count; i++) {
    const layout_segment& seg = l->segments[i];
    append_section_header(image, segment_name_at[i], Sht_progbits,
                          seg.code ? Shf_alloc | Shf_execinstr : Shf_alloc | Shf_write, seg.address, seg.offset,
                          seg.size, 0, 0, 1, 0);
  }
  for (int32_t i = 0; i < debug_count; i++) {
    append_section_header(image, debug_name_at[i], Sht_progbits, debug[i].strings ? Shf_merge | Shf_strings : 0, 0,
                          debug[i].offset, debug[i].size, 0, 0, 1, debug[i].strings ? 1 : 0);
  }
  // sh_info of .symtab: one past the last local symbol.
  append_section_header(image, fixed_name_at[0], Sht_symtab, 0, 0, symtab_offset, symtab_size,
                        static_cast<uint32_t>(strtab_index), static_cast<uint32_t>(locals), Word_alignment,
                        Symbol_bytes);
  append_section_header(image, fixed_name_at[1], Sht_strtab, 0, 0, strtab_offset, strtab_size, 0, 0, 1, 0);
  append_section_header(image, fixed_name_at[2], Sht_strtab, 0, 0, shstrtab_offset, shstrtab_size, 0, 0, 1, 0);

  uint8_t* header = image->data();
  store_word(header + E_shoff, section_headers_offset);
  header[E_shentsize] = Section_header_bytes;
  header[E_shentsize + 1] = 0;
  header[E_shnum] = static_cast<uint8_t>(section_count);
  header[E_shnum + 1] = 0;
  header[E_shstrndx] = static_cast<uint8_t>(shstrtab_index);
  header[E_shstrndx + 1] = 0;
}

}  // namespace kova
