// The '#tls' line. It is a comment, so the filters and kova text pass over
// it and the program's bytes are the same with or without it: only the
// headers kova build writes change. Its numbers are those readelf shows of
// a PT_TLS header, in its order, so an image's header is copied as it is.
#include "driver/tls_line.h"

#include "core/allocation.h"
#include "core/byte_scan.h"
#include "core/notation.h"
#include "core/number_text.h"
#include "core/tables.h"
#include "driver/origins.h"
#include "survey/survey.h"

namespace kova {

namespace {

constexpr uint32_t Pt_tls = 7;
constexpr int32_t Tls_words = 4;  // START FILESZ MEMSZ ALIGN

bool blank_p(uint8_t c) { return c == ' ' || c == '\t' || c == '\r'; }

// The word of line from *at, *at moved past it; empty at the line's end.
slice next_word(const slice& line, const uint8_t** at) {
  const uint8_t* p = *at;
  while (p < line.end && blank_p(*p)) p++;
  const uint8_t* start = p;
  while (p < line.end && !blank_p(*p)) p++;
  *at = p;
  return slice{const_cast<uint8_t*>(start), const_cast<uint8_t*>(p)};
}

// A value as the notation writes one: lower-case hex digits, 0x before
// them or not, fitting 32 bits.
bool value_of(const slice& w, uint32_t* out) {
  const uint8_t* p = w.start;
  if (w.end - p > 2 && p[0] == '0' && p[1] == 'x') p += 2;
  if (p == w.end) return false;
  uint32_t v = 0;
  for (; p < w.end; p++) {
    if (!hex_digit_p(*p) || (v >> 28) != 0) return false;
    v = v << 4 | static_cast<uint32_t>(hex_char_value(*p));
  }
  *out = v;
  return true;
}

// The words of the report being made, in a stream of Message_capacity on
// the frame of the call that reads or checks the line; the sink copies them.
constexpr int32_t Message_capacity = 512;

void add(stream* message, const array* a) { write(message, a); }
void add(stream* message, const slice& s) {
  int32_t n = static_cast<int32_t>(s.end - s.start);
  int32_t room = message->size - message->write - 200;  // the fixed words after a word
  append_bytes(message, s.start, n < room ? n : (room > 0 ? room : 0));
}
void add_hex(stream* message, uint32_t v) { write_int32_hex(message, static_cast<int32_t>(v)); }

void hand_over(diagnostic_sink* sink, stream* message, int32_t line, const slice& word) {
  diagnostic d{problem::tls_line, severity::error, line, word, 0, 0, message, 0, message->write};
  sink->take(sink, d);
  message->write = 0;
}

constexpr const array* Form = "'#tls START FILESZ MEMSZ ALIGN': the template's first byte (a label or an address), its "
                              "bytes, the storage's bytes and its alignment, in hex, as in '#tls Tls 0x14 0x54 4'"_a;

// The line's words read into *out; false, with the fault reported, where they say no header.
bool read_words(const slice& line, tls_header* out, int32_t n, diagnostic_sink* sink, stream* message) {
  const uint8_t* at = line.start;
  next_word(line, &at);  // #tls
  slice words[Tls_words + 1];
  int32_t count = 0;
  for (slice w = next_word(line, &at); !slice_empty(&w) && w.start[0] != '#'; w = next_word(line, &at)) {
    if (count <= Tls_words) words[count] = w;
    count++;
  }
  if (count != Tls_words) {
    add(message, "'#tls' takes four words, not "_a);
    write_int32_decimal(message, count);
    add(message, ": "_a);
    add(message, Form);
    hand_over(sink, message, n, count > Tls_words ? words[Tls_words] : slice{nullptr, nullptr});
    return false;
  }
  *out = tls_header{slice{nullptr, nullptr}, 0, 0, 0, 0};
  if (is_valid_name(&words[0])) {
    uint8_t* name = static_cast<uint8_t*>(allocate_block(&Heap, static_cast<uint32_t>(words[0].end - words[0].start)));
    memcpy(name, words[0].start, static_cast<size_t>(words[0].end - words[0].start));
    out->label = slice{name, name + (words[0].end - words[0].start)};
  } else if (!value_of(words[0], &out->address)) {
    add(message, "'"_a);
    add(message, words[0]);
    add(message, "' is neither a label nor an address in hex: "_a);
    add(message, Form);
    hand_over(sink, message, n, words[0]);
    return false;
  }
  uint32_t* sizes[] = {&out->file_size, &out->memory_size, &out->align};
  for (int32_t i = 1; i < Tls_words; i++) {
    if (value_of(words[i], sizes[i - 1])) continue;
    add(message, "'"_a);
    add(message, words[i]);
    add(message, "' is not a number in hex (lower-case digits, 0x or not): "_a);
    add(message, Form);
    hand_over(sink, message, n, words[i]);
    return false;
  }
  if (out->file_size > out->memory_size) {
    add(message, "the template's "_a);
    add_hex(message, out->file_size);
    add(message, " bytes are more than the storage's "_a);
    add_hex(message, out->memory_size);
    add(message, ": FILESZ is at most MEMSZ, the rest of which is zeros"_a);
    hand_over(sink, message, n, words[1]);
    return false;
  }
  if ((out->align & (out->align - 1)) != 0) {
    add(message, "the alignment "_a);
    add_hex(message, out->align);
    add(message, " is not a power of two (0 and 1 ask for none)"_a);
    hand_over(sink, message, n, words[3]);
    return false;
  }
  return true;
}

}  // namespace

bool read_tls_line(const stream* sources, tls_header* out, int32_t* line, diagnostic_sink* sink) {
  // Most programs have no such line: one scan for '#' says so, rather than
  // a walk over every line's first word.
  const uint8_t* start = const_cast<stream*>(sources)->data();
  const uint8_t* end = start + sources->write;
  bool any = false;
  for (const uint8_t* p = find_byte(start, end, '#'); p != nullptr && !any; p = find_byte(p + 1, end, '#')) {
    any = end - p >= 4 && p[1] == 't' && p[2] == 'l' && p[3] == 's';
  }
  if (!any) return false;
  int32_t n = 0;
  slice text;
  bool read = false, faulty = false;
  stream_of<Message_capacity> message_storage;
  stream* message = &message_storage.s;
  while (nth_line_after(sources, &n, &text)) {
    const uint8_t* at = text.start;
    slice first = next_word(text, &at);
    if (!slice_equal(&first, "#tls"_a)) continue;
    if (read || faulty) {
      add(message, "a second '#tls' line: an image has one PT_TLS header"_a);
      hand_over(sink, message, n, first);
      faulty = true;
      continue;
    }
    *line = n;
    read = read_words(text, out, n, sink, message);
    faulty = !read;
  }
  return read && !faulty;
}

void check_tls_header(const stream* image, stream* labels, const tls_header& t, int32_t line, diagnostic_sink* sink) {
  stream_of<Message_capacity> message_storage;
  stream* message = &message_storage.s;
  if (!slice_empty(&t.label) && maybe_get_slice(labels, &t.label, Label_row_size) == nullptr) {
    add(message, "'#tls' names the label '"_a);
    add(message, t.label);
    add(message, "', which no line defines"_a);
    hand_over(sink, message, line, t.label);
    return;
  }
  const uint8_t* bytes = const_cast<stream*>(image)->data();
  int32_t count = bytes[E_phnum] | (bytes[E_phnum + 1] << 8);
  for (int32_t i = 0; i < count; i++) {
    const uint8_t* header = bytes + Elf_header_size + i * Program_header_size;
    if (load_word(header) != Pt_tls || load_word(header + P_offset) != 0 || t.file_size == 0) continue;
    add(message, "the template's "_a);
    add_hex(message, t.file_size);
    add(message, " bytes at "_a);
    add_hex(message, load_word(header + P_vaddr));
    add(message, " are not all in one segment: a PT_TLS template is bytes of one of the program's segments"_a);
    hand_over(sink, message, line, slice{nullptr, nullptr});
  }
}

}  // namespace kova
