// What the two surveys share about lines: reading them, counting their bytes,
// telling far control flow, and writing a line's words as image bytes with
// label references resolved. Both programs lay out one image and must agree
// byte for byte on it, so these rules exist once and both link this copy.
#pragma once
#include "core/allocation.h"
#include "core/diagnostics.h"
#include "core/image_sink.h"
#include "core/limits.h"
#include "core/slices.h"

namespace kova {

// Storage for a big stream that starts all zero, size word included, so that
// it lies in .bss and not in the executable; its owner sets the size.
template <int32_t N> struct zeroed_stream_of {
  stream s;
  uint8_t bytes[N];
};

// The whole of the run's input: slurped into the filter's 6 MiB, or where
// the run's settings ask for it and it is a stream, that stream itself.
stream* take_input(stage_io* io);
// The label table, wiped: rows not yet written must read as zero. The
// filter's, or a table of the bytes the run's settings ask for when more;
// left where the settings ask, for the driver.
stream* make_label_table();

constexpr int32_t Line_word_capacity = Line_capacity / 2;  // a word takes its byte and a whitespace byte at the least

// One line of the input, taken apart once: its text (newline included) and
// its words before any comment, each a slice into the input, so the passes
// look at every word in place and walk the line's bytes a single time.
struct line_words {
  slice text;
  slice comment;  // from its '#' to the end of the text; the null slice when there is none
  int32_t plain;  // byte words alone, each two hex digits and one space, then the newline
  int32_t count;
  slice words[Line_word_capacity];
};

// Takes the next line of in apart into line and moves in's read index past
// it; the line's byte count, 0 at the end of the input. A line of more than
// Line_capacity bytes: "read-line: line too long\n" (fatal).
int32_t read_next_line(stream* in, line_words* line);
// The i-th word as a word-by-word reader of the line meets it: a word, then
// the comment as one word, then the null slice.
slice line_word(const line_words* line, int32_t i);
// The image bytes of the line's words, up to a label or "==".
int32_t num_bytes(const line_words* line);
// Whether the line holds a 32-bit relative call or jump.
int32_t is_far_control_flow_p(const line_words* line);

// How one program resolves a label reference: its label table's row size,
// where a row's address lies counted from the row's value, and the operation
// that its emission messages name.
struct reference_rules {
  int32_t label_row_size;
  int32_t address_offset;
  const array* operation;
};

constexpr int32_t Line_written = 0;  // the words ran out, or a comment ended them
constexpr int32_t Header_met = 1;    // a "==" word ended them; what follows it is unread
constexpr int32_t Label_met = 2;     // a label definition ended them

// The record of line, a line of in, for out's line call: its kind by what
// emit_line_words met, its segment's index (-1 before any, or flat), where
// its bytes begin, and how many.
void hand_over_line(image_sink* out, const stream* in, const line_words* line, int32_t met, int32_t segment,
                    uint32_t address, int32_t size);
// The same for a line whose text begins at start, from the first pass's
// record; inline, as the second pass hands over every line through it.
inline void hand_over_noted_line(image_sink* out, uint32_t start, int32_t met, int32_t segment, uint32_t address,
                                 int32_t size) {
  line_kind kind = met == Header_met ? line_kind::header : met == Label_met ? line_kind::label : line_kind::bytes;
  image_line record{address, start, kind, static_cast<int8_t>(segment), static_cast<int16_t>(size)};
  out->line(out, &record);
}

// Where a run's image goes: the sink its settings give, or a text sink
// over its output (kept in storage) for the filter.
image_sink* run_image_sink(const stage_io* io, image_sink* storage);

// Hands the line's words to out as byte words; line_end is the address of the
// byte just past the line. A relative reference is the label's address minus
// line_end and a /disp8 one must lie within -128..127.
int32_t emit_line_words(const line_words* line, image_sink* out, stream* labels, const reference_rules* rules,
                        uint32_t line_end);
// emit_line_words for the emitting pass: where every error is asked for, a
// line whose references fail is reported and the pass goes on (a plain
// line's bytes meet no such error, and go without the line's trap).
inline int32_t emit_line(const line_words* line, image_sink* out, stream* labels, const reference_rules* rules,
                         uint32_t line_end) {
  if (line->plain) return emit_line_words(line, out, labels, rules, line_end);
  int32_t met = Line_written;
  within_line([&] { met = emit_line_words(line, out, labels, rules, line_end); });
  return met;
}

// The width of a word that may carry imm16, disp16, imm32 or disp32.
int32_t metadata_width(const slice* word);
// The bytes the word stands for: 4 for imm32/disp32, else 2 for imm16/disp16,
// else 1. Each of those names has five bytes at the least and follows a value
// and a slash, so a word under seven bytes needs no look at its metadata.
inline int32_t word_width(const slice* word) { return word->end - word->start < 7 ? 1 : metadata_width(word); }

// A word that emit_line_words takes for a label reference, read once: its
// name (the word's value), the metadata it carries, and its width as
// word_width gives it.
struct reference_word {
  slice name;
  uint32_t metadata;
  int32_t width;
};
reference_word read_reference_word(const slice* word);

// How emit_reference writes a reference whose label it found: the label's
// address, or its distance from the line's end, in 4 bytes or 1; refused
// where it reports the word instead (/imm8, a /disp8 counted wider, no
// width at all). Whether line is far control flow is asked only of /disp32.
enum class value_form : uint8_t { absolute4, relative4, relative1, refused };
value_form form_of_reference(const reference_word* word, const line_words* line);
// Whether a distance fits a /disp8.
inline bool fits_disp8_p(int32_t distance) { return distance >= -128 && distance <= 127; }

// Ends the run when the label definition that is word i of the line is
// followed by more than a comment.
void reject_words_after_label(const line_words* line, int32_t i);
// Ends the run when word, found after other words of the line, is a label
// definition or "==": either must begin its line, or the line's newline is
// lost and two lines' bytes share one output line.
void reject_mid_line_label_or_header(const slice* word, const line_words* line);
// Whether c is 0-9 or a-f; inline, as the offsets pass asks it of every byte word.
inline bool hex_digit(uint8_t c) { return static_cast<uint8_t>(c - '0') < 10 || static_cast<uint8_t>(c - 'a') < 6; }
// Stops with the report of a two-character word that is not a hex byte.
[[noreturn]] void report_non_hex_byte_word(const slice* word, const line_words* line);
// Ends the run when a two-character word is not a hex byte: it is written
// to the image as it stands, so the image text would hold other text.
inline void reject_non_hex_byte_word(const slice* word, const line_words* line) {
  if (word->end - word->start == 2 && !(hex_digit(word->start[0]) && hex_digit(word->start[1])))
    report_non_hex_byte_word(word, line);
}

// Starts a report of kind with "Error: " and message, and returns where its
// words go; then end_error adds the newline and stops the run.
buffered_fd* begin_error(problem kind, const array* message);
[[noreturn]] void end_error(buffered_fd* err);
// The line's bytes without its final newline.
void write_line_text(buffered_fd* out, const line_words* line);
// Reports "Error: ", message, ": " and the line, of kind; the run stops.
[[noreturn]] void reject_line(problem kind, const array* message, const line_words* line);

// Where the run's settings ask for strict labels: reports a label of two
// characters (a reference to it would read as a byte), and a definition of
// name on the current line that is not its first (first false: it was
// already in the table), with the line of the first definition in in; the
// run stops.
void check_label_definition(const stream* in, const slice* name, bool first);

// The number of the first line of in that defines name ("name:" as its
// first word), 0 when none does.
int32_t first_definition_line(const stream* in, const slice* name);

}  // namespace kova
