// The trace writers put a line together in a scratch stream and hand it to
// the Trace whole. Two long names can outgrow the scratch line; such a line
// is dropped, as the Trace drops one it has no room for, since the log must
// never be the reason a valid program is refused.
#include "survey/trace_writers.h"

#include "core/fixtures.h"
#include "core/number_text.h"
#include "core/trace.h"
#include "survey/lines.h"

namespace kova {

namespace {

struct trace_scratch {
  stream_of<Trace_line_capacity> line;
  int32_t too_long;
};

constexpr int32_t Hex_number_length = 10;  // "0x" and eight digits

int32_t make_room(trace_scratch* t, int32_t n) {
  if (t->line.s.size - t->line.s.write < n) t->too_long = 1;
  return t->too_long ? 0 : 1;
}

void add_text(trace_scratch* t, const array* text) {
  if (make_room(t, static_cast<int32_t>(text->count))) write(&t->line.s, text);
}

void add_slice(trace_scratch* t, const slice* s) {
  int32_t n = s->start < s->end ? static_cast<int32_t>(s->end - s->start) : 0;
  if (make_room(t, n)) write_slice(&t->line.s, s);
}

void add_number(trace_scratch* t, int32_t n) {
  if (make_room(t, Hex_number_length)) write_int32_hex(&t->line.s, n);
}

void finish(trace_scratch* t) {
  if (!t->too_long) trace_line(&t->line.s);
}

}  // namespace

void trace_sssns(const array* a, const array* b, const array* c, int32_t n, const array* e) {
  trace_scratch t{};
  add_text(&t, a);
  add_text(&t, b);
  add_text(&t, c);
  add_number(&t, n);
  add_text(&t, e);
  finish(&t);
}

void trace_slsls(const array* a, const slice* b, const array* c, const slice* d, const array* e) {
  trace_scratch t{};
  add_text(&t, a);
  add_slice(&t, b);
  add_text(&t, c);
  add_slice(&t, d);
  add_text(&t, e);
  finish(&t);
}

void trace_slsns(const array* a, const slice* b, const array* c, int32_t n, const array* e) {
  trace_scratch t{};
  add_text(&t, a);
  add_slice(&t, b);
  add_text(&t, c);
  add_number(&t, n);
  add_text(&t, e);
  finish(&t);
}

void trace_slsss(const array* a, const slice* b, const array* c, const array* d, const array* e) {
  trace_scratch t{};
  add_text(&t, a);
  add_slice(&t, b);
  add_text(&t, c);
  add_text(&t, d);
  add_text(&t, e);
  finish(&t);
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
