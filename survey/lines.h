// What the two surveys share about lines: reading them, counting their bytes,
// telling far control flow, and writing a line's words as image bytes with
// label references resolved. Both programs lay out one image and must agree
// byte for byte on it, so these rules exist once and both link this copy.
#pragma once
#include "core/allocation.h"
#include "core/exit_trap.h"
#include "core/slices.h"

namespace kova {

constexpr int32_t Line_capacity = 512;            // one line of notation, its newline included
constexpr int32_t Input_capacity = 0x600000;      // the whole of standard input, 6 MiB
constexpr int32_t Label_table_capacity = 0x60000;  // 16,384 rows of 24 bytes, or 32,768 of 12

// Storage for a big stream that starts all zero, size word included, so that
// it lies in .bss and not in the executable; its owner sets the size.
template <int32_t N> struct zeroed_stream_of {
  stream s;
  uint8_t bytes[N];
};

// The input stream, emptied and ready for slurp.
stream* make_input_stream();
// The label table, wiped: rows not yet written must read as zero.
stream* make_label_table();

// Empties line and reads the next line of in into it; the byte count, 0 at
// the end of the input.
int32_t read_next_line(stream* in, stream* line);
// The image bytes of the line's words, up to a comment, a label or "==".
int32_t num_bytes(stream* line);
// Whether the line, from its read index, holds a 32-bit relative call or jump.
int32_t is_far_control_flow_p(stream* line);

// How one program resolves a label reference: its label table's row size,
// where a row's address lies counted from the row's value, and the operation
// that its emission messages name.
struct reference_rules {
  int32_t label_row_size;
  int32_t address_offset;
  const array* operation;
};

constexpr int32_t Line_written = 0;  // the words ran out, or a comment or a label ended them
constexpr int32_t Header_met = 1;    // a "==" word ended them; what follows it is unread

// Writes the line's words, from its start, as byte words; line_end is the
// address of the byte just past the line. A relative reference is the
// label's address minus line_end and a /disp8 one must lie within -128..127.
int32_t emit_line_words(stream* line, buffered_fd* out, stream* labels, const reference_rules* rules,
                        uint32_t line_end);

// Ends the run when a label definition is followed by more than a comment.
void reject_words_after_label(stream* line);
// Ends the run when word, found after other words of the line, is a label
// definition or "==": either must begin its line, or the line's newline is
// lost and two lines' bytes share one output line.
void reject_mid_line_label_or_header(const slice* word, const stream* line);
// Ends the run when a two-character word is not a hex byte: it is written
// to the image as it stands, so the image text would hold other text.
void reject_non_hex_byte_word(const slice* word, const stream* line);

// "Error: " and message through err; then end_error adds the newline,
// flushes and stops with status 1.
void begin_error(buffered_fd* err, const array* message);
[[noreturn]] void end_error(buffered_fd* err, exit_trap* trap);
// The line's bytes without its final newline.
void write_line_text(buffered_fd* out, const stream* line);
// "Error: ", message, ": " and the line through Stderr; status 1.
[[noreturn]] void reject_line(const array* message, const stream* line);

// A copy of text on the Heap, as the passes keep names.
handle heap_name(const array* text);

// Self-check aid: input in the fixture input stream (and behind its
// buffered-fd), the fixture output stream and its buffered-fd emptied.
void fill_fixture_run(const array* input);

// Appends n words to s, testing the room for each first; no room: message
// to descriptor 2, status 1. The self-checks build table rows with it.
void append_row_words(stream* s, const uint32_t* words, int32_t n, const array* message);

}  // namespace kova
