// The labels of a built image as a program is written: functions (Entry and
// every label a call names), the labels inside them, and the labels of data.
// The symbol table, the debugging sections and the listing all read this one
// account, so they agree on what a function is and where it ends.
#pragma once
#include "driver/layout.h"

namespace kova {

struct survey_record;

enum class label_kind : int32_t {
  function,  // in code: Entry, or the target of a call (e8 NAME/disp32)
  local,     // in code, any other label: a place inside a function
  object,    // in any segment that is not code
};

struct label_symbol {
  slice name;       // without its ':'
  int32_t line;     // index into the layout's lines
  uint32_t address;
  int32_t segment;  // index into the layout's segments; -1 in a flat image
  label_kind kind;
  // function: to the next function label above it or the segment's end;
  // object: to the next label above it or the segment's end; local: 0.
  uint32_t size;
  bool kept;        // no later definition of the same name (in a build, every label)
};

// The labels are found by name through survey's own label table, whose rows
// are in the order of the label lines (a build refuses a label defined
// twice, so there is a row for each): the symbols keep no table of their
// own.
struct label_set {
  label_symbol* labels;  // in the order of pack's lines, on the Heap
  int32_t count;
  stream* table;         // survey's label table, row i for labels[i]
  int32_t row_size;
};

// Every label of the layout's lines, each with its kind and its size, found
// once a build and kept in the layout (gathered). Where survey's record of
// pack's text holds, a label's name is its row's key and a call's target is
// the line's reference, whose name entry holds its row; only the lines that
// survey read word by word, or a build without a record, are read as text.
// A flat image has no segments: all of it runs, so its labels count as code.
void gather_build_labels(layout* l, const survey_record* record);

// The gathered labels' and the segments' names that lie in pack's text
// copied to the Heap, and the layout's tie to that text cut, so that the
// text can be given back: nothing but the listing and the index reads it
// after this.
void keep_names_off_text(layout* l);

// The layout's labels, the caller's to reorder: a copy of those the build
// gathered (found from the layout's text where it gathered none).
void gather_labels(const layout* l, label_set* out);

// The label that name defines, or null.
const label_symbol* find_label(const label_set* x, const slice* name);

}  // namespace kova
