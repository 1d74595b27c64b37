// The shared self-check fixtures, static so that no check needs the Heap.
#include "core/fixtures.h"

namespace kova {

namespace {
// The storage objects stay in this file and callers get bare pointers, so a capacity can change
// here without touching a check. constinit makes the build fail if one of them would need start-up
// code.
constinit stream_of<16> Fixture_stream_storage;
constinit stream_of<8> Fixture_target_stream_storage;
constinit stream_of<1024> Fixture_input_stream_storage;
constinit stream_of<8> Fixture_source_stream_storage;
constinit stream_of<2048> Fixture_output_stream_storage;
constinit stream_of<256> Fixture_error_stream_storage;

constexpr int32_t Fixture_buffer_capacity = 6;  // small, so checks cross refills
// A buffered fixture is its target stream plus an empty 6-byte buffer. The 9 bytes of "bad input"
// cannot fit at once, so they cross a flush or a refill.
constinit buffered_fd_of<Fixture_buffer_capacity> Fixture_buffered_fd_storage{
    {target(&Fixture_stream_storage.s), {0, 0, Fixture_buffer_capacity}}, {}};
constinit buffered_fd_of<Fixture_buffer_capacity> Fixture_input_buffered_fd_storage{
    {target(&Fixture_input_stream_storage.s), {0, 0, Fixture_buffer_capacity}}, {}};
constinit buffered_fd_of<Fixture_buffer_capacity> Fixture_output_buffered_fd_storage{
    {target(&Fixture_output_stream_storage.s), {0, 0, Fixture_buffer_capacity}}, {}};
constinit buffered_fd_of<Fixture_buffer_capacity> Fixture_error_buffered_fd_storage{
    {target(&Fixture_error_stream_storage.s), {0, 0, Fixture_buffer_capacity}}, {}};
}  // namespace

constinit stream* const Fixture_stream = &Fixture_stream_storage.s;
constinit stream* const Fixture_target_stream = &Fixture_target_stream_storage.s;
constinit buffered_fd* const Fixture_buffered_fd = &Fixture_buffered_fd_storage.b;
constinit stream* const Fixture_input_stream = &Fixture_input_stream_storage.s;
constinit buffered_fd* const Fixture_input_buffered_fd = &Fixture_input_buffered_fd_storage.b;
constinit stream* const Fixture_source_stream = &Fixture_source_stream_storage.s;
constinit stream* const Fixture_output_stream = &Fixture_output_stream_storage.s;
constinit buffered_fd* const Fixture_output_buffered_fd = &Fixture_output_buffered_fd_storage.b;
constinit stream* const Fixture_error_stream = &Fixture_error_stream_storage.s;
constinit buffered_fd* const Fixture_error_buffered_fd = &Fixture_error_buffered_fd_storage.b;

void wipe_buffered(buffered_fd* b) { wipe_stream(&b->buffer); }

// Wiping comes first because write adds after what the stream already holds.
void fill_stream(stream* s, const array* text) {
  wipe_stream(s);
  write(s, text);
}

// Each stream is cleared together with its buffer; bytes left in a buffer by an earlier check
// would otherwise mix into this run.
void prepare_fixture_run(const array* input) {
  fill_stream(Fixture_input_stream, input);
  wipe_buffered(Fixture_input_buffered_fd);
  wipe_stream(Fixture_output_stream);
  wipe_buffered(Fixture_output_buffered_fd);
  wipe_stream(Fixture_error_stream);
  wipe_buffered(Fixture_error_buffered_fd);
}

// These two keep the last report until another arrives. prepare_fixture_run does not reset them.
constinit problem Fixture_report_kind = problem::other;
constinit int32_t Fixture_report_line = 0;

namespace {
void take_into_error_fixture(diagnostic_sink*, const diagnostic& d) {
  Fixture_report_kind = d.kind;
  Fixture_report_line = d.line;
  // A report longer than the space left is cut, not refused: with 250 of 256 bytes used, room is 6
  // and a 10-byte text adds its first 6.
  int32_t room = Fixture_error_stream->size - Fixture_error_stream->write;
  append_bytes(Fixture_error_stream, const_cast<stream*>(d.text)->data(), d.text->write < room ? d.text->write : room);
}
constinit diagnostic_sink Fixture_sink{take_into_error_fixture};
}  // namespace

bool run_fixture_stage(stage_function stage, const stage_settings* settings) {
  // Static, so the address stored in io stays valid for the whole run.
  static constinit stage_settings filter_settings{};
  stage_io io{Fixture_input_buffered_fd, Fixture_output_buffered_fd, &Fixture_sink,
              settings != nullptr ? settings : &filter_settings, 0, {nullptr, 0}, {nullptr, 0}, 0, 0};
  return run_stage_function(stage, &io);
}

int32_t first_data_word(const stream* s) {
  const uint8_t* d = s->data();
  // The top byte is made unsigned before the shift, since 0x80 << 24 does not fit an int. Bytes 01
  // 02 03 04 give 0x04030201.
  return static_cast<int32_t>(d[0] | d[1] << 8 | d[2] << 16 | static_cast<uint32_t>(d[3]) << 24);
}

void check_copies_to_target(const line_copy_case* cases, int32_t count, void (*copy)()) {
  for (int32_t i = 0; i < count; i++) {
    fill_stream(Fixture_stream, cases[i].input);
    // Input left unread by the previous row would otherwise come out ahead of this row's text.
    wipe_buffered(Fixture_buffered_fd);
    wipe_stream(Fixture_target_stream);
    copy();
    check_stream_data_equal(Fixture_target_stream, cases[i].expected, cases[i].message);
  }
}

}  // namespace kova
