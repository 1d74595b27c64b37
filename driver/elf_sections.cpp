// Section headers and a symbol table after survey's image. Everything is
// appended past the loaded bytes and only the ELF header's section fields
// are patched, so the program headers, the entry point and every loaded
// byte stay survey's. Labels are found by name through one small hash
// table, since a later definition holds and calls name their targets.
#include "driver/elf_sections.h"

#include "core/allocation.h"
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

constexpr uint8_t Stb_global = 1;
constexpr uint8_t Stt_notype = 0;
constexpr uint8_t Stt_func = 2;

// One label that makes a symbol.
struct label_symbol {
  slice name;
  int32_t line;     // index into the layout's lines
  uint32_t size;    // to the next label above it, or the segment's end
  bool function;    // Entry, or the target of a call
  bool kept;        // no later definition of the same name
};

struct label_index {
  label_symbol* labels;
  int32_t count;
  int32_t* slots;   // label number + 1, 0 for an empty slot
  uint32_t mask;    // slot count - 1, a power of two minus one
};

void* heap_block(uint32_t n) {
  handle h;
  allocate_record(&Heap, n, &h);
  return lookup(h);
}

uint32_t name_hash(const slice* name) {
  uint32_t h = 2166136261u;
  for (const uint8_t* p = name->start; p < name->end; p++) h = (h ^ *p) * 16777619u;
  return h;
}

bool same_slice(const slice* a, const slice* b) {
  int32_t n = static_cast<int32_t>(a->end - a->start);
  if (n != static_cast<int32_t>(b->end - b->start)) return false;
  for (int32_t i = 0; i < n; i++) {
    if (a->start[i] != b->start[i]) return false;
  }
  return true;
}

// The slot that holds name, or the empty slot where it would go.
int32_t* find_slot(const label_index* x, const slice* name) {
  uint32_t at = name_hash(name) & x->mask;
  for (;;) {
    int32_t* slot = &x->slots[at];
    if (*slot == 0 || same_slice(&x->labels[*slot - 1].name, name)) return slot;
    at = (at + 1) & x->mask;
  }
}

// The label that name defines, the later definition where there are two;
// null for a name that is no label.
label_symbol* find_label(const label_index* x, const slice* name) {
  int32_t slot = *find_slot(x, name);
  return slot == 0 ? nullptr : &x->labels[slot - 1];
}

// The first word of a line of pack's text, where words are one space apart.
slice first_word_of(const slice* line) {
  slice w{line->start, line->start};
  while (w.end < line->end && *w.end != ' ') w.end++;
  return w;
}

// Every label in a segment, its size, and the index by name.
void gather_labels(const layout* l, label_index* x) {
  int32_t count = 0;
  for (int32_t i = 0; i < l->line_count; i++) {
    if (l->lines[i].kind == line_kind::label && l->lines[i].segment >= 0) count++;
  }
  x->labels = static_cast<label_symbol*>(heap_block(static_cast<uint32_t>(count + 1) * sizeof(label_symbol)));
  x->count = 0;
  for (int32_t i = 0; i < l->line_count; i++) {
    const layout_line& line = l->lines[i];
    if (line.kind != line_kind::label || line.segment < 0) continue;
    label_symbol& s = x->labels[x->count++];
    s.name = first_word_of(&line.text);
    s.name.end--;  // the ':'
    s.line = i;
  }
  uint32_t slots = 16;
  while (slots < static_cast<uint32_t>(count) * 2) slots *= 2;
  x->slots = static_cast<int32_t*>(heap_block(slots * sizeof(int32_t)));
  x->mask = slots - 1;
  // From the last definition back, so the later one of a name takes the slot.
  for (int32_t i = x->count - 1; i >= 0; i--) {
    int32_t* slot = find_slot(x, &x->labels[i].name);
    x->labels[i].kept = *slot == 0;
    if (*slot == 0) *slot = i + 1;
  }
  // Sizes, from the end back: each label reaches the next label above its
  // address (labels at one address share a size), the last one the
  // segment's end.
  int32_t segment = -1;
  uint32_t above = 0, above_end = 0;
  for (int32_t i = x->count - 1; i >= 0; i--) {
    const layout_line& line = l->lines[x->labels[i].line];
    if (line.segment != segment) {
      segment = line.segment;
      const layout_segment& seg = l->segments[segment];
      above = above_end = seg.address + seg.size;
    }
    if (line.address != above) {
      above_end = above;
      above = line.address;
    }
    x->labels[i].size = above_end - line.address;
  }
}

