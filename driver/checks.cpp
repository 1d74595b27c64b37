// The driver's own checks of a built image, in one walk over survey's record
// of pack's lines (or, where survey kept none, over pack's text).
// The segments are taken from the image's program headers, as the kernel
// will load them, so a check speaks of where bytes land, not of where the
// header hoped they would. Only a line's first instruction is looked at: a
// call or jump begins its line in every program the tools write.
#include "driver/checks.h"

#include "core/number_text.h"
#include "core/tables.h"
#include "driver/origins.h"
#include "survey/records.h"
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

// What the walk over the lines knows: the loaded segments, the names of
// the headers met so far, and the warning being made.
struct image_checking {
  bool addresses;
  bool calls;
  loaded segments[Driver_segment_count];
  int32_t count;
  slice names[Driver_segment_count];
  int32_t segment;  // the header lines met so far, less one
  stream* words;
  stream* labels;
  diagnostic_sink* sink;
  const stream* packed;
  const survey_record* record;  // survey's record of the lines; null: the walk reads pack's text
};

// Line i of pack's text (from 0) as the record walk has it: from start,
// its newline left out.
slice noted_text(const stream* packed, uint32_t start, uint32_t note) {
  const uint8_t* text = const_cast<stream*>(packed)->data() + start;
  int32_t length = note_length(note);
  if (length > 0 && text[length - 1] == '\n') length--;
  return slice{const_cast<uint8_t*>(text), const_cast<uint8_t*>(text) + length};
}

// The name in the header line of segment i (from 0) of pack's text: asked
// only of a call to a segment whose header comes later, so the text is
// walked for it whether or not survey kept a record.
slice header_name(const image_checking& c, int32_t i) {
  int32_t k = -1;
  int32_t n = 0;
  slice line{nullptr, nullptr};
  while (nth_line_after(c.packed, &n, &line)) {
    slice w = word_after(line, line.start);
    if (word_is_p(w, "=="_a) && ++k == i) return word_after(line, w.end);
  }
  return slice{nullptr, nullptr};
}

// The warning for a call or jump of line n to the label whose row's value
// is label, where the label lies in a segment that is not code.
void check_target(image_checking* c, int32_t n, const slice& opcode, const slice& name, uint8_t* label) {
  uint32_t address = label_row_of(label)->address;
  // The segment that holds the address; a label just past a segment's
  // last byte is that segment's only where no segment begins there.
  int32_t at = -1;
  for (int32_t i = 0; i < c->count; i++) {
    const loaded& s = c->segments[i];
    if (address < s.address || address - s.address > s.size) continue;
    if (at < 0 || address - s.address < s.size) at = i;
    if (address - s.address < s.size) break;
  }
  if (at >= 0 && !c->segments[at].code)
    say_call_to_data(c->sink, c->words, n, opcode, name, at <= c->segment ? c->names[at] : header_name(*c, at));
}

// Line n of pack's text, from its words; false once a header has no
// program header (nothing survey writes), which ends the walk.
bool check_line(image_checking* c, int32_t n, const slice& line) {
  slice first = word_after(line, line.start);
  if (word_is_p(first, "=="_a)) {
    if (++c->segment >= c->count) return false;
    slice name = word_after(line, first.end);
    slice address_word = word_after(line, name.end);
    c->names[c->segment] = name;
    uint32_t written = static_cast<uint32_t>(parse_hex_int_from_slice(&address_word));
    if (c->addresses && (written & (Page_size - 1)) != 0 && written != c->segments[c->segment].address)
      say_segment_address(c->sink, c->words, n, name, address_word, written, c->segments[c->segment].address);
    return true;
  }
  if (!c->calls || c->segment < 0 || !c->segments[c->segment].code) return true;
  slice opcode = first;
  slice target = word_after(line, first.end);
  if (word_is_p(first, "0f"_a) && byte_of_row_p(target, '8')) {
    opcode = slice{first.start, target.end};
    target = word_after(line, target.end);
  } else if (!word_is_p(first, "e8"_a) && !word_is_p(first, "e9"_a) && !word_is_p(first, "eb"_a) &&
             !byte_of_row_p(first, '7')) {
    return true;
  }
  slice name{target.start, target.start};
  while (name.end < target.end && *name.end != '/') name.end++;
  if (name.end == target.end || name.end == name.start) return true;  // bytes, not a label reference
  uint8_t* value = maybe_get_slice(c->labels, &name, Label_row_size);
  if (value != nullptr) check_target(c, n, opcode, name, value);
  return true;
}

