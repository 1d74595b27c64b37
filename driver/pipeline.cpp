// The pipeline: every stage of the road (sigils, assort, pack, survey or
// flat-survey, hex) run in this one process, on the stages' own main
// functions, passing text between them in memory streams with large
// buffers; the filters' 8-byte standard buffers would cost a system call
// per 8 bytes. A stage that fails comes back through the runtime's exit
// hook, and is reported after the stage's name.
#include "driver/pipeline.h"

#include "assort/assort.h"
#include "core/allocation.h"
#include "core/notation.h"
#include "core/tables.h"
#include "driver/elf_sections.h"
#include "driver/reports.h"
#include "driver/system.h"
#include "flat-survey/flat_survey.h"
#include "hex/hex.h"
#include "pack/pack.h"
#include "sigils/sigils.h"
#include "survey/lines.h"
#include "survey/survey.h"

namespace kova {

namespace {

constexpr int32_t Source_capacity = 0x1000000;     // 16 MiB of sources, joined
constexpr int32_t Text_capacity = 0x2000000;       // 32 MiB of text between two stages
constexpr int32_t Assort_capacity = 0x1000000;     // 16 MiB of lines in one segment
constexpr int32_t Stage_buffer_capacity = 0x10000;  // one copy per 64 KiB between stages
constexpr int32_t Capture_capacity = 0x4000;       // a stage's report on descriptor 2
constexpr int32_t Open_read_large = 0100000;       // read only, a size past 2 GiB allowed

buffered_fd* new_buffered() {
  handle h;
  allocate_raw_record(&Heap, sizeof(buffered_fd) + Stage_buffer_capacity, &h);
  return reinterpret_cast<buffered_fd*>(lookup(h));
}

// b emptied and set in front of t.
buffered_fd* over(buffered_fd* b, target t) {
  b->t = t;
  b->buffer.write = 0;
  b->buffer.read = 0;
  b->buffer.size = Stage_buffer_capacity;
  return b;
}

// The input and output buffers of the stages, one pair for all of them in
// turn (each stage has flushed its output before the next begins), so their
// pages are touched once.
struct buffer_pair {
  buffered_fd* in;
  buffered_fd* out;
};
buffer_pair stage_buffers() {
  static constinit buffer_pair pair{nullptr, nullptr};
  if (pair.in == nullptr) pair = buffer_pair{new_buffered(), new_buffered()};
  return pair;
}

// --- sources ---

constexpr const array* Sources_too_large = "the sources come to 16 MiB or more; that is more than kova holds"_a;

// Appends the whole file at path to joined, with a newline after a last
// line that lacks one, so that sources join as separate lines.
void read_source(const char* path, stream* joined) {
  int32_t fd = open_file(path, Open_read_large, 0);
  if (fd < 0) fail_on_file("cannot read"_a, path, fd);
  file_status status;
  if (status_of_fd(fd, &status) == 0 && regular_file_p(status) &&
      status.size > static_cast<uint64_t>(joined->size - joined->write)) {
    // Said before a byte is read: a file of gigabytes is refused at once.
    say("kova: '"_a);
    say_string(path);
    say("' is "_a);
    say_decimal(static_cast<int32_t>(status.size >> 20));
    say(" MiB; kova takes less than 16 MiB of sources in all\n"_a);
    finish_report(1);
  }
  int32_t before = joined->write;
  for (;;) {
    int32_t room = joined->size - joined->write;
    if (room == 0) fail(Sources_too_large);
    int32_t got = read_fd(fd, joined->data() + joined->write, room);
    if (got == Eintr) continue;
    if (got < 0) fail_on_file("cannot read"_a, path, got);
    if (got == 0) break;
    joined->write += got;
  }
  close_fd(fd);
  if (joined->write > before && joined->data()[joined->write - 1] != '\n') {
    if (joined->write == joined->size) fail(Sources_too_large);
    joined->data()[joined->write++] = '\n';
  }
}


void run_sigils(buffered_fd* in, buffered_fd* out) { kova_sigils(in, out); }
void run_assort(buffered_fd* in, buffered_fd* out) {
  // No segment holds more than all of the text in (a stream here).
  int32_t text = in->t.s->write;
  Assort_segment_capacity = static_cast<uint32_t>(text < Assort_capacity ? text + 1 : Assort_capacity);
  kova_assort(in, out, Stderr, nullptr);
}
void run_pack(buffered_fd* in, buffered_fd* out) { kova_pack(in, out, Stderr, nullptr); }
void run_survey(buffered_fd* in, buffered_fd* out) { kova_survey(in, out); }
void run_flat_survey(buffered_fd* in, buffered_fd* out) { flat::kova_survey(in, out); }
void run_hex(buffered_fd* in, buffered_fd* out) { kova_hex(in, out, Stderr, nullptr); }


}  // namespace

constexpr stage Sigils{"sigils"_a, run_sigils, position_kind::reader};
constexpr stage Assort{"assort"_a, run_assort, position_kind::reader};
constexpr stage Pack{"pack"_a, run_pack, position_kind::pack};
constexpr stage Survey{"survey"_a, run_survey, position_kind::survey};
constexpr stage Flat_survey{"flat-survey"_a, run_flat_survey, position_kind::survey};
constexpr stage Hex{"hex"_a, run_hex, position_kind::none};

constinit road Road{};
constinit source_file* Sources = nullptr;
constinit int32_t Source_count = 0;
constinit layout Layout{};
constinit bool Layout_read = false;

stream* new_text_stream(int32_t capacity) {
  handle h;
  allocate_raw_record(&Heap, sizeof(stream) + capacity, &h);
  // Fresh Heap pages read as zero, so only the header needs writing.
  stream* s = reinterpret_cast<stream*>(lookup(h));
  s->write = 0;
  s->read = 0;
  s->size = capacity;
  return s;
}

namespace {

constinit stream_of<Capture_capacity> Capture_storage{};

// A stage's run: its input and output, and how it ended.
struct stage_run {
  stream* input;
  buffered_fd* in;
  stream* output;
  int32_t status;  // -1: it finished
};

// Runs one stage over all of input through buffers, with every end of the
// process it meets caught and what it writes to descriptor 2 kept in
// capture; its text goes to output, emptied first (null: a new stream).
stage_run try_stage(const stage& s, stream* input, stream* capture, buffer_pair buffers, stream* output) {
  if (output == nullptr) output = new_text_stream(Text_capacity);
  output->write = 0;
  output->read = 0;
  stage_run r{input, over(buffers.in, input), output, -1};
  input->read = 0;
  buffered_fd* out = over(buffers.out, r.output);
  capture->write = 0;
  capture->read = 0;
  capture->size = Capture_capacity;
  exit_trap hook{nullptr, 0};
  Exit_hook = &hook;
  Error_capture = capture;
  // No stage searches another's tables: each starts with an empty index.
  restart_index();
  int32_t caught = call_trapped(hook, [&] {
    s.run(r.in, out);
    flush(out);
  });
  // What a stopped stage left in the 8-byte Stderr buffer belongs to its report.
  flush(Stderr);
  Stderr->buffer.write = 0;
  Stderr->buffer.read = 0;
  Exit_hook = nullptr;
  Error_capture = nullptr;
  if (caught != 0) r.status = caught - 1;
  return r;
}

}  // namespace

int32_t source_line_of(int32_t depth, int32_t n) {
  if (n <= 0) return 0;
  if (depth == 2) {
    if (Pack_origins == nullptr || n > Pack_origins->write / 4) return 0;
    n = static_cast<int32_t>(load_word(Pack_origins->data() + 4 * (n - 1)));
    depth = 1;
  }
  if (depth == 1) {
    if (Assort_origins == nullptr || n > Assort_origins->write / 4) return 0;
    n = static_cast<int32_t>(load_word(Assort_origins->data() + 4 * (n - 1)));
  }
  return n;
}
namespace {

// A stage's fixed text for a limit or a whole-program fault, said in the
// program's terms.
struct known_message {
  const array* stage;  // null: any stage
  const array* text;   // the stage's message, from its start
  const array* said;   // what the driver says instead; null: the stage's text as it is
  bool whole_program;  // no one line is to blame
  bool names_rest;     // the rest of the stage's line is a name, quoted after said
};

constexpr known_message Known_messages[] = {
    {nullptr, "read-line-buffered: line too long"_a, "a line of more than 512 bytes, its newline included"_a, false, false},
    {nullptr, "read-line: line too long"_a, "a line of more than 512 bytes, its newline included"_a, false, false},
    {"assort"_a, "stream overflow"_a, "a segment of 16 MiB or more of lines after sigils"_a, false, false},
    {"assort"_a, "get-or-insert-slice: table is full"_a, "more than 10 segments"_a, false, false},
    {"survey"_a, "get-or-insert-handle: table is full"_a, "more than 10 segments"_a, false, false},
    {"survey"_a, "get-or-insert-slice: table is full"_a, "more than 16,384 labels"_a, false, false},
    {"flat-survey"_a, "get-or-insert-slice: table is full"_a, "more than 32,768 labels"_a, false, false},
    {nullptr, "slurp: destination too small"_a, "a program of 6 MiB or more after pack; survey takes less than 6 MiB"_a,
     true, false},
    {"survey"_a, "label table: get: key not found: Entry"_a,
     "no label Entry: the program starts at Entry, so one line must be 'Entry:'"_a, true, false},
    {nullptr, "label table: get-slice: key not found: "_a, "unknown label"_a, false, true},
    {"survey"_a, "Error: segments '"_a, nullptr, true, false},
    {"survey"_a, "Error: segment '"_a, nullptr, true, false},
};

bool starts_with(const stream* s, const array* prefix) {
  if (static_cast<uint32_t>(s->write) < prefix->count) return false;
  for (uint32_t i = 0; i < prefix->count; i++) {
    if (s->data()[i] != prefix->data()[i]) return false;
  }
  return true;
}

const known_message* known_message_of(const stage& s, const stream* capture) {
  for (const known_message& m : Known_messages) {
    if (m.stage != nullptr && !same_string_p(m.stage, s.name)) continue;
    if (starts_with(capture, m.text)) return &m;
  }
  return nullptr;
}

// The line of the stage's input it stopped on (0: none), by its kind.
int32_t stopped_line(const stage& s, const stage_run& r, stream* survey_input) {
  switch (s.position) {
    case position_kind::reader: {
      int32_t taken = r.input->read - (r.in->buffer.write - r.in->buffer.read);
      return line_at(r.input, taken);
    }
    case position_kind::pack:
      return Pack_line;
    case position_kind::survey:
      return line_at(survey_input, survey_input->read);
    case position_kind::none:
      return 0;
  }
  return 0;
}

// "[FILE:LINE: ]error: STAGE: MESSAGE", the source line under it, then the
// end with status 1. The stage's own text is the message, less its
// "Error: "; a known fixed text is said in the program's terms.
[[noreturn]] void report_stage_failure(const stage& s, const stage_run& r, int32_t depth, stream* survey_input) {
  stream* capture = &Capture_storage.s;
  const known_message* known = known_message_of(s, capture);
  int32_t n = 0;
  if (known == nullptr || !known->whole_program) n = source_line_of(depth, stopped_line(s, r, survey_input));
  if (n == 0) say("kova: "_a);
  say_place(n);
  say("error: "_a);
  say(s.name);
  say(": "_a);
  int32_t end = 0;
  while (end < capture->write && capture->data()[end] != '\n') end++;
  if (known != nullptr && known->said != nullptr) {
    say(known->said);
    if (known->names_rest) {
      say(" '"_a);
      say_bytes(capture->data() + known->text->count, end - static_cast<int32_t>(known->text->count));
      say("'"_a);
    }
    say(" ("_a);
    say_bytes(capture->data(), end);
    say(")\n"_a);
  } else if (capture->write == 0) {
    say("failed with status "_a);
    say_decimal(r.status);
    say(Line_end);
  } else {
    int32_t skip = starts_with(capture, "Error: "_a) || starts_with(capture, "error: "_a) ? 7 : 0;
    int32_t end = capture->write;
    // sigils quotes a line with its newline inside the quotes ("in '...\n'"):
    // the report ends the line after the quote instead.
    bool newline_in_quote = end >= 2 && capture->data()[end - 2] == '\n' && capture->data()[end - 1] == '\'';
    if (newline_in_quote) end -= 2;
    say_bytes(capture->data() + skip, end - skip);
    if (newline_in_quote) say("'"_a);
    if (capture->data()[end - 1] != '\n') say(Line_end);
  }
  if (n != 0) say_source_line(n);
  finish_report(1);
}

}  // namespace

stream* run_stage(const stage& s, stream* input, int32_t depth, stream* output) {
  // survey takes the same static copy of its input on every run: hold on
  // to it now, to read its position if it stops.
  stream* survey_input = s.position == position_kind::survey ? make_input_stream() : nullptr;
  stage_run r = try_stage(s, input, &Capture_storage.s, stage_buffers(), output);
  if (r.status >= 0) report_stage_failure(s, r, depth, survey_input);
  return r.output;
}

namespace {

constexpr int32_t Label_check_row_size = 12;        // name handle, then the line of pack's text
constexpr int32_t Label_check_capacity = 0x8001;    // more labels than either survey holds

// The filters let a later definition of a label hold; a build refuses a
// second one, naming both places.
void check_labels_defined_once(const stream* packed) {
  handle h;
  new_stream(&Heap, Label_check_capacity * Label_check_row_size, 1, &h);
  stream* labels = reinterpret_cast<stream*>(lookup(h));
  int32_t n = 0;
  slice line;
  while (nth_line_after(packed, &n, &line)) {
    slice word{line.start, line.start};
    while (word.end < line.end && *word.end != ' ') word.end++;
    if (!is_label_p(&word)) continue;
    slice name{word.start, word.end - 1};
    uint8_t* first;
    if (labels->write + Label_check_row_size <= labels->size) {
      // One search: a new row comes zeroed, and no line is line 0.
      first = get_or_insert_slice(labels, &name, Label_check_row_size, &Heap);
      if (load_word(first) == 0) {
        store_word(first, static_cast<uint32_t>(n));
        continue;
      }
    } else {
      first = maybe_get_slice(labels, &name, Label_check_row_size);
      if (first == nullptr) return;  // survey reports the count
    }
    int32_t here = source_line_of(2, n);
    int32_t there = source_line_of(2, static_cast<int32_t>(load_word(first)));
    if (here == 0) say("kova: "_a);
    say_place(here);
    say("error: label '"_a);
    say_bytes(name.start, static_cast<int32_t>(name.end - name.start));
    say("' defined twice; first defined at "_a);
    if (!say_file_and_line(there)) say("an unknown line"_a);
    say(Line_end);
    if (here != 0) say_source_line(here);
    finish_report(1);
  }
}

}  // namespace

const stage* stage_named(const char* name, bool flat) {
  if (kernel_string_matches_p(name, "sigils"_a)) return &Sigils;
  if (kernel_string_matches_p(name, "assort"_a)) return &Assort;
  if (kernel_string_matches_p(name, "pack"_a)) return &Pack;
  if (kernel_string_matches_p(name, "survey"_a)) return flat ? &Flat_survey : &Survey;
  if (kernel_string_matches_p(name, "flat-survey"_a)) return &Flat_survey;
  return nullptr;
}

void read_sources(char* const* paths, int32_t count) {
  Road.sources = new_text_stream(Source_capacity);
  handle h;
  allocate_record(&Heap, static_cast<uint32_t>(count) * sizeof(source_file), &h);
  Sources = reinterpret_cast<source_file*>(lookup(h));
  for (int32_t i = 0; i < count; i++) {
    Sources[i].path = paths[i];
    Sources[i].first_line = line_count(Road.sources) + 1;
    Source_count = i + 1;
    read_source(Sources[i].path, Road.sources);
  }
}

namespace {

// assort's origins for its input: a word for each line it may keep.
void make_assort_origins(const stream* input) {
  Assort_origins = new_text_stream(4 * (line_count(input) + 1));
}

}  // namespace

const road& build_image(bool flat, bool sections, bool layout) {
  road& r = Road;
  r.sigils = run_stage(Sigils, r.sources, 0);
  make_assort_origins(r.sigils);
  // assort's segments are read only while it runs: the Heap they took is
  // handed out again, so that their pages take pack's text, and assort's
  // own text is kept below them.
  stream* assorted = new_text_stream(Text_capacity);
  uint8_t* segments_start = Heap.current;
  r.assorted = run_stage(Assort, r.sigils, 0, assorted);
  Heap.current = segments_start;
  stream* packed = new_text_stream(Text_capacity);
  Pack_origins = new_text_stream(Text_capacity);  // 4 bytes a line: pack writes at most 16 MiB, 2 bytes a line or more
  r.packed = run_stage(Pack, r.assorted, 1, packed);
  check_labels_defined_once(r.packed);
  // Nothing reads assort's text once pack has run: survey's text takes its
  // pages.
  r.surveyed = run_stage(flat ? Flat_survey : Survey, r.packed, 2, r.assorted);
  r.assorted = nullptr;
  r.image = run_stage(Hex, r.surveyed, 3);
  if (sections || layout) Layout_read = read_layout(r.packed, r.surveyed, r.image, flat, &Layout);
  if (sections && !flat && Layout_read) append_elf_sections(r.image, &Layout, r.packed);
  return r;
}

stream* text_after(const stage& last) {
  stream* text = Road.sources;
  stream** kept[] = {&Road.sigils, &Road.assorted, &Road.packed, &Road.surveyed};
  const stage* stages[] = {&Sigils, &Assort, &Pack, &last};
  Pack_origins = new_text_stream(Text_capacity);  // 4 bytes a line: pack writes at most 16 MiB, 2 bytes a line or more
  for (int32_t i = 0; i < 4; i++) {
    if (stages[i] == &Assort) make_assort_origins(text);
    text = run_stage(*stages[i], text, i < 2 ? 0 : i - 1);
    *kept[i] = text;
    if (stages[i] == &last) break;
  }
  return text;
}

}  // namespace kova
