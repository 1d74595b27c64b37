// The labels of a build, found once: from survey's record of pack's text
// and its label table where survey kept the record, by reading the text
// where it did not. A call is the only sign of a function the text gives, so
// that is what makes one.
#include "driver/labels.h"

#include "core/allocation.h"
#include "core/runtime.h"
#include "core/tables.h"
#include "flat-survey/flat_survey.h"
#include "survey/records.h"

namespace kova {

namespace {

// The word of a line of pack's text that starts at from (words are one
// space apart).
slice word_at(const slice* line, const uint8_t* from) {
  slice w{from, from};
  while (w.end < line->end && *w.end != ' ') w.end++;
  return w;
}

label_symbol* new_labels(int32_t count) {
  return static_cast<label_symbol*>(allocate_block(&Heap, static_cast<uint32_t>(count + 1) * sizeof(label_symbol)));
}

// Label s of line i of the layout, a place in code until a call makes it a
// function; its size is counted once all are known.
void fill_label(const layout* l, int32_t i, const slice& name, label_kind code_kind, label_symbol* s) {
  const layout_line& line = l->lines[i];
  s->name = name;
  s->line = i;
  s->address = line.address;
  s->segment = line.segment;
  bool code = line.segment < 0 || l->segments[line.segment].code;
  s->kind = code ? code_kind : label_kind::object;
  s->size = 0;
  s->kept = true;
}

// The label of a row value of the set's table, the target of a call: where
// it is in code, a function. A label whose line is still ahead is marked as
// one, and fill_label keeps the mark only where the label is in code.
void make_function(label_symbol* s) {
  if (s->kind == label_kind::local) s->kind = label_kind::function;
}
void make_function(label_set* x, const uint8_t* value) {
  make_function(&x->labels[(value - sizeof(handle) - x->table->data()) / x->row_size]);
}
void make_function(label_set* x, const slice* name) {
  label_symbol* s = const_cast<label_symbol*>(find_label(x, name));
  if (s != nullptr) make_function(s);
}

// Every label that a call of a line of pack's text (whose first word is e8)
// names with a NAME/disp32 word.
void mark_calls_of_line(label_set* x, const slice* text) {
  slice word = word_at(text, text->start);
  while (word.end < text->end) {
    word = word_at(text, word.end + 1);
    slice name{word.start, word.start};
    while (name.end < word.end && *name.end != '/') name.end++;
    slice metadata{name.end, word.end};
    if (!slice_equal(&metadata, "/disp32"_a)) continue;
    make_function(x, &name);
  }
}

// Whether a line of pack's text begins with the word e8 (every line ends
// with its newline, so a byte is looked at only when the ones before it are
// not the newline).
bool call_line_p(const uint8_t* text) { return text[0] == 'e' && text[1] == '8' && text[2] == ' '; }

// The labels and calls of the layout's lines, from pack's text.
void gather_from_text(const layout* l, label_set* x) {
  int32_t count = 0;
  for (int32_t i = 0; i < l->line_count; i++) {
    if (l->lines[i].kind == line_kind::label) count++;
  }
  x->labels = new_labels(count);
  x->count = 0;
  for (int32_t i = 0; i < l->line_count; i++) {
    if (l->lines[i].kind != line_kind::label) continue;
    slice text = line_text(l, i);
    slice name = word_at(&text, text.start);
    name.end--;  // the ':'
    fill_label(l, i, name, label_kind::local, &x->labels[x->count++]);
  }
  const uint8_t* packed = const_cast<stream*>(l->packed)->data();
  for (int32_t i = 0; i < l->line_count; i++) {
    if (l->lines[i].kind != line_kind::bytes || !call_line_p(packed + l->lines[i].start)) continue;
    slice text = line_text(l, i);
    mark_calls_of_line(x, &text);
  }
}

// The references of a bytes line of the record that begins with e8: a
// NAME/disp32 word's name entry holds its label's row. Its words stand one
// space apart, so a reference's name ends its entry's length after its
// start, and its word a space before the text after it. A word with slashes
// before its name is longer by them than NAME/disp32, and makes no
// function, as the text walk reads it (no name before its first slash).
void mark_noted_calls(label_set* x, const survey_record* r, const uint8_t* text, const reference_note* references,
                      int32_t count) {
  static constexpr uint8_t Disp32[] = {'/', 'd', 'i', 's', 'p', '3', '2'};
  for (int32_t k = 0; k < count; k++) {
    uint32_t place = references[k].place;
    const name_entry& entry = r->names[references[k].name];
    if (entry.label == nullptr) continue;
    const uint8_t* metadata = text + place_at(place) + entry.length;
    if (text + place_after(place) - 1 - metadata != sizeof Disp32) continue;
    bool same = true;
    for (uint32_t j = 0; j < sizeof Disp32; j++) same = same && metadata[j] == Disp32[j];
    if (same) make_function(x, entry.label);
  }
}

// The first note from i on that is not a plain line's (of byte words alone,
// most of a program), start moved past the text of those before it.
int32_t skip_plain_notes(const uint32_t* notes, int32_t i, int32_t count, uint32_t* start) {
  uint32_t at = *start;
  for (; i < count && plain_note_p(notes[i]); i++) at += static_cast<uint32_t>(note_length(notes[i]));
  *start = at;
  return i;
}

// The labels and calls of the layout's lines from survey's record of them;
// false, and nothing kept, where the record is not of these lines. The
// table's row k is the k-th label line's, and its key the label's name.
bool gather_from_record(const layout* l, const survey_record* r, label_set* x) {
  if (r == nullptr || !r->complete || r->text != l->packed || r->note_count != l->line_count || x->table == nullptr)
    return false;
  heap_mark before = mark_heap(&Heap);
  const int32_t rows = x->table->write / x->row_size;
  label_symbol* const symbols = new_labels(rows);
  x->labels = symbols;
  x->count = rows;
  for (int32_t k = 0; k < rows; k++) symbols[k].kind = label_kind::local;
  const uint8_t* const packed = const_cast<stream*>(l->packed)->data();
  const uint32_t* const notes = r->notes;
  const int32_t note_count = r->note_count;
  const layout_line* const lines = l->lines;
  const uint8_t* row = x->table->data();
  const reference_note* references = r->references;
  int32_t labels = 0;
  uint32_t start = 0;
  bool agree = true;  // the label notes are the layout's label lines, a row each
  for (int32_t i = skip_plain_notes(notes, 0, note_count, &start); agree && i < note_count;
       i = skip_plain_notes(notes, i + 1, note_count, &start)) {
    const uint32_t note = notes[i];
    const uint8_t* text = packed + start;
    start += static_cast<uint32_t>(note_length(note));
    noted kind = note_kind(note);
    if (kind == noted::label) {
      agree = labels < rows && lines[i].kind == line_kind::label;
      if (!agree) break;
      const array* key = reinterpret_cast<const array*>(lookup(*reinterpret_cast<const handle*>(row)));
      label_symbol* s = &symbols[labels++];
      fill_label(l, i, slice{key->data(), key->data() + key->count}, s->kind, s);
      row += x->row_size;
    } else if (kind == noted::bytes) {
      int32_t count = note_references(note);
      if (call_line_p(text) && lines[i].kind == line_kind::bytes) mark_noted_calls(x, r, text, references, count);
      references += count;
    } else if (kind == noted::other && lines[i].kind == line_kind::bytes && call_line_p(text)) {
      slice line = line_text(l, i);
      mark_calls_of_line(x, &line);
    }
  }
  if (agree && labels == rows && start == static_cast<uint32_t>(l->packed->write)) return true;
  release_heap(&Heap, before);
  return false;
}

// Walking a segment's labels from its end back: at is the lowest address of
// a counted label seen so far, next the lowest one above at (both the
// segment's end until there is one).
struct boundary {
  uint32_t at;
  uint32_t next;
};

// Where a range that starts at address (no higher than b.at) ends: at the
// first counted label above it.
uint32_t reach(const boundary& b, uint32_t address) { return address < b.at ? b.at : b.next; }

void count_label(boundary* b, uint32_t address) {
  if (address < b->at) {
    b->next = b->at;
    b->at = address;
  }
}

// Entry is a function; then the sizes, from the end back, a segment's
// labels being together in address order: labels at one address share a
// size.
void finish_labels(const layout* l, label_set* x) {
  slice entry = slice_of_array("Entry"_a);
  make_function(x, &entry);
  int32_t segment = -2;
  boundary functions{0, 0}, labels{0, 0};
  for (int32_t i = x->count - 1; i >= 0; i--) {
    label_symbol& s = x->labels[i];
    if (s.segment != segment) {
      segment = s.segment;
      uint32_t end = segment < 0 ? Flat_origin + static_cast<uint32_t>(l->image->write)
                                 : l->segments[segment].address + l->segments[segment].size;
      functions = boundary{end, end};
      labels = boundary{end, end};
    }
    if (s.kind == label_kind::function) s.size = reach(functions, s.address) - s.address;
    if (s.kind == label_kind::object) s.size = reach(labels, s.address) - s.address;
    if (s.kind == label_kind::function) count_label(&functions, s.address);
    count_label(&labels, s.address);
  }
}

void gather_into(const layout* l, const survey_record* record, label_set* x) {
  x->table = l->labels;
  x->row_size = l->label_row_size;
  if (!gather_from_record(l, record, x)) gather_from_text(l, x);
  finish_labels(l, x);
}

}  // namespace

void gather_build_labels(layout* l, const survey_record* record) {
  auto* x = static_cast<label_set*>(allocate_block(&Heap, sizeof(label_set)));
  gather_into(l, record, x);
  l->gathered = x;
}

namespace {

// name, where it lies in text..text_end, copied to the Heap.
void copy_off_text(slice* name, const uint8_t* text, const uint8_t* text_end) {
  if (name->start < text || name->start >= text_end) return;
  const uint32_t n = static_cast<uint32_t>(name->end - name->start);
  auto* copy = static_cast<uint8_t*>(allocate_block(&Heap, n + 1));
  memcpy(copy, name->start, n);
  *name = slice{copy, copy + n};
}

}  // namespace

void keep_names_off_text(layout* l) {
  if (l->gathered == nullptr || l->packed == nullptr) return;
  auto* x = const_cast<label_set*>(l->gathered);
  const uint8_t* text = const_cast<stream*>(l->packed)->data();
  const uint8_t* text_end = text + l->packed->write;
  for (int32_t i = 0; i < x->count; i++) copy_off_text(&x->labels[i].name, text, text_end);
  for (int32_t i = 0; i < l->segment_count; i++) copy_off_text(&l->segments[i].name, text, text_end);
  l->packed = nullptr;
}

void gather_labels(const layout* l, label_set* out) {
  if (l->gathered == nullptr) {
    gather_into(l, nullptr, out);
    return;
  }
  *out = *l->gathered;
  out->labels = new_labels(out->count);
  for (int32_t i = 0; i < out->count; i++) out->labels[i] = l->gathered->labels[i];
}

const label_symbol* find_label(const label_set* x, const slice* name) {
  if (x->table == nullptr || x->table->write != x->count * x->row_size) return nullptr;
  uint8_t* value = maybe_get_slice(x->table, name, x->row_size);
  if (value == nullptr) return nullptr;
  return &x->labels[(value - sizeof(handle) - x->table->data()) / x->row_size];
}

}  // namespace kova
