// The Trace: a log of lines in one stream. A line that does not fit whole,
// newline included, is dropped and the run goes on; the log exists for the
// self-checks, so it must never be the reason a valid input is refused.
// Lines built from pieces are put together in a scratch stream first.
#include "core/trace.h"

namespace kova {

constinit stream* Trace = nullptr;
constinit allocation_descriptor Trace_segment{nullptr, nullptr};

void create_trace(int32_t size) {
  map_segment(size, &Trace_segment);
  Trace = reinterpret_cast<stream*>(Trace_segment.current);
  Trace->size = size - static_cast<int32_t>(sizeof(stream));
}

namespace {
void trace_bytes(const uint8_t* bytes, int32_t n) {
  if (n <= 0) return;
  // The line and its newline go in whole or not at all.
  if (Trace->size - Trace->write < n + 1) return;
  append_bytes(Trace, bytes, n);
  append_bytes(Trace, Line_end->data(), 1);
}
}  // namespace

void trace(const array* line) { trace_bytes(line->data(), static_cast<int32_t>(line->count)); }

void trace_line(stream* line) { trace_bytes(line->data(), line->write); }

void wipe_trace() { wipe_stream(Trace); }

int32_t next_line_matches_p(stream* s, const array* line) {
  int32_t i = s->read;
  const uint8_t* d = s->data();
  const uint8_t* b = line->data();
  for (uint32_t j = 0; j < line->count; j++, i++) {
    if (i >= s->write) return 0;
    if (d[i] != b[j]) return 0;
  }
  return i < s->write && d[i] == '\n' ? 1 : 0;
}

void skip_next_line(stream* s) {
  while (s->read < s->write) {
    if (s->data()[s->read++] == '\n') return;
  }
}

int32_t trace_scan(const array* line) {
  int32_t remembered = Trace->read;
  while (Trace->read < Trace->write) {
    if (next_line_matches_p(Trace, line)) {
      skip_next_line(Trace);
      return 1;
    }
    skip_next_line(Trace);
  }
  Trace->read = remembered;
  return 0;
}

void check_trace_scan(const array* line, const array* message) {
  check_ints_equal(trace_scan(line), 1, message);
}

void check_trace_includes(const array* line, const array* message) {
  rewind_reading(Trace);
  check_trace_scan(line, message);
}

}  // namespace kova

// --- self-checks ---

