// Reading a built image's layout from the image and survey's record of
// every line of its input (pack's text): the program headers give each
// segment's start, the records each line's kind, address and bytes. Only the
// loadable headers are segments: the stack's header (PT_GNU_STACK) has no
// bytes and no line of pack's text.
#include "driver/layout.h"

#include "core/allocation.h"
#include "flat-survey/flat_survey.h"
#include "survey/survey.h"

namespace kova {

namespace {

constexpr uint32_t Flags_execute = 1;
constexpr uint32_t Pt_load = 1;

// The first word of a line of pack's text (words are separated by one space).
slice first_word(const slice* line) {
  slice w{line->start, line->start};
  while (w.end < line->end && *w.end != ' ') w.end++;
  return w;
}

// The second word, the segment's name in a header line.
slice second_word(const slice* line) {
  slice first = first_word(line);
  slice w{first.end, first.end};
  while (w.start < line->end && *w.start == ' ') w.start++;
  w.end = w.start;
  while (w.end < line->end && *w.end != ' ') w.end++;
  return w;
}

}  // namespace

bool read_layout(const stream* lines, const stream* packed, const stream* image, bool flat, layout* out) {
  out->segment_count = 0;
  out->entry = 0;
  out->packed = packed;
  out->image = image;
  out->line_count = 0;
  out->labels = nullptr;
  out->label_row_size = 0;
  out->gathered = nullptr;
  if (!flat) {
    const uint8_t* bytes = image->data();
    if (image->write < Elf_header_size) return false;
    out->entry = load_word(bytes + E_entry);
    int32_t count = bytes[E_phnum] | (bytes[E_phnum + 1] << 8);
    if (image->write < Elf_header_size + count * Program_header_size) return false;
    for (int32_t i = 0; i < count; i++) {
      const uint8_t* header = bytes + Elf_header_size + i * Program_header_size;
      if (load_word(header) != Pt_load) continue;
      if (out->segment_count == Layout_segment_capacity) return false;
      layout_segment& seg = out->segments[out->segment_count++];
      seg.name = slice{nullptr, nullptr};
      seg.offset = load_word(header + P_offset);
      seg.address = load_word(header + P_vaddr);
      seg.size = load_word(header + P_filesz);
      seg.code = (load_word(header + P_flags) & Flags_execute) != 0;
    }
  }
  // The records are the layout's lines: only each header's segment name is
  // taken from its text, and each record checked against the headers.
  out->lines = reinterpret_cast<layout_line*>(const_cast<stream*>(lines)->data());
  out->line_count = lines->write / static_cast<int32_t>(sizeof(layout_line));
  uint32_t next_start = static_cast<uint32_t>(packed->write);
  for (int32_t i = out->line_count - 1; i >= 0; i--) {
    const layout_line& l = out->lines[i];
    // Each line's text ends where the next begins, the last at the text's end.
    if (l.segment >= out->segment_count || l.start > next_start) return false;
    next_start = l.start;
    if (l.kind != line_kind::header || flat) continue;
    layout_segment& seg = out->segments[l.segment];
    if (seg.address != l.address) return false;
    slice text = line_text(out, i);
    seg.name = second_word(&text);
  }
  return true;
}

slice line_text(const layout* l, int32_t i) {
  const uint8_t* text = const_cast<stream*>(l->packed)->data();
  uint32_t end = i + 1 < l->line_count ? l->lines[i + 1].start : static_cast<uint32_t>(l->packed->write);
  slice s{text + l->lines[i].start, text + end};
  if (s.end > s.start && s.end[-1] == '\n') s.end--;
  return s;
}

const uint8_t* layout_bytes_at(const layout* l, int32_t segment, uint32_t address, int32_t count) {
  uint32_t offset;
  if (segment < 0) {
    offset = address - Flat_origin;
  } else {
    const layout_segment& seg = l->segments[segment];
    offset = seg.offset + (address - seg.address);
  }
  if (offset > static_cast<uint32_t>(l->image->write) || static_cast<uint32_t>(count) > l->image->write - offset)
    return nullptr;
  return l->image->data() + offset;
}

}  // namespace kova
