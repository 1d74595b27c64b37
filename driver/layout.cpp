// Reading a built image's layout from pack's text, the image and where each
// of survey's lines ended in it: survey makes one line for every line of its
// input but headers and labels, so pack's lines walked beside survey's give
// each line's bytes, and the program headers give each segment's start. Only the
// loadable headers are segments: the stack's header (PT_GNU_STACK) has no
// bytes and no line of pack's text.
#include "driver/layout.h"

#include "core/allocation.h"
#include "core/notation.h"
#include "driver/origins.h"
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

bool read_layout(const stream* packed, int32_t packed_lines, const stream* line_ends, const stream* image, bool flat,
                 layout* out) {
  out->segment_count = 0;
  out->entry = 0;
  out->image = image;
  out->line_count = 0;
  int32_t surveyed_at = 0;  // survey's lines passed
  int32_t survey_lines = line_ends->write / 4;
  const uint8_t* ends = const_cast<stream*>(line_ends)->data();
  // The bytes of survey's next line.
  auto next_survey_line = [&](int32_t* size) {
    if (surveyed_at == survey_lines) return false;
    uint32_t start = surveyed_at == 0 ? 0 : load_word(ends + 4 * (surveyed_at - 1));
    *size = static_cast<int32_t>(load_word(ends + 4 * surveyed_at) - start);
    surveyed_at++;
    return true;
  };
  int32_t size;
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
    // The header lines of survey's: the ELF header, then one a program
    // header.
    for (int32_t i = 0; i <= count; i++) {
      if (!next_survey_line(&size)) return false;
    }
  }
  handle h;
  allocate_record(&Heap, static_cast<uint32_t>(packed_lines + 1) * sizeof(layout_line), &h);
  out->lines = reinterpret_cast<layout_line*>(lookup(h));
  int32_t segment = -1;
  uint32_t address = flat ? Flat_origin : 0;
  int32_t packed_at = 0;  // lines of pack's text read
  slice line;
  while (nth_line_after(packed, &packed_at, &line)) {
    if (out->line_count == packed_lines) return false;
    layout_line& l = out->lines[out->line_count++];
    l.text = line;
    slice word = first_word(&line);
    l.size = 0;
    if (slice_equal(&word, "=="_a)) {
      l.kind = line_kind::header;
      if (!flat) {
        segment++;
        if (segment >= out->segment_count) return false;
        out->segments[segment].name = second_word(&line);
        address = out->segments[segment].address;
      }
    } else if (is_label_p(&word)) {
      l.kind = line_kind::label;
    } else {
      l.kind = line_kind::bytes;
      if (!next_survey_line(&size)) return false;
      l.size = size;
    }
    l.segment = segment;
    l.address = address;
    address += static_cast<uint32_t>(l.size);
  }
  return true;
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
