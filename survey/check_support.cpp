// The surveys' self-check aids: fixture runs and rows made by hand.
#include "survey/check_support.h"

#include "core/fixtures.h"
#include "survey/records.h"

namespace kova {

// Prepares fixture streams for a stage run, builds segment and label rows word by word, and checks
// that a stage gives the same results with a caller's flag off and on. The row helpers all end in
// append_row_words, which alone moves the write index. For the comparison, check_noted_as_read
// runs each case twice through run_into_byte_sink, which refills the shared fixtures and gathers
// what the run left into a sink_run.
void fill_fixture_run(const array* input) {
  fill_stream(Fixture_input_stream, input);
  wipe_buffered(Fixture_input_buffered_fd);
  wipe_stream(Fixture_output_stream);
  wipe_buffered(Fixture_output_buffered_fd);
}

handle heap_name(const array* text) {
  handle h{};
  copy_array(&Heap, text, &h);
  return h;
}

void append_row_words(stream* s, const uint32_t* words, int32_t n, const array* message) {
  int32_t at = s->write;
  for (int32_t i = 0; i < n; i++, at += 4) {
    // Room is checked before each word: with 8 bytes left, a three-word row stores two words and
    // fails on the third, the write index still unmoved.
    if (s->size - at < 4) fatal(message);
    store_word(s->data() + at, words[i]);
  }
  s->write = at;
}

// Appends three words, 12 bytes, despite the 2 in its name.
void stream_add2(stream* s, uint32_t a, uint32_t b, uint32_t c) {
  const uint32_t words[] = {a, b, c};
  append_row_words(s, words, 3, "overflow in stream-add2\n"_a);
}

void stream_add5(stream* s, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e) {
  const uint32_t words[] = {a, b, c, d, e};
  append_row_words(s, words, 5, "overflow in stream-add5\n"_a);
}

void stream_add6(stream* s, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f) {
  const uint32_t words[] = {a, b, c, d, e, f};
  append_row_words(s, words, 6, "overflow in stream-add6\n"_a);
}

// The row is 20 bytes and holds the name's handle, not its text. The cast needs 32-bit pointers.
void add_segment_row(stream* segments, handle name, uint32_t start, uint32_t file_offset, uint32_t size) {
  stream_add5(segments, name.alloc_id, reinterpret_cast<uint32_t>(name.payload), start, file_offset, size);
}

void add_label_row(stream* labels, handle name, handle segment, uint32_t offset, uint32_t address) {
  stream_add6(labels, name.alloc_id, reinterpret_cast<uint32_t>(name.payload), segment.alloc_id,
              reinterpret_cast<uint32_t>(segment.payload), offset, address);
}

namespace {

// What a run of a survey's stage into a byte sink leaves, as a build runs
// it: the image's bytes, the record of its lines, its reports' words and
// the last one's kind and line, whether it finished and whether it kept a
// complete record of the lines.
struct sink_run {
  stream_of<256> image;
  stream_of<64 * sizeof(image_line)> lines;
  stream_of<256> errors;
  bool finished;
  bool noted;
  problem last_kind;
  int32_t last_line;
};

void run_into_byte_sink(const array* input, stage_function stage, sink_run* out) {
  fill_fixture_run(input);
  // fill_fixture_run leaves the error stream alone, so an earlier run's reports would otherwise be
  // gathered again.
  wipe_stream(Fixture_error_stream);
  image_sink sink = byte_sink(&out->image.s, &out->lines.s);
  stage_settings settings{};
  settings.image = &sink;
  settings.every_error = true;
  out->finished = run_fixture_stage(stage, &settings);
  out->noted = complete_record(&sink) != nullptr;
  // Read before the next run, since both runs share these globals.
  out->last_kind = Fixture_report_kind;
  out->last_line = Fixture_report_line;
  append_bytes(&out->errors.s, Fixture_error_stream->data(), Fixture_error_stream->write);
}

bool same_stream_p(const stream* a, const stream* b) {
  return a->write == b->write && memcmp(const_cast<stream*>(a)->data(), const_cast<stream*>(b)->data(),
                                        static_cast<size_t>(a->write)) == 0;
}

// Two runs that recorded no lines don't count as the same. The noted flags are left out because
// they are meant to differ.
bool same_sink_runs_p(const sink_run* a, const sink_run* b) {
  return a->finished == b->finished && a->lines.s.write > 0 && same_stream_p(&a->image.s, &b->image.s) &&
         same_stream_p(&a->lines.s, &b->lines.s) && same_stream_p(&a->errors.s, &b->errors.s) &&
         a->last_kind == b->last_kind && a->last_line == b->last_line;
}

}  // namespace

// Each case must finish as it expects, and only the run with *noted true may keep a complete
// record. The flag stays true after the last case.
void check_noted_as_read(const agreement_case* cases, int32_t count, stage_function stage, bool* noted) {
  for (int32_t i = 0; i < count; i++) {
    const agreement_case& c = cases[i];
    sink_run text{}, kept{};
    *noted = false;
    run_into_byte_sink(c.input, stage, &text);
    *noted = true;
    run_into_byte_sink(c.input, stage, &kept);
    check_ints_equal(kept.noted && !text.noted && text.finished == c.finished && same_sink_runs_p(&text, &kept), 1,
                     c.name);
  }
}

}  // namespace kova
