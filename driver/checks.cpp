// The driver's own checks of a built image, in one walk over pack's text.
// The segments are taken from the image's program headers, as the kernel
// will load them, so a check speaks of where bytes land, not of where the
// header hoped they would. Only a line's first instruction is looked at: a
// call or jump begins its line in every program the tools write.
#include "driver/checks.h"

#include "core/number_text.h"
#include "core/tables.h"
#include "driver/origins.h"
#include "survey/survey.h"

namespace kova {

namespace {

constexpr uint32_t Pt_load = 1;
constexpr uint32_t Flags_execute = 1;
constexpr int32_t Words_capacity = 1024;  // one warning's words, the names cut to fit

// A loaded segment, as its program header gives it.
struct loaded {
  uint32_t address;
  uint32_t size;  // in memory
  bool code;
};

// The loadable program headers of image, in order (those of the header
// lines of pack's text, in theirs); their count.
int32_t loaded_segments(const stream* image, loaded (&out)[Driver_segment_count]) {
  const uint8_t* bytes = const_cast<stream*>(image)->data();
  if (image->write < Elf_header_size) return 0;
  int32_t count = bytes[E_phnum] | (bytes[E_phnum + 1] << 8);
  if (image->write < Elf_header_size + count * Program_header_size) return 0;
  int32_t n = 0;
  for (int32_t i = 0; i < count && n < Driver_segment_count; i++) {
    const uint8_t* header = bytes + Elf_header_size + i * Program_header_size;
    if (load_word(header) != Pt_load) continue;
    out[n++] = loaded{load_word(header + P_vaddr), load_word(header + P_memsz),
                      (load_word(header + P_flags) & Flags_execute) != 0};
  }
  return n;
}

// The word of a line of pack's text after from (words are one space apart);
// empty at the line's end.
slice word_after(const slice& line, const uint8_t* from) {
  slice w{const_cast<uint8_t*>(from), const_cast<uint8_t*>(from)};
  while (w.start < line.end && *w.start == ' ') w.start++;
  w.end = w.start;
  while (w.end < line.end && *w.end != ' ') w.end++;
  return w;
}

bool word_is_p(const slice& w, const array* a) { return slice_equal(&w, a) != 0; }

// Whether w is a byte word whose first digit is first ("7" for 70..7f).
bool byte_of_row_p(const slice& w, uint8_t first) {
  return w.end - w.start == 2 && w.start[0] == first && hex_digit_p(w.start[1]);
}

// The words of the warning being made, said whole; the sink copies them.
// They are made in a stream of Words_capacity on check_image's frame.
void add(stream* words, const array* a) { append_bytes(words, a->data(), static_cast<int32_t>(a->count)); }
void add(stream* words, const slice& s) {
  int32_t n = static_cast<int32_t>(s.end - s.start);
  int32_t room = words->size - words->write - 256;  // the fixed words after a name
  append_bytes(words, s.start, n < room ? n : (room > 0 ? room : 0));
}
void add_hex(stream* words, uint32_t v) { write_int32_hex(words, static_cast<int32_t>(v)); }

void hand_over(diagnostic_sink* sink, stream* words, problem kind, int32_t n, const slice& word) {
  diagnostic d{kind, severity::warning, n, word, 0, 0, words, 0, words->write};
  sink->take(sink, d);
  words->write = 0;
}

// "'== data 0x0a000145' loads the segment at 0x0a0000ab: ...".
void say_segment_address(diagnostic_sink* sink, stream* words, int32_t n, const slice& name, const slice& address_word,
                         uint32_t written, uint32_t loads) {
  add(words, "'== "_a);
  add(words, name);
  add(words, " "_a);
  add(words, address_word);
  add(words, "' loads the segment at "_a);
  add_hex(words, loads);
  add(words, ", not "_a);
  add_hex(words, written);
  add(words, ": a segment's offset in its page is that of its bytes in the file; write '== "_a);
  add(words, name);
  add(words, " "_a);
  add_hex(words, loads);
  add(words, "' for where it loads, or its page, '== "_a);
  add(words, name);
  add(words, " "_a);
  add_hex(words, written & ~(Page_size - 1));
  add(words, "'"_a);
  hand_over(sink, words, problem::segment_address, n, address_word);
}

// "'e8' (a call) goes to 'Message', a label of the segment 'data', ...".
void say_call_to_data(diagnostic_sink* sink, stream* words, int32_t n, const slice& opcode, const slice& name,
                      const slice& segment) {
  add(words, "'"_a);
  add(words, opcode);
  add(words, word_is_p(opcode, "e8"_a) ? "' (a call) goes to '"_a : "' (a jump) goes to '"_a);
  add(words, name);
  add(words, "', a label of the segment '"_a);
  add(words, segment);
  add(words, "', which is not code: the processor would run its bytes and fault; for the label's address write "_a);
  add(words, name);
  add(words, "/imm32 (b8 "_a);
  add(words, name);
  add(words, "/imm32 puts it in eax)"_a);
  hand_over(sink, words, problem::call_to_data, n, name);
}

// The name in the header line of segment i (from 0) of pack's text.
slice header_name(const stream* packed, int32_t i) {
  int32_t n = 0;
  int32_t k = -1;
  slice line{nullptr, nullptr};
  while (nth_line_after(packed, &n, &line)) {
    slice w = word_after(line, line.start);
    if (word_is_p(w, "=="_a) && ++k == i) return word_after(line, w.end);
  }
  return slice{nullptr, nullptr};
}

}  // namespace

void check_image(const stream* packed, const stream* image, stream* labels, diagnostic_sink* sink,
                 uint64_t silenced) {
  const bool addresses = (silenced >> static_cast<int32_t>(problem::segment_address) & 1) == 0;
  const bool calls = (silenced >> static_cast<int32_t>(problem::call_to_data) & 1) == 0 && labels != nullptr;
  if (!addresses && !calls) return;
  loaded segments[Driver_segment_count];
  int32_t count = loaded_segments(image, segments);
  slice names[Driver_segment_count];
  stream_of<Words_capacity> words;
  int32_t segment = -1;  // the header lines met so far, less one
  int32_t n = 0;
  slice line{nullptr, nullptr};
  while (nth_line_after(packed, &n, &line)) {
    slice first = word_after(line, line.start);
    if (word_is_p(first, "=="_a)) {
      if (++segment >= count) return;  // nothing survey writes: the headers are its own
      slice name = word_after(line, first.end);
      slice address_word = word_after(line, name.end);
      names[segment] = name;
      uint32_t written = static_cast<uint32_t>(parse_hex_int_from_slice(&address_word));
      if (addresses && (written & (Page_size - 1)) != 0 && written != segments[segment].address)
        say_segment_address(sink, &words.s, n, name, address_word, written, segments[segment].address);
      continue;
    }
    if (!calls || segment < 0 || !segments[segment].code) continue;
    slice opcode = first;
    slice target = word_after(line, first.end);
    if (word_is_p(first, "0f"_a) && byte_of_row_p(target, '8')) {
      opcode = slice{first.start, target.end};
      target = word_after(line, target.end);
    } else if (!word_is_p(first, "e8"_a) && !word_is_p(first, "e9"_a) && !word_is_p(first, "eb"_a) &&
               !byte_of_row_p(first, '7')) {
      continue;
    }
    slice name{target.start, target.start};
    while (name.end < target.end && *name.end != '/') name.end++;
    if (name.end == target.end || name.end == name.start) continue;  // bytes, not a label reference
    uint8_t* value = maybe_get_slice(labels, &name, Label_row_size);
    if (value == nullptr) continue;
    uint32_t address = label_row_of(value)->address;
    // The segment that holds the address; a label just past a segment's
    // last byte is that segment's only where no segment begins there.
    int32_t at = -1;
    for (int32_t i = 0; i < count; i++) {
      const loaded& s = segments[i];
      if (address < s.address || address - s.address > s.size) continue;
      if (at < 0 || address - s.address < s.size) at = i;
      if (address - s.address < s.size) break;
    }
    if (at >= 0 && !segments[at].code)
      say_call_to_data(sink, &words.s, n, opcode, name, at <= segment ? names[at] : header_name(packed, at));
  }
}

}  // namespace kova
