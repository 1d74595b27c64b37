// The shared self-check fixtures: static streams and buffered-fds that the
// checks of every family fill and inspect. Each check clears what it uses.
#pragma once
#include "core/diagnostics.h"

namespace kova {

extern stream* const Fixture_stream;               // 16 bytes
extern stream* const Fixture_target_stream;        // 8 bytes
extern buffered_fd* const Fixture_buffered_fd;     // buffer 6, target Fixture_stream
extern stream* const Fixture_input_stream;         // 1024 bytes
extern buffered_fd* const Fixture_input_buffered_fd;   // buffer 6, target Fixture_input_stream
extern stream* const Fixture_source_stream;        // 8 bytes
extern stream* const Fixture_output_stream;        // 2048 bytes
extern buffered_fd* const Fixture_output_buffered_fd;  // buffer 6, target Fixture_output_stream
extern stream* const Fixture_error_stream;         // 256 bytes
extern buffered_fd* const Fixture_error_buffered_fd;   // buffer 6, target Fixture_error_stream

// Empties a buffered-fd's buffer (its target is left alone).
void wipe_buffered(buffered_fd* b);
// Empties a stream and puts text in it.
void fill_stream(stream* s, const array* text);
// A stage's run on the fixtures: input in Fixture_input_stream, and the
// input, output and error fixtures' streams and buffers emptied.
void prepare_fixture_run(const array* input);
// Runs stage from the input fixture to the output fixture (settings: the
// filter's when null); a report's whole words land in Fixture_error_stream,
// as its filter would print them. Whether the stage finished.
bool run_fixture_stage(stage_function stage, const stage_settings* settings = nullptr);
// The kind and line of the last report a fixture run received.
extern problem Fixture_report_kind;
extern int32_t Fixture_report_line;
// The first four data bytes as a little-endian value, whatever was written.
int32_t first_data_word(const stream* s);

// A row of a check table: an input text, the text it should give, and the
// failure message.
struct line_copy_case {
  const array* input;
  const array* expected;
  const array* message;
};
// For each row: the input in Fixture_stream, read through a wiped
// Fixture_buffered_fd; an empty Fixture_target_stream; copy(); then the
// target's content compared with the expected text.
void check_copies_to_target(const line_copy_case* cases, int32_t count, void (*copy)());
template <int32_t N> void check_copies_to_target(const line_copy_case (&cases)[N], void (*copy)()) {
  check_copies_to_target(cases, N, copy);
}

}  // namespace kova
