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
