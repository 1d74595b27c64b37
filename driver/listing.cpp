// The listing: one row a source line, continued on further rows where a line
// became more bytes than a row shows; the labels as the symbol table has
// them, functions marked.
#include "driver/listing.h"

#include "core/number_text.h"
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
constexpr int32_t Text_column = Bytes_column + 3 * Bytes_per_row + 1;

// One row: the line number (0: none), the address (when shown), up to a
// row's bytes, and the text.
void write_row(stream* out, int32_t number, bool show_address, uint32_t address, const uint8_t* bytes, int32_t count,
               const slice* text) {
  int32_t row_start = out->write;
  if (number > 0) write_decimal_right(out, number, Line_number_width);
  pad_to(out, row_start, Address_column);
  if (show_address) write_address(out, address);
  pad_to(out, row_start, Bytes_column);
  for (int32_t i = 0; i < count; i++) {
    append_byte_hex(out, bytes[i]);
    append_byte(out, ' ');
  }
  if (text != nullptr && text->end > text->start) {
    pad_to(out, row_start, Text_column);
    write_slice(out, text);
  }
  while (out->write > row_start && out->data()[out->write - 1] == ' ') out->write--;
  append_byte(out, '\n');
}

void write_name(stream* out, const slice* name) {
  int32_t start = out->write;
  write(out, "  "_a);
  write_slice(out, name);
  pad_to(out, start, Name_width + 2);
  append_byte(out, ' ');
}

}  // namespace

void write_listing(stream* out, const layout* l, const stream* sources, const source_file* files, int32_t file_count,
                   const int32_t* packed_line, const int32_t* packed_count) {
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
  label_set labels;
  gather_labels(l, &labels);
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