// A bytes line of survey's record that has references: its words stand one
// space apart from its start, so a call's target is its first reference,
// second word after an opcode of one byte or third after "0f 8x", and that
// reference's entry holds the label's row.
void check_noted_call(image_checking* c, int32_t n, const uint8_t* text, const reference_note& first) {
  if (!c->calls || c->segment < 0 || !c->segments[c->segment].code) return;
  // The words before a line's first reference are byte words, each two hex
  // digits: the opcode's bytes are looked at in place.
  int32_t at = place_at(first.place);
  slice opcode{const_cast<uint8_t*>(text), const_cast<uint8_t*>(text) + 2};
  if (at == 6) {
    if (text[0] != '0' || text[1] != 'f' || text[3] != '8') return;
    opcode.end = const_cast<uint8_t*>(text) + 5;
  } else if (at != 3 || !((text[0] == 'e' && (text[1] == '8' || text[1] == '9' || text[1] == 'b')) || text[0] == '7')) {
    return;
  }
  const name_entry& entry = c->record->names[first.name];
  if (text[at] == '/') return;  // no name before the slash, as the text walk reads it
  slice name{const_cast<uint8_t*>(entry.start), const_cast<uint8_t*>(entry.start) + entry.length};
  uint8_t* value = entry.label != nullptr ? entry.label : maybe_get_slice(c->labels, &name, Label_row_size);
  if (value != nullptr) check_target(c, n, opcode, name, value);
}

// The walk over survey's record: a line of plain byte words or a label's
// can be neither a header nor a call to a label, and only a line that
// survey read word by word is read again.
void check_noted_lines(image_checking* c) {
  const survey_record* r = c->record;
  const uint8_t* text = const_cast<stream*>(c->packed)->data();
  const reference_note* references = r->references;
  uint32_t start = 0;
  for (int32_t i = 0; i < r->note_count; i++) {
    uint32_t note = r->notes[i];
    noted kind = note_kind(note);
    if (kind == noted::header || kind == noted::other) {
      if (!check_line(c, i + 1, noted_text(c->packed, start, note))) return;
    } else if (kind == noted::bytes && note_references(note) > 0) {
      check_noted_call(c, i + 1, text + start, *references);
    }
    references += note_references(note);
    start += static_cast<uint32_t>(note_length(note));
  }
}

}  // namespace

void check_image(const stream* packed, const stream* image, stream* labels, const survey_record* record,
                 diagnostic_sink* sink, uint64_t silenced) {
  const bool addresses = (silenced >> static_cast<int32_t>(problem::segment_address) & 1) == 0;
  const bool calls = (silenced >> static_cast<int32_t>(problem::call_to_data) & 1) == 0 && labels != nullptr;
  if (!addresses && !calls) return;
  stream_of<Words_capacity> words;
  image_checking c;
  c.addresses = addresses;
  c.calls = calls;
  c.count = loaded_segments(image, c.segments);
  c.segment = -1;
  c.words = &words.s;
  c.labels = labels;
  c.sink = sink;
  c.packed = packed;
  c.record = record != nullptr && record->complete && record->text == packed ? record : nullptr;
  if (c.record != nullptr) {
    check_noted_lines(&c);
    return;
  }
  int32_t n = 0;
  slice line{nullptr, nullptr};
  while (nth_line_after(packed, &n, &line)) {
    if (!check_line(&c, n, line)) return;
  }
}

}  // namespace kova
