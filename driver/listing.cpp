// The listing: one row a source line, continued on further rows where a line
// became more bytes than a row shows; in code, a row for each instruction,
// its mnemonic beside its bytes (a target by its label); the labels as the
// symbol table has them, functions marked.
#include "driver/listing.h"

#include "core/number_text.h"
#include "driver/disasm.h"
#include "driver/labels.h"

namespace kova {

namespace {

constexpr int32_t Bytes_per_row = 8;
constexpr int32_t Line_number_width = 6;
constexpr int32_t Name_width = 16;

void pad_to(stream* out, int32_t row_start, int32_t column) {
  while (out->write - row_start < column) append_byte(out, ' ');
}

void write_address(stream* out, uint32_t address) {
  for (int32_t shift = 24; shift >= 0; shift -= 8) append_byte_hex(out, static_cast<int32_t>(address >> shift));
}

void write_decimal_right(stream* out, int32_t value, int32_t width) {
  stream_of<16> digits;
  write_int32_decimal(&digits.s, value);
  for (int32_t i = digits.s.write; i < width; i++) append_byte(out, ' ');
  append_bytes(out, digits.s.data(), digits.s.write);
}

constexpr int32_t Address_column = Line_number_width + 1;
constexpr int32_t Bytes_column = Address_column + 9;
constexpr int32_t Mnemonic_column = Bytes_column + 3 * Bytes_per_row + 1;
constexpr int32_t Mnemonic_width = 24;  // most instructions' text, and a space
constexpr int32_t Text_column = Mnemonic_column + Mnemonic_width;
constexpr int32_t Mnemonic_capacity = 256;  // the longest instruction text, and more
constexpr int32_t Text_beside_label = 80;   // an instruction's text but for a target's label: prefixes, operands

// One row: the line number (0: none), the address (when shown), up to a
// row's bytes, the instruction they begin (when given) and the text.
void write_row(stream* out, int32_t number, bool show_address, uint32_t address, const uint8_t* bytes, int32_t count,
               const slice* text, const stream* mnemonic = nullptr) {
  int32_t row_start = out->write;
  if (number > 0) write_decimal_right(out, number, Line_number_width);
  pad_to(out, row_start, Address_column);
  if (show_address) write_address(out, address);
  pad_to(out, row_start, Bytes_column);
  for (int32_t i = 0; i < count; i++) {
    append_byte_hex(out, bytes[i]);
    append_byte(out, ' ');
  }
  if (mnemonic != nullptr) {
    pad_to(out, row_start, Mnemonic_column);
    append_bytes(out, const_cast<stream*>(mnemonic)->data(), mnemonic->write);
  }
  if (text != nullptr && text->end > text->start) {
    pad_to(out, row_start, Text_column);
    if (out->write - row_start >= Text_column) append_byte(out, ' ');
    write_slice(out, text);
  }
  while (out->write > row_start && out->data()[out->write - 1] == ' ') out->write--;
  append_byte(out, '\n');
}

// An imm8 that the processor sign-extends, 80 to ff, shown as the value it
// uses: "add ebx, 0xc8" is "add ebx, -0x38". The imm8 is the text's last operand.
void show_sign_extended(stream* text, const uint8_t* bytes, const instruction_decoding* d) {
  if (!form_sign_extends_imm8_p(d->form) || d->tail_size != 1) return;
  int32_t imm = bytes[d->tail_at];
  if (imm < 0x80) return;
  const uint8_t written[4] = {'0', 'x', static_cast<uint8_t>(Hex_digit_chars[imm >> 4]), static_cast<uint8_t>(Hex_digit_chars[imm & 0xf])};
  if (text->write < 4 || memcmp(text->data() + text->write - 4, written, 4) != 0) return;
  text->write -= 4;
  int32_t value = 0x100 - imm;
  append_bytes(text, reinterpret_cast<const uint8_t*>("-0x"), 3);
  if (value >= 0x10) append_byte(text, static_cast<uint8_t>(Hex_digit_chars[value >> 4]));
  append_byte(text, static_cast<uint8_t>(Hex_digit_chars[value & 0xf]));
}

// The rows of a line of code: each instruction from a row of its own, its
// mnemonic beside its first bytes; bytes that begin none as rows of bytes.
// The first row carries the line's number and text.
void write_code_rows(stream* out, int32_t number, uint32_t address, const uint8_t* bytes, int32_t size,
                     const slice* text, const address_names* names) {
  bool first = true;
  for (int32_t at = 0; at < size || first;) {
    instruction_decoding d;
    int32_t length = at < size ? decode_instruction(bytes + at, size - at, &d) : 0;
    stream_of<Mnemonic_capacity> mnemonic;
    if (length > 0) write_instruction_text(&mnemonic.s, bytes + at, &d, address + static_cast<uint32_t>(at), names);
    if (length > 0) show_sign_extended(&mnemonic.s, bytes + at, &d);
    int32_t end = length > 0 ? at + length : size;
    for (int32_t done = at; done < end || first; done += Bytes_per_row) {
      int32_t count = end - done < Bytes_per_row ? end - done : Bytes_per_row;
      write_row(out, first ? number : 0, true, address + static_cast<uint32_t>(done), bytes + done, count,
                first ? text : nullptr, done == at && length > 0 ? &mnemonic.s : nullptr);
      first = false;
    }
    at = end;
  }
}

// Whether a header line of pack's text opens the segment named exactly code.
bool code_header_p(const slice* line) {
  const uint8_t* p = line->start + 2;  // past "=="
  while (p < line->end && (*p == ' ' || *p == '\t')) p++;
  slice name{p, p};
  while (name.end < line->end && *name.end != ' ' && *name.end != '\t' && *name.end != '\r') name.end++;
  return slice_equal(&name, "code"_a) == 1;
}

// Which of pack's lines are code, by pack's rule: before any header, or
// under a header of the segment named code (a flat image's data included).
bool* code_lines(const layout* l) {
  handle h;
  allocate_record(&Heap, static_cast<uint32_t>(l->line_count + 1), &h);
  bool* code = reinterpret_cast<bool*>(lookup(h));
  bool in_code = true;
  for (int32_t j = 0; j < l->line_count; j++) {
    if (l->lines[j].kind == line_kind::header) {
      slice text = line_text(l, j);
      in_code = code_header_p(&text);
    }
    code[j] = in_code;
  }
  return code;
}

void write_name(stream* out, const slice* name) {
  int32_t start = out->write;
  write(out, "  "_a);
  write_slice(out, name);
  pad_to(out, start, Name_width + 2);
  append_byte(out, ' ');
}

}  // namespace

int64_t listing_room(const layout* l, int32_t source_lines) {
  const bool* code = code_lines(l);
  int64_t rows = static_cast<int64_t>(source_lines) + l->line_count + 2, instructions = 0, longest_label = 0;
  for (int32_t j = 0; j < l->line_count; j++) {
    const layout_line& pl = l->lines[j];
    slice text = line_text(l, j);
    if (pl.kind == line_kind::label && text.end - text.start > longest_label) longest_label = text.end - text.start;
    if (pl.kind != line_kind::bytes) continue;
    rows += pl.size / Bytes_per_row + 1;
    const uint8_t* bytes = layout_bytes_at(l, pl.segment, pl.address, pl.size);
    for (int32_t at = 0; code[j] && bytes != nullptr && at < pl.size; instructions++) {
      instruction_decoding d;
      int32_t length = decode_instruction(bytes + at, pl.size - at, &d);
      at += length > 0 ? length : pl.size - at;
    }
  }
  // An instruction starts a row of its own, with its text.
  return (rows + instructions) * (Text_column + 2) + instructions * (Text_beside_label + longest_label);
}

void write_listing(stream* out, const layout* l, const stream* sources, const source_file* files, int32_t file_count,
                   const int32_t* packed_line, const int32_t* packed_count) {
  label_set labels;
  gather_labels(l, &labels);
  handle h;
  allocate_record(&Heap, static_cast<uint32_t>(labels.count + 1) * sizeof(slice), &h);
  slice* label_names = reinterpret_cast<slice*>(lookup(h));
  address_names names;
  make_address_names(&names, labels.count, label_names);
  for (int32_t i = 0; i < labels.count; i++) {
    label_names[i] = labels.labels[i].name;
    add_address_name(&names, labels.labels[i].address, i);
  }
  const bool* code = code_lines(l);
  int32_t total = line_count(sources);
  int32_t n = 0;
  slice text;
  int32_t file = -1;
  while (nth_line_after(sources, &n, &text)) {
    if (n > total) break;
    int32_t line_in_file;
    const source_file* f = locate(files, file_count, n, &line_in_file);
    if (f != nullptr && f - files != file) {
      file = static_cast<int32_t>(f - files);
      if (n > 1) append_byte(out, '\n');
      write(out, "  "_a);
      const char* p = f->path;
      while (*p != 0) append_byte(out, static_cast<uint8_t>(*p++));
      write(out, ":\n"_a);
    }
    int32_t first = packed_line[n];
    if (first == 0) {
      write_row(out, line_in_file, false, 0, nullptr, 0, &text);
      continue;
    }
    bool row_written = false;
    for (int32_t j = first; j < first + packed_count[n]; j++) {
      const layout_line& pl = l->lines[j - 1];
      if (pl.kind != line_kind::bytes) {
        write_row(out, line_in_file, true, pl.address, nullptr, 0, &text);
        row_written = true;
        continue;
      }
      const uint8_t* bytes = layout_bytes_at(l, pl.segment, pl.address, pl.size);
      if (code[j - 1] && bytes != nullptr && !row_written) {
        write_code_rows(out, line_in_file, pl.address, bytes, pl.size, &text, &names);
        row_written = true;
        continue;
      }
      for (int32_t done = 0; done < pl.size || (done == 0 && !row_written); done += Bytes_per_row) {
        int32_t count = pl.size - done < Bytes_per_row ? pl.size - done : Bytes_per_row;
        if (bytes == nullptr) count = 0;
        write_row(out, row_written ? 0 : line_in_file, true, pl.address + done, bytes == nullptr ? nullptr : bytes + done,
                  count, row_written ? nullptr : &text);
        row_written = true;
      }
    }
  }
  if (l->segment_count > 0) {
    write(out, "\nsegments:\n"_a);
    for (int32_t i = 0; i < l->segment_count; i++) {
      const layout_segment& seg = l->segments[i];
      write_name(out, &seg.name);
      write_address(out, seg.address);
      write(out, "  "_a);
      write_int32_hex(out, static_cast<int32_t>(seg.size));
      write(out, seg.code ? " bytes, read and execute\n"_a : " bytes, read and write\n"_a);
    }
  }
  write(out, "\nlabels:\n"_a);
  for (int32_t i = 0; i < labels.count; i++) {
    const label_symbol& s = labels.labels[i];
    write_name(out, &s.name);
    write_address(out, s.address);
    if (s.segment >= 0) {
      write(out, "  "_a);
      write_slice(out, &l->segments[s.segment].name);
    }
    if (s.kind == label_kind::function) write(out, "  function"_a);
    append_byte(out, '\n');
  }
}

}  // namespace kova
