// The record a survey's first pass keeps of every line in a build, so that
// the second pass writes the image without taking a line apart again and
// the driver's checks find a call's label without reading pack's text: a
// word a line, a row a label reference, and an entry a name, through which
// each reference reaches its label's row without a search of the label
// table. The filters keep none: their second pass reads the text again.
#pragma once
#include "core/allocation.h"
#include "core/diagnostics.h"
#include "core/image_sink.h"
#include "survey/lines.h"

namespace kova {

// What a line is to the second pass. A bytes line's words stand one space
// apart from its start, each with one space after it, then its newline:
// its byte words, from the text, and its references, from their rows,
// make its image bytes. Any other line (a comment, tabs, a reference that
// cannot be written) is read again.
enum class noted : uint32_t { bytes = 0, header = 1, label = 2, other = 3 };

// A line's note, in a word: its kind, its text's length (newline included),
// its image bytes, and how many references of the record are its own.
constexpr uint32_t Note_length_bits = 10;     // Line_capacity bytes at the most
constexpr uint32_t Note_size_bits = 9;        // half of them, as image bytes
constexpr uint32_t Note_references_bits = 9;  // Line_word_capacity
static_assert(Line_capacity < (1 << Note_length_bits) && Line_word_capacity < (1 << Note_references_bits));
constexpr uint32_t Note_kind_shift = Note_length_bits + Note_size_bits + Note_references_bits;

inline uint32_t make_note(noted kind, int32_t length, int32_t size, int32_t references) {
  return static_cast<uint32_t>(kind) << Note_kind_shift |
         static_cast<uint32_t>(references) << (Note_length_bits + Note_size_bits) |
         static_cast<uint32_t>(size) << Note_length_bits | static_cast<uint32_t>(length);
}
inline noted note_kind(uint32_t note) { return static_cast<noted>(note >> Note_kind_shift); }
inline int32_t note_length(uint32_t note) { return static_cast<int32_t>(note & ((1u << Note_length_bits) - 1)); }
inline int32_t note_size(uint32_t note) {
  return static_cast<int32_t>(note >> Note_length_bits & ((1u << Note_size_bits) - 1));
}
inline int32_t note_references(uint32_t note) {
  return static_cast<int32_t>(note >> (Note_length_bits + Note_size_bits) & ((1u << Note_references_bits) - 1));
}
// Whether a note is of a bytes line without references, byte words alone
// (its kind and reference count, the top bits, are all zero).
inline bool plain_note_p(uint32_t note) { return note >> (Note_length_bits + Note_size_bits) == 0; }
static_assert(static_cast<uint32_t>(noted::bytes) == 0);

// A label reference of a bytes line: where its word begins in the line's
// text, where the text after it (past its space) begins, the form its
// value takes, all in one word; and its name's entry.
struct reference_note {
  uint32_t place;
  int32_t name;
};
static_assert(sizeof(reference_note) == 8);
constexpr uint32_t Place_bits = 10;  // an offset in a line, up to Line_capacity
inline uint32_t make_place(int32_t at, int32_t after, value_form form) {
  return static_cast<uint32_t>(at) | static_cast<uint32_t>(after) << Place_bits |
         static_cast<uint32_t>(form) << (2 * Place_bits);
}
inline int32_t place_at(uint32_t place) { return static_cast<int32_t>(place & ((1u << Place_bits) - 1)); }
inline int32_t place_after(uint32_t place) {
  return static_cast<int32_t>(place >> Place_bits & ((1u << Place_bits) - 1));
}
inline value_form place_form(uint32_t place) { return static_cast<value_form>(place >> (2 * Place_bits)); }

// A name met as a label definition or a reference, in place in the input:
// its label row's value (what the label table's operations return), once a
// line defines it; null until then.
struct name_entry {
  const uint8_t* start;
  uint32_t length;
  uint32_t hash;
  uint8_t* label;
};

struct survey_record {
  const stream* text;  // the input, which the notes walk from its start
  uint32_t* notes;     // one a line, in order
  int32_t note_count;
  int32_t note_capacity;
  reference_note* references;  // the bytes lines' references, in order
  int32_t reference_count;
  int32_t reference_capacity;
  name_entry* names;
  int32_t name_count;
  int32_t name_capacity;
  uint32_t* slots;  // open addressing over the names: an entry's index + 1, 0 for none
  uint32_t slot_mask;
  bool complete;  // false: a capacity ran short, and the second pass reads the text as the filter does
};

// The record for the first pass over in, on the Heap, where the run writes
// into a byte sink (it is left on that sink); null otherwise, or where the
// Heap has too little room to spare for it. label_rows: the labels that
// the label table takes at the most.
survey_record* start_record(const stage_io* io, const stream* in, int32_t label_rows);
// The record of the run's sink, where it is complete; null otherwise.
survey_record* complete_record(const image_sink* out);

// A line being noted: its first reference's row, and whether it is still
// a bytes line.
struct line_noting {
  int32_t first_reference;
  bool bytes;
};
inline line_noting start_line_note(const survey_record* r) { return line_noting{r->reference_count, true}; }
// The reference word of line, read as the first pass reads it for its width.
void note_reference(survey_record* r, line_noting* noting, const line_words* line, const slice* word,
                    const reference_word* reference);
// The note of a line whose words were all byte words and references, of
// size image bytes; a bytes line when all of them can be written from the
// record, else other.
void note_words_line(survey_record* r, line_noting* noting, const line_words* line, int32_t size);
// The note of a line of the given kind that the second pass reads again
// or, a header or a label, needs no words of; of a plain line, a bytes
// line of its byte words. Inline, as most lines are plain.
inline void note_line(survey_record* r, noted kind, const line_words* line) {
  if (r->note_count == r->note_capacity) {
    r->complete = false;
    return;
  }
  int32_t size = kind == noted::bytes ? line->count : 0;
  r->notes[r->note_count++] = make_note(kind, static_cast<int32_t>(line->text.end - line->text.start), size, 0);
}
// The width the first pass counts for a word of line that is neither a
// label nor a header, as word_width gives it; where record is not null, a
// word that the second pass takes for a reference is noted as one.
inline int32_t counted_width(survey_record* record, line_noting* noting, const line_words* line, const slice* word) {
  if (record == nullptr) return word_width(word);
  if (word->end - word->start == 2) return 1;
  reference_word reference = read_reference_word(word);
  note_reference(record, noting, line, word, &reference);
  return reference.width;
}
// The note of a line once its words are read: kind by what ended them,
// size its image bytes; nothing where record is null.
inline void end_line_note(survey_record* record, line_noting* noting, noted kind, const line_words* line,
                          int32_t size) {
  if (record == nullptr) return;
  if (kind == noted::bytes) {
    note_words_line(record, noting, line, size);
  } else {
    note_line(record, kind, line);
  }
}
// The label row of name, defined on the current line.
void note_label(survey_record* r, const slice* name, uint8_t* label);

// Writes a bytes line with references to out, as one line of raw bytes: its
// byte words from text, its references' values from their labels' rows
// (rules give where a row's address lies); line_end is the address just past
// the line. False, nothing written, when a label is missing or a /disp8
// out of reach: the line is then written from its text, with its report.
bool emit_noted_line(const survey_record* r, const reference_note* references, int32_t count,
                     const uint8_t* text, int32_t length, image_sink* out, const reference_rules* rules,
                     uint32_t line_end);

// Gives the pages of the record's rows back to the kernel, once no one reads
// them again (null: none kept).
void give_back_record(survey_record* r);

// Takes the line of in at offset, the run's line n, apart into line, for a
// line that the second pass reads again.
void read_line_at(stream* in, uint32_t offset, int32_t n, line_words* line);

}  // namespace kova
