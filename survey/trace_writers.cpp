// The trace writers measure a line's pieces first and copy them into the
// Trace only when the whole line goes in. A line longer than a scratch line
// (two long names can make one) is dropped, as the Trace drops one it has no
// room for, since the log must never be the reason a valid program is refused.
#include "survey/trace_writers.h"

#include "core/fixtures.h"
#include "core/number_text.h"
#include "core/trace.h"
#include "survey/lines.h"

namespace kova {

namespace {

// One piece of a trace line: bytes in place, or a number's text.
struct trace_piece {
  const uint8_t* bytes;
  int32_t length;
};

trace_piece text_piece(const array* text) { return {text->data(), static_cast<int32_t>(text->count)}; }

trace_piece slice_piece(const slice* s) {
  return {s->start, s->start < s->end ? static_cast<int32_t>(s->end - s->start) : 0};
}

// The number as "0x" and eight hex digits, in digits' own storage.
trace_piece number_piece(int32_t n, uint8_t (&digits)[Int32_hex_length]) {
  int32_hex_text(n, digits);
  return {digits, Int32_hex_length};
}

// The five pieces and a newline, when the line fits a scratch line and the
// Trace has room for it whole; an empty line adds nothing.
void trace_pieces(const trace_piece (&pieces)[5]) {
  int32_t length = 0;
  for (const trace_piece& p : pieces) length += p.length;
  if (length > Trace_line_capacity || length == 0) return;
  if (Trace->size - Trace->write < length + 1) return;
  uint8_t* at = Trace->data() + Trace->write;
  for (const trace_piece& p : pieces) {
    memcpy(at, p.bytes, static_cast<size_t>(p.length));
    at += p.length;
  }
  *at = '\n';
  Trace->write += length + 1;
}

}  // namespace

void trace_sssns(const array* a, const array* b, const array* c, int32_t n, const array* e) {
  if (Trace->size == 0) return;  // a run that keeps no Trace (kova's) is spared the digits
  uint8_t digits[Int32_hex_length];
  trace_pieces({text_piece(a), text_piece(b), text_piece(c), number_piece(n, digits), text_piece(e)});
}

void trace_slsls(const array* a, const slice* b, const array* c, const slice* d, const array* e) {
  if (Trace->size == 0) return;  // a run that keeps no Trace (kova's) measures nothing
  trace_pieces({text_piece(a), slice_piece(b), text_piece(c), slice_piece(d), text_piece(e)});
}

void trace_slsns(const array* a, const slice* b, const array* c, int32_t n, const array* e) {
  if (Trace->size == 0) return;
  uint8_t digits[Int32_hex_length];
  trace_pieces({text_piece(a), slice_piece(b), text_piece(c), number_piece(n, digits), text_piece(e)});
}

void trace_slsss(const array* a, const slice* b, const array* c, const array* d, const array* e) {
  if (Trace->size == 0) return;  // a run that keeps no Trace (kova's) measures nothing
  trace_pieces({text_piece(a), slice_piece(b), text_piece(c), text_piece(d), text_piece(e)});
}

}  // namespace kova

// --- self-checks ---

namespace kova {

KOVA_CHECK(test_trace_slsns) {
  wipe_trace();
  slice b = slice_of_array("b"_a);
  trace_slsns("A"_a, &b, "c "_a, 3, " e"_a);
  check_stream_data_equal(Trace, "Abc 0x00000003 e\n"_a, "F - test-trace-slsns"_a);
}

// A name that leaves no room for the rest of its line: that line is dropped
// whole and the next one is logged as usual.
KOVA_CHECK(test_trace_slsns_drops_a_line_too_long) {
  wipe_trace();
  slice long_name{Fixture_output_stream->data(), Fixture_output_stream->data() + Trace_line_capacity - 12};
  trace_slsns("A"_a, &long_name, "c "_a, 3, " e"_a);
  slice b = slice_of_array("b"_a);
  trace_slsns("A"_a, &b, "c "_a, 3, " e"_a);
  check_stream_data_equal(Trace, "Abc 0x00000003 e\n"_a, "F - test-trace-slsns-drops-a-line-too-long"_a);
}

}  // namespace kova
