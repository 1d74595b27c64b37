// The first pass's record of the lines. Its capacities are bounds taken from
// the input's size before the pass, so the record is cut from the Heap once
// and only what is noted is touched. The names are found through their own
// small index rather than the label table's: a reference is met before its
// label is defined as often as after, and its entry takes the label's row
// when the definition comes.
#include "survey/records.h"

#include "core/byte_scan.h"
#include "core/fixtures.h"
#include "core/number_text.h"
#include "core/runtime.h"

namespace kova {

namespace {

constexpr int32_t Name_slack = 64;  // entries past the label rows, for names no line defines
constexpr uint32_t Least_slots = 64;
constexpr int32_t Heap_share = 8;  // the record takes at most an eighth of the Heap's room left

// A byte word's value; the first pass has checked its two digits.
uint8_t byte_of_word(const uint8_t* word) {
  return static_cast<uint8_t>(Hex_digit_values.of[word[0]] << 4 | Hex_digit_values.of[word[1]]);
}

// A word of the name at a time, then its tail, and the top bits carried
// down into the low ones that pick the slot.
uint32_t hash_name(const uint8_t* p, uint32_t n) {
  uint32_t h = 2166136261u;
  uint32_t i = 0;
  for (; i + 4 <= n; i += 4) h = (h ^ load_word(p + i)) * 16777619u;
  for (; i < n; i++) h = (h ^ p[i]) * 16777619u;
  h ^= h >> 16;
  h *= 0x45d9f3bu;
  h ^= h >> 16;
  return h;
}

// Names are short: a word at a time, then the tail, inline.
bool same_bytes_p(const uint8_t* a, const uint8_t* b, uint32_t n) {
  uint32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    if (load_word(a + i) != load_word(b + i)) return false;
  }
  for (; i < n; i++) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// The entry of the name, made where there is none; -1 when the entries
// are all taken (the line is then read again, and its label searched for).
int32_t find_name(survey_record* r, const uint8_t* start, uint32_t n) {
  uint32_t h = hash_name(start, n);
  uint32_t slot = h & r->slot_mask;
  for (; r->slots[slot] != 0; slot = (slot + 1) & r->slot_mask) {
    const name_entry* e = &r->names[r->slots[slot] - 1];
    if (e->hash == h && e->length == n && same_bytes_p(e->start, start, n)) return static_cast<int32_t>(r->slots[slot] - 1);
  }
  if (r->name_count == r->name_capacity) return -1;
  r->names[r->name_count] = name_entry{start, n, h, nullptr};
  r->slots[slot] = static_cast<uint32_t>(++r->name_count);
  return r->name_count - 1;
}

template <class T> T* cut_raw(uint32_t bytes) {
  handle h;
  allocate_raw_record(&Heap, bytes, &h);
  return reinterpret_cast<T*>(lookup(h));
}

// The bytes of a record of in for so many lines and references, and the
// names and slots it takes: a name is a label's or one that a line refers
// to, and takes two bytes of in's text at the least.
uint64_t record_bytes(const stream* in, uint32_t lines, uint32_t references, int32_t label_rows, uint32_t* names,
                      uint32_t* slots) {
  *names = static_cast<uint32_t>(label_rows) + Name_slack;
  if (*names > static_cast<uint32_t>(in->write) / 2 + 1) *names = static_cast<uint32_t>(in->write) / 2 + 1;
  *slots = Least_slots;
  while (*slots < *names + *names / 2) *slots *= 2;  // two thirds full at the most
  return sizeof(survey_record) + static_cast<uint64_t>(lines) * sizeof(uint32_t) +
         static_cast<uint64_t>(references) * sizeof(reference_note) +
         static_cast<uint64_t>(*names) * sizeof(name_entry) + static_cast<uint64_t>(*slots) * sizeof(uint32_t);
}

void push_note(survey_record* r, uint32_t note) {
  if (r->note_count == r->note_capacity) {
    r->complete = false;
    return;
  }
  r->notes[r->note_count++] = note;
}

int32_t text_length(const line_words* line) { return static_cast<int32_t>(line->text.end - line->text.start); }

}  // namespace

survey_record* start_record(const stage_io* io, const stream* in, int32_t label_rows) {
  image_sink* sink = io->settings->image;
  if (sink == nullptr) return nullptr;
  sink->record = nullptr;
  // A line takes a byte at the least, its newline; a reference that the
  // record can write four, a name, a slash, a width and a space. The
  // record's pages are touched only as far as it is written.
  uint32_t lines = static_cast<uint32_t>(in->write) + 1;
  uint32_t references = static_cast<uint32_t>(in->write) / 4 + 1;
  uint32_t names = 0, slots = 0;
  uint64_t room = static_cast<uint64_t>(Heap.end - Heap.current) / Heap_share;
  if (record_bytes(in, lines, references, label_rows, &names, &slots) > room) {
    // A large input: its newlines and slashes, counted, bound both closer
    // (every line but the last ends in a newline, and every reference the
    // record writes has a slash before its width).
    const uint8_t* text = const_cast<stream*>(in)->data();
    uint32_t marks = static_cast<uint32_t>(count_bytes(text, text + in->write, '\n', '/', nullptr)) + 1;
    if (marks < lines) lines = marks;
    if (marks < references) references = marks;
    if (record_bytes(in, lines, references, label_rows, &names, &slots) > room) return nullptr;
  }
  auto* r = static_cast<survey_record*>(allocate_block(&Heap, sizeof(survey_record)));
  r->text = in;
  r->notes = cut_raw<uint32_t>(lines * sizeof(uint32_t));
  r->note_capacity = static_cast<int32_t>(lines);
  r->references = cut_raw<reference_note>(references * sizeof(reference_note));
  r->reference_capacity = static_cast<int32_t>(references);
  r->names = cut_raw<name_entry>(names * sizeof(name_entry));
  r->name_capacity = static_cast<int32_t>(names);
  r->slots = static_cast<uint32_t*>(allocate_block(&Heap, slots * sizeof(uint32_t)));
  r->slot_mask = slots - 1;
  r->complete = true;
  sink->record = r;
  return r;
}

survey_record* complete_record(const image_sink* out) {
  return out->record != nullptr && out->record->complete ? out->record : nullptr;
}

void note_reference(survey_record* r, line_noting* noting, const line_words* line, const slice* word,
                    const reference_word* reference) {
  if (!noting->bytes) return;
  value_form form = form_of_reference(reference, line);
  int32_t name = -1;
  if (form != value_form::refused && !slice_empty(&reference->name))
    name = find_name(r, reference->name.start, static_cast<uint32_t>(reference->name.end - reference->name.start));
  if (name < 0 || r->reference_count == r->reference_capacity) {
    noting->bytes = false;
    return;
  }
  int32_t at = static_cast<int32_t>(word->start - line->text.start);
  int32_t after = static_cast<int32_t>(word->end - line->text.start) + 1;
  r->references[r->reference_count++] = reference_note{make_place(at, after, form), name};
}

void note_words_line(survey_record* r, line_noting* noting, const line_words* line, int32_t size) {
  // One space after each word, the next word right after it, the newline
  // after the last one's space.
  bool bytes = noting->bytes && line->comment.start == nullptr && line->count > 0;
  const uint8_t* p = line->text.start;
  for (int32_t i = 0; bytes && i < line->count; i++) {
    const slice* word = &line->words[i];
    // A last line without its newline may end at the input's last byte.
    bytes = word->start == p && word->end < line->text.end && *word->end == ' ';
    p = word->end + 1;
  }
  bytes = bytes && p + 1 == line->text.end && *p == '\n';
  if (!bytes) {
    r->reference_count = noting->first_reference;
    note_line(r, noted::other, line);
    return;
  }
  push_note(r, make_note(noted::bytes, text_length(line), size, r->reference_count - noting->first_reference));
}

void note_label(survey_record* r, const slice* name, uint8_t* label) {
  int32_t entry = find_name(r, name->start, static_cast<uint32_t>(name->end - name->start));
  if (entry >= 0) r->names[entry].label = label;
}

bool emit_noted_line(const survey_record* r, const reference_note* references, int32_t count,
                     const uint8_t* text, int32_t length, image_sink* out, const reference_rules* rules,
                     uint32_t line_end) {
  uint32_t values[Line_word_capacity];
  for (int32_t i = 0; i < count; i++) {
    const uint8_t* label = r->names[references[i].name].label;
    if (label == nullptr) return false;
    uint32_t address = load_word(label + rules->address_offset);
    value_form form = place_form(references[i].place);
    if (form == value_form::absolute4) {
      values[i] = address;
      continue;
    }
    values[i] = address - line_end;
    if (form == value_form::relative1 && !fits_disp8_p(static_cast<int32_t>(values[i]))) return false;
  }
  uint8_t bytes[Line_capacity];
  int32_t n = 0;
  int32_t p = 0;
  for (int32_t i = 0; i < count; i++) {
    uint32_t place = references[i].place;
    for (int32_t at = place_at(place); p < at; p += 3) bytes[n++] = byte_of_word(text + p);
    store_word(bytes + n, values[i]);
    n += place_form(place) == value_form::relative1 ? 1 : 4;
    p = place_after(place);
  }
  for (; p < length - 1; p += 3) bytes[n++] = byte_of_word(text + p);
  out->bytes(out, bytes, n);
  return true;
}

void give_back_record(survey_record* r) {
  if (r == nullptr) return;
  auto rows = [](const void* start, uint32_t bytes) {
    const uint8_t* from = static_cast<const uint8_t*>(start);
    give_back_pages(from, from + bytes);
  };
  rows(r->notes, static_cast<uint32_t>(r->note_capacity) * sizeof(uint32_t));
  rows(r->references, static_cast<uint32_t>(r->reference_capacity) * sizeof(reference_note));
  rows(r->names, static_cast<uint32_t>(r->name_capacity) * sizeof(name_entry));
  rows(r->slots, (r->slot_mask + 1) * sizeof(uint32_t));
  r->complete = false;
}

void read_line_at(stream* in, uint32_t offset, int32_t n, line_words* line) {
  in->read = static_cast<int32_t>(offset);
  // read_next_line counts the line on from the one before it.
  if (Running_stage != nullptr) Running_stage->line = n - 1;
  read_next_line(in, line);
}

}  // namespace kova
