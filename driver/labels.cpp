// The labels of a build, found by name through survey's label table and
// the index on it. A call is the only sign of a function the text gives, so
// that is what makes one.
#include "driver/labels.h"

#include "core/allocation.h"
#include "core/tables.h"
#include "flat-survey/flat_survey.h"

namespace kova {

namespace {

// The word of a line of pack's text that starts at from (words are one
// space apart).
slice word_at(const slice* line, const uint8_t* from) {
  slice w{from, from};
  while (w.end < line->end && *w.end != ' ') w.end++;
  return w;
}

// The label name defines, where it is in code, is a function.
void make_function(label_set* x, const slice* name) {
  label_symbol* s = const_cast<label_symbol*>(find_label(x, name));
  if (s != nullptr && s->kind == label_kind::local) s->kind = label_kind::function;
}

// Entry, and every label that a call (a line whose first word is e8) names
// with a NAME/disp32 word, in code.
void mark_functions(const layout* l, label_set* x) {
  slice entry = slice_of_array("Entry"_a);
  make_function(x, &entry);
  const uint8_t* packed = const_cast<stream*>(l->packed)->data();
  for (int32_t i = 0; i < l->line_count; i++) {
    // Every line of pack's text ends with its newline, so a byte is looked
    // at only when the ones before it are not the newline.
    const uint8_t* first = packed + l->lines[i].start;
    if (l->lines[i].kind != line_kind::bytes || first[0] != 'e' || first[1] != '8' || first[2] != ' ') continue;
    slice text = line_text(l, i);
    slice word = word_at(&text, text.start);
    while (word.end < text.end) {
      word = word_at(&text, word.end + 1);
      slice name{word.start, word.start};
      while (name.end < word.end && *name.end != '/') name.end++;
      slice metadata{name.end, word.end};
      if (!slice_equal(&metadata, "/disp32"_a)) continue;
      make_function(x, &name);
    }
  }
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

}  // namespace

void gather_labels(const layout* l, label_set* x) {
  int32_t count = 0;
  for (int32_t i = 0; i < l->line_count; i++) {
    if (l->lines[i].kind == line_kind::label) count++;
  }
  x->labels = static_cast<label_symbol*>(allocate_block(&Heap, static_cast<uint32_t>(count + 1) * sizeof(label_symbol)));
  x->count = 0;
  for (int32_t i = 0; i < l->line_count; i++) {
    const layout_line& line = l->lines[i];
    if (line.kind != line_kind::label) continue;
    label_symbol& s = x->labels[x->count++];
    slice text = line_text(l, i);
    s.name = word_at(&text, text.start);
    s.name.end--;  // the ':'
    s.line = i;
    s.address = line.address;
    s.segment = line.segment;
    bool code = line.segment < 0 || l->segments[line.segment].code;
    s.kind = code ? label_kind::local : label_kind::object;
    s.size = 0;
    s.kept = true;
  }
  x->table = l->labels;
  x->row_size = l->label_row_size;
  mark_functions(l, x);
  // Sizes, from the end back, a segment's labels being together in address
  // order: labels at one address share a size.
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

const label_symbol* find_label(const label_set* x, const slice* name) {
  if (x->table == nullptr || x->table->write != x->count * x->row_size) return nullptr;
  uint8_t* value = maybe_get_slice(x->table, name, x->row_size);
  if (value == nullptr) return nullptr;
  return &x->labels[(value - sizeof(handle) - x->table->data()) / x->row_size];
}

}  // namespace kova