// Marks Entry and every label that a call (a line whose first word is e8)
// names with a NAME/disp32 word as a function.
void mark_functions(const layout* l, label_index* x) {
  slice entry = slice_of_array("Entry"_a);
  label_symbol* s = find_label(x, &entry);
  if (s != nullptr) s->function = true;
  for (int32_t i = 0; i < l->line_count; i++) {
    const layout_line& line = l->lines[i];
    if (line.kind != line_kind::bytes) continue;
    slice word = first_word_of(&line.text);
    if (!slice_equal(&word, "e8"_a)) continue;
    while (word.end < line.text.end) {
      word.start = word.end + 1;
      word.end = word.start;
      while (word.end < line.text.end && *word.end != ' ') word.end++;
      slice name{word.start, word.start};
      while (name.end < word.end && *name.end != '/') name.end++;
      slice metadata{name.end, word.end};
      if (!slice_equal(&metadata, "/disp32"_a)) continue;
      label_symbol* target = find_label(x, &name);
      if (target != nullptr) target->function = true;
    }
  }
}

void append_word(stream* s, uint32_t value) {
  uint8_t bytes[4];
  store_word(bytes, value);
  append_bytes(s, bytes, 4);
}

void append_half(stream* s, uint32_t value) {
  uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  append_bytes(s, bytes, 2);
}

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

}  // namespace

void append_elf_sections(stream* image, const layout* l, const stream* packed) {
  (void)packed;  // the layout's lines are pack's text, line for line
  if (image->write < Elf_header_size || l->segment_count <= 0) return;
  label_index x;
  gather_labels(l, &x);
  mark_functions(l, &x);

  // Sections: the null one, one a segment, then these three.
  const int32_t symtab_index = l->segment_count + 1;
  const int32_t strtab_index = symtab_index + 1;
  const int32_t shstrtab_index = strtab_index + 1;
  const int32_t section_count = shstrtab_index + 1;

  pad_to_word(image);
  const uint8_t nul = 0;
  const uint32_t symtab_offset = static_cast<uint32_t>(image->write);
  for (int32_t i = 0; i < Symbol_bytes; i++) append_bytes(image, &nul, 1);  // the null symbol
  uint32_t name_at = 1;
  for (int32_t i = 0; i < x.count; i++) {
    const label_symbol& s = x.labels[i];
    if (!s.kept) continue;
    const layout_line& line = l->lines[s.line];
    append_word(image, name_at);                                         // st_name
    append_word(image, line.address);                                    // st_value
    append_word(image, s.size);                                          // st_size
    const uint8_t info = static_cast<uint8_t>((Stb_global << 4) | (s.function ? Stt_func : Stt_notype));
    append_bytes(image, &info, 1);                                       // st_info
    const uint8_t other = 0;
    append_bytes(image, &other, 1);                                      // st_other: default visibility
    append_half(image, static_cast<uint32_t>(line.segment + 1));        // st_shndx: its segment's section
    name_at += static_cast<uint32_t>(s.name.end - s.name.start) + 1;
  }
  const uint32_t symtab_size = static_cast<uint32_t>(image->write) - symtab_offset;

  const uint32_t strtab_offset = static_cast<uint32_t>(image->write);
  append_bytes(image, &nul, 1);
  for (int32_t i = 0; i < x.count; i++) {
    if (!x.labels[i].kept) continue;
    append_slice(image, &x.labels[i].name);
    append_bytes(image, &nul, 1);
  }
  const uint32_t strtab_size = static_cast<uint32_t>(image->write) - strtab_offset;

  // .shstrtab: the three tables' names, then each segment's.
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
  // sh_info of .symtab: the first non-local symbol; every label is global.
  append_section_header(image, fixed_name_at[0], Sht_symtab, 0, 0, symtab_offset, symtab_size,
                        static_cast<uint32_t>(strtab_index), 1, Word_alignment, Symbol_bytes);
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