namespace kova {

namespace {

// The trace checks' own streams, 8 bytes each; the last three are read as
// they stand and never wiped.
constinit stream_of<8> Fixture_trace_stream{};
constinit stream_of<8> Fixture_match_stream{{8, 0, 8}, {'A', 'B', 'A', 'B', 'A', '\n', 0, 0}};
constinit stream_of<8> Fixture_empty_stream{};
constinit stream_of<8> Fixture_lines_stream{{8, 0, 8}, {'A', 'A', 'A', 'A', '\n', 'A', 'A', 'A'}};

// Runs body with the Trace pointed at its emptied fixture, then puts back
// whatever log the program had.
template <class F> void in_trace_fixture(F body) {
  stream* saved = Trace;
  Trace = &Fixture_trace_stream.s;
  wipe_trace();
  body();
  Trace = saved;
}

// The first four data bytes of the Trace as a little-endian word.
int32_t first_trace_word() {
  const uint8_t* d = Trace->data();
  return static_cast<int32_t>(d[0] | d[1] << 8 | d[2] << 16 | static_cast<uint32_t>(d[3]) << 24);
}

}  // namespace

KOVA_CHECK(test_trace_single) {
  in_trace_fixture([] {
    trace("Ab"_a);
    check_ints_equal(first_trace_word(), 0x0a6241, "F - test-trace-single"_a);
  });
}

KOVA_CHECK(test_trace_appends) {
  in_trace_fixture([] {
    trace("C"_a);
    trace("D"_a);
    check_ints_equal(first_trace_word(), 0x0a440a43, "F - test-trace-appends"_a);
  });
}

KOVA_CHECK(test_trace_empty_line) {
  in_trace_fixture([] {
    trace(""_a);
    check_ints_equal(first_trace_word(), 0, "F - test-trace-empty-line"_a);
    check_ints_equal(Trace->write, 0, "F - test-trace-empty-line/write-index"_a);
  });
}

// A full log drops a line that would not fit with its newline, keeps what
// it holds, and still takes a line that fills it exactly.
KOVA_CHECK(test_trace_drops_line_that_does_not_fit) {
  in_trace_fixture([] {
    trace("Ab"_a);
    trace("Cd"_a);
    trace("EF"_a);
    check_stream_data_equal(Trace, "Ab\nCd\n"_a, "F - test-trace-drops-line-that-does-not-fit"_a);
    trace("E"_a);
    check_stream_data_equal(Trace, "Ab\nCd\nE\n"_a, "F - test-trace-drops-line-that-does-not-fit/fills-exactly"_a);
    trace("F"_a);
    check_stream_data_equal(Trace, "Ab\nCd\nE\n"_a, "F - test-trace-drops-line-that-does-not-fit/when-full"_a);
  });
}

KOVA_CHECK(test_trace_line_from_scratch_stream) {
  in_trace_fixture([] {
    stream_of<8> line{};
    write(&line.s, "A"_a);
    write(&line.s, "b"_a);
    trace_line(&line.s);
    check_stream_data_equal(Trace, "Ab\n"_a, "F - test-trace-line-from-scratch-stream"_a);
  });
}

KOVA_CHECK(test_trace_scan_first) {
  in_trace_fixture([] {
    trace("Ab"_a);
    check_trace_scan("Ab"_a, "F - test-trace-scan-first"_a);
  });
}

KOVA_CHECK(test_trace_scan_skips_lines_until_found) {
  in_trace_fixture([] {
    trace("Ab"_a);
    trace("cd"_a);
    check_trace_scan("cd"_a, "F - test-trace-scan-skips-lines-until-found"_a);
  });
}

KOVA_CHECK(test_trace_second_scan_starts_where_first_left_off) {
  in_trace_fixture([] {
    trace("Ab"_a);
    check_ints_equal(trace_scan("Ab"_a), 1, "F - test-trace-second-scan-starts-where-first-left-off/precondition"_a);
    check_ints_equal(trace_scan("Ab"_a), 0, "F - test-trace-second-scan-starts-where-first-left-off"_a);
  });
}

// A failed scan leaves the cursor where it was, so the next scan starts there.
KOVA_CHECK(test_trace_second_scan_starts_where_failed_first_left_off) {
  in_trace_fixture([] {
    trace("Ab"_a);
    check_ints_equal(trace_scan("Ax"_a), 0, "F - test-trace-second-scan-starts-where-first-left-off/precondition"_a);
    check_ints_equal(Trace->read, 0, "F - test-trace-second-scan-starts-where-first-left-off"_a);
  });
}

// Lines match whole: a logged line that merely begins with the argument, or
// that the argument merely begins with, is not it.
KOVA_CHECK(test_trace_scan_matches_whole_lines) {
  in_trace_fixture([] {
    trace("Abc"_a);
    check_ints_equal(trace_scan("Ab"_a), 0, "F - test-trace-scan-matches-whole-lines"_a);
    check_ints_equal(trace_scan("Abcd"_a), 0, "F - test-trace-scan-matches-whole-lines/longer"_a);
  });
}

KOVA_CHECK(test_trace_includes_starts_from_beginning) {
  in_trace_fixture([] {
    trace("Ab"_a);
    trace("cd"_a);
    check_ints_equal(trace_scan("cd"_a), 1, "F - test-trace-includes-starts-from-beginning/precondition"_a);
    check_trace_includes("Ab"_a, "F - test-trace-includes-starts-from-beginning"_a);
  });
}

namespace {
struct line_match_case {
  const array* name;
  const array* line;
  int32_t expected;
};

constexpr line_match_case Line_match_cases[] = {
    {"F - test-next-line-matches?-no-match-1"_a, "blah blah"_a, 0},
    {"F - test-next-line-matches?-no-match-2"_a, ""_a, 0},
    {"F - test-next-line-matches?-no-match-3"_a, "AA"_a, 0},
    {"F - test-next-line-matches?-match"_a, "ABABA"_a, 1},
};
}  // namespace

KOVA_CHECK(test_next_line_matches_p) {
  for (const line_match_case& c : Line_match_cases) {
    check_ints_equal(next_line_matches_p(&Fixture_match_stream.s, c.line), c.expected, c.name);
  }
}

KOVA_CHECK(test_skip_next_line_empty) {
  skip_next_line(&Fixture_empty_stream.s);
  check_ints_equal(Fixture_empty_stream.s.read, 0, "F - test-skip-next-line-empty"_a);
}

KOVA_CHECK(test_skip_next_line_filled) {
  rewind_reading(&Fixture_lines_stream.s);
  skip_next_line(&Fixture_lines_stream.s);
  check_ints_equal(Fixture_lines_stream.s.read, 5, "F - test-skip-next-line-filled"_a);
  skip_next_line(&Fixture_lines_stream.s);
  check_ints_equal(Fixture_lines_stream.s.read, 8, "F - test-skip-next-line-filled/last-line"_a);
}

}  // namespace kova
