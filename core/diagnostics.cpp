// Diagnostics: the report being made, its record, and the runs of stages
// that receive them. A report's words are kept whole in one buffer before
// anything is printed, so a filter prints one message and the driver reads
// one record, whatever the message's length.
#include "core/diagnostics.h"

#include "core/fixtures.h"

namespace kova {

namespace {

constexpr int32_t Report_capacity = 0x4000;  // one message and its quoted line, with room to spare

constinit stream_of<Report_capacity> Report_words{};
// The buffer's target is Report_words, so a flush appends the pending words there. Both hold
// Report_capacity bytes, and the stream must take the whole message, since a flush in mid-report
// does not empty it.
constinit buffered_fd_of<Report_capacity> Report_buffer{{target(&Report_words.s), {0, 0, Report_capacity}}, {}};
// A body_end of -1 means that the end of the body is not marked yet; end_report tests for it.
constinit diagnostic Report{problem::other, severity::error, 0, {nullptr, nullptr}, 0, 0, &Report_words.s, 0, -1};

// A write may take only part of the words, so the loop goes on from where it ended: of 100 bytes
// with 60 taken, next moves on 60 and left is 40. An interrupted write moves nothing and is tried
// again.
void print_words_and_end() {
  const stream* words = &Report_words.s;
  const uint8_t* next = const_cast<stream*>(words)->data();
  int32_t left = words->write;
  while (left > 0) {
    int32_t written = write_fd(2, next, left);
    if (written == Eintr) continue;
    if (written < 0) exit(255);  // nothing is reported: descriptor 2 is the one that failed
    next += written;
    left -= written;
  }
}

// The filters print no warnings.
void print_report(diagnostic_sink*, const diagnostic& d) {
  if (d.severity == severity::error) print_words_and_end();
}
constinit diagnostic_sink Filter_sink{print_report};

}  // namespace

constinit stage_io* Running_stage = nullptr;

// The outer run is put back whether the stage returns or a report unwinds it, because stop comes
// back through call_trapped with a value other than 0. So a run may be started inside another.
bool run_stage_function(stage_function stage, stage_io* io) {
  stage_io* outer = Running_stage;
  Running_stage = io;
  int32_t stopped = call_trapped(io->trap, [&] { stage(io); });
  Running_stage = outer;
  return stopped == 0;
}

// A kind not listed here ends only its line where every error is asked for. A new kind after which
// later lines cannot be judged needs a case here.
bool ends_run_p(problem kind) {
  switch (kind) {
    case problem::other:
    case problem::line_too_long:
    case problem::segment_overflow:
    case problem::too_many_segments:
    case problem::too_many_labels:
    case problem::input_too_large:
    case problem::out_of_memory:
    case problem::output_overflow:
    case problem::bad_header:
    case problem::no_segment_header:
    case problem::content_before_header:
      return true;
    default:
      return false;
  }
}

void stop_if_reported() {
  if (Running_stage != nullptr && Running_stage->reported > 0) stop(&Running_stage->trap, 1);
}

// The zeroed settings leave every_error false, so within_line arms no line trap and the first
// error ends the run. Its words are already printed by the sink when exit is reached.
void run_filter_stage(stage_function stage, buffered_fd* in, buffered_fd* out) {
  static constinit stage_settings filter_settings{};
  stage_io io{in, out, &Filter_sink, &filter_settings, 0, {nullptr, 0}, {nullptr, 0}, 0, 0};
  if (!run_stage_function(stage, &io)) exit(1);
}

// There is one record and one buffer for all reports, so starting one discards the words and
// fields of the last. With the lead "Error: " body_start is 7; with none it is 0.
buffered_fd* begin_report(problem kind, const array* lead) {
  wipe_stream(&Report_words.s);
  Report_buffer.b.buffer.write = 0;
  Report_buffer.b.buffer.read = 0;
  Report = diagnostic{kind, severity::error, Running_stage != nullptr ? Running_stage->line : 0, {nullptr, nullptr}, 0, 0,
                      &Report_words.s, 0, -1};
  if (lead != nullptr) write_buffered(&Report_buffer.b, lead);
  Report.body_start = static_cast<int32_t>(lead != nullptr ? lead->count : 0);
  return &Report_buffer.b;
}

// These setters go after begin_report, which resets the whole record, and before the report is
// ended, when the sink reads it.
void report_word(const slice* word) { Report.word = *word; }
void report_value(int32_t value) { Report.value = value; }
void report_line(int32_t line) { Report.line = line; }
void report_other_line(int32_t line) { Report.other_line = line; }

void end_report_body() {
  // The stream's write index counts only flushed bytes, so the flush must come before it is read.
  // After "Error: " and "no such label" it gives 7 + 13 = 20.
  flush(&Report_buffer.b);
  Report.body_end = Report_words.s.write;
}

void end_report() {
  flush(&Report_buffer.b);
  if (Report.body_end < 0) Report.body_end = Report_words.s.write;
  if (Running_stage == nullptr) {
    print_words_and_end();
    exit(1);
  }
  // The sink gets the shared record itself, so it must copy what it wants to keep before the next
  // report begins.
  Running_stage->sink->take(Running_stage->sink, Report);
  // A line trap is armed only inside within_line. The count is raised before the jump, as stop
  // does not return, and stop_if_reported later reads it to end the run.
  if (Running_stage->line_trap.resume != nullptr && !ends_run_p(Report.kind)) {
    Running_stage->reported++;
    stop(&Running_stage->line_trap, 1);
  }
  stop(&Running_stage->trap, 1);
}

void report(problem kind, const array* message) {
  write_buffered(begin_report(kind), message);
  end_report();
}

buffered_fd* begin_warning(problem kind) {
  buffered_fd* words = begin_report(kind);
  // Set after begin_report, which makes each record an error.
  Report.severity = severity::warning;
  return words;
}

void end_warning() {
  flush(&Report_buffer.b);
  // The body's end is set here in any case, so a warning's body is all of its words.
  Report.body_end = Report_words.s.write;
  if (Running_stage != nullptr) Running_stage->sink->take(Running_stage->sink, Report);
}

// --- self-checks ---

namespace {

constinit stream_of<256> Taken_words{};
constinit problem Taken_kind = problem::other;
// Copies the body alone, for the check to compare after the run is over.
void take_for_check(diagnostic_sink*, const diagnostic& d) {
  Taken_kind = d.kind;
  wipe_stream(&Taken_words.s);
  append_bytes(&Taken_words.s, const_cast<stream*>(d.text)->data() + d.body_start, d.body_end - d.body_start);
}
constinit diagnostic_sink Check_sink{take_for_check};

void stage_that_reports(stage_io* io) {
  io->line = 3;
  buffered_fd* words = begin_report(problem::unknown_label, "Error: "_a);
  write_buffered(words, "no such label"_a);
  end_report_body();
  write_buffered(words, " in 'x'\n"_a);
  end_report();
}
void stage_that_finishes(stage_io* io) { write_buffered(io->out, "done"_a); }

}  // namespace

// A report reaches the run's sink with its kind, its line and the body of
// its words, and the run says it stopped; a run that reports nothing finishes.
KOVA_CHECK(test_stage_report_reaches_sink) {
  stage_settings settings{};
  stage_io io{Fixture_input_buffered_fd, Fixture_output_buffered_fd, &Check_sink, &settings, 0, {nullptr, 0}, {nullptr, 0}, 0, 0};
  check_ints_equal(run_stage_function(stage_that_reports, &io), 0, "F - test-stage-report-reaches-sink/stopped"_a);
  check_ints_equal(static_cast<int32_t>(Taken_kind), static_cast<int32_t>(problem::unknown_label),
                   "F - test-stage-report-reaches-sink/kind"_a);
  check_ints_equal(Report.line, 3, "F - test-stage-report-reaches-sink/line"_a);
  check_stream_data_equal(&Taken_words.s, "no such label"_a, "F - test-stage-report-reaches-sink/body"_a);
  check_ints_equal(Running_stage == nullptr, 1, "F - test-stage-report-reaches-sink/run-over"_a);
  check_ints_equal(run_stage_function(stage_that_finishes, &io), 1, "F - test-stage-report-reaches-sink/finished"_a);
}

}  // namespace kova
