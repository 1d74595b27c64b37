// The pipeline: every stage of the road (sigils, assort, pack, survey or
// flat-survey) run in this one process, on the stages' own functions,
// passing text between them in memory streams that each stage reads and
// writes where they lie (buffered-fds in place): no byte is copied between
// two stages, and none goes through a system call. A
// stage hands its reports to the pipeline's sink, and each is said where the
// user wrote the line. In a build a line that sigils or pack refuses drops
// out and the next stages run on the rest, so that one run says every error
// of every stage; kova text stops at the stage that failed.
#include "driver/pipeline.h"

#include "assort/assort.h"
#include "core/allocation.h"
#include "core/byte_scan.h"
#include "core/image_sink.h"
#include "core/limits.h"
#include "core/number_text.h"
#include "core/tables.h"
#include "driver/checks.h"
#include "driver/elf_sections.h"
#include "driver/labels.h"
#include "driver/reports.h"
#include "driver/system.h"
#include "driver/tls_line.h"
#include "flat-survey/flat_survey.h"
#include "pack/pack.h"
#include "sigils/sigils.h"
#include "survey/records.h"
#include "survey/survey.h"

namespace kova {

namespace {

constexpr int32_t Source_capacity = Driver_source_capacity;
constexpr int32_t Source_slack = 0x10000;           // past the sources' sizes, for the newlines kova adds
constexpr int32_t Text_slack = 0x100000;            // 1 MiB past a text's bound from its input
constexpr uint64_t Text_limit = 0x7fff0000;          // the largest text: its indexes are 32-bit
constexpr uint32_t Least_sigil_bytes = 3;             // "*x" and a separator, the shortest sigil
constexpr uint64_t Uncounted_sigil_room = 0x10000000; // 256 MiB of address space kept for sigils without counting them
constexpr int32_t Open_read_large = 0100000;       // read only, a size past 2 GiB allowed

// "the sources come to 16 MiB or more; ...", from the capacity.
[[noreturn]] void fail_sources_too_large() {
  say("kova: the sources come to "_a);
  say_decimal(Source_capacity >> 20);
  say(" MiB or more; that is more than kova holds\n"_a);
  finish_report(1);
}

// Appends the whole file at path to joined, with a newline after a last
// line that lacks one, so that sources join as separate lines.
constexpr int32_t Text_sample_bytes = 4096;  // how much of a file tells text from other bytes

// "FILE: error: " and why, then the end with status 1.
[[noreturn]] void fail_on_source(const char* path, const array* why) {
  say_string(path);
  say(": error: "_a);
  say(why);
  finish_report(1);
}

// A source must be text: no NUL byte, mostly printable, and not empty. Its
// newlines, counted on the way; where it is not text, why in *problem (the
// fault and the byte it is about), or, with no problem to fill, the end.
int32_t check_text(const char* path, const uint8_t* bytes, int32_t n, source_problem* problem) {
  source_problem found{source_fault::none, 0, -1};
  int32_t newlines = n == 0 ? 0 : newlines_in_text(bytes, bytes + n);
  if (n == 0) {
    found.fault = source_fault::empty;
  } else if (newlines < 0) {
    found.fault = source_fault::nul;
    found.offset = 0;
    while (bytes[found.offset] != 0) found.offset++;
    newlines = count_bytes(bytes, bytes + n, '\n', '\n', nullptr);
  } else {
    int32_t sample = n < Text_sample_bytes ? n : Text_sample_bytes;
    int32_t other = 0;
    for (int32_t i = 0; i < sample; i++) {
      uint8_t c = bytes[i];
      if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f) other++;
    }
    if (4 * other > sample) found.fault = source_fault::control;
  }
  if (found.fault == source_fault::none) return newlines;
  if (problem == nullptr) {
    stream_of<200> why;
    write_source_problem(found, &why.s);
    say_string(path);
    say(": error: "_a);
    say_bytes(why.s.data(), why.s.write);
    say(Line_end);
    finish_report(1);
  }
  if (problem->fault == source_fault::none) {
    found.file = problem->file;
    *problem = found;
  }
  return newlines;
}

// The source's lines, each ended by its newline.
int32_t read_source(const char* path, stream* joined, source_problem* problem) {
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
    say(" MiB; kova takes less than "_a);
    say_decimal(Source_capacity >> 20);
    say(" MiB of sources in all\n"_a);
    finish_report(1);
  }
  int32_t before = joined->write;
  int32_t read = read_to_end(fd, joined);
  // Room was made for the files' sizes: a file that holds more than its size
  // says (one being written as it is read, or one of /proc) is said so.
  if (read == Stream_full && joined->size < Source_capacity)
    fail_on_source(path, "the file holds more bytes than its size says (it changed as kova read it, or is "
                         "not an ordinary file)\n"_a);
  if (read == Stream_full) fail_sources_too_large();
  if (read < 0) fail_on_file("cannot read"_a, path, read);
  close_fd(fd);
  int32_t lines = check_text(path, joined->data() + before, joined->write - before, problem);
  if (joined->write > before && joined->data()[joined->write - 1] != '\n') {
    if (joined->write == joined->size) fail_sources_too_large();
    joined->data()[joined->write++] = '\n';
    lines++;
  }
  return lines;
}

bool survey_p(const stage* s);

// Whether a report of survey's could come of a dropped line: a label that
// a dropped line defines (no other line can, or survey would know it), or
// a distance, which every dropped line changes.
bool caused_by_dropped_p(build* b, const diagnostic& d) {
  if (b->dropped_lines == nullptr) return false;
  if (d.kind == problem::disp8_out_of_reach) return true;
  if (d.kind != problem::unknown_label && d.kind != problem::no_entry) return false;
  slice name = d.kind == problem::no_entry ? slice_of_array("Entry"_a) : d.word;
  const uint8_t* lines = b->dropped_lines->data();
  for (int32_t at = 0; at < b->dropped_lines->write; at += 4) {
    if (source_line_defines_p(b, static_cast<int32_t>(load_word(lines + at)), name)) return true;
  }
  return false;
}

void note_dropped_line(build* b, int32_t n) {
  if (n <= 0) return;
  if (b->dropped_lines == nullptr) b->dropped_lines = new_text_stream(4 * (b->source_lines + 1));
  stream* dropped = b->dropped_lines;
  if (dropped->write + 4 > dropped->size) return;
  store_word(dropped->data() + dropped->write, static_cast<uint32_t>(n));
  dropped->write += 4;
}

bool silenced_p(const build* b, problem kind) {
  int32_t bit = static_cast<int32_t>(kind);
  return bit < 64 && (b->warnings.silenced >> bit & 1) != 0;
}

// The reports the stages hand over, kept until they are said: their
// words and word copied, since the stage's buffers are reused.
constexpr int32_t Kept_report_capacity = 4096;  // more than anyone reads; the rest are counted

// The build's sink is its first field: the sink a stage reports to is its build.
build* build_of(diagnostic_sink* sink) { return reinterpret_cast<build*>(sink); }

void keep_report(diagnostic_sink* sink, const diagnostic& d) {
  build* b = build_of(sink);
  const stage& s = *b->current;
  if (d.severity == severity::warning) {
    if (silenced_p(b, d.kind)) return;
    b->warning_total++;
  } else {
    if (survey_p(&s) && caused_by_dropped_p(b, d)) return;
    b->error_total++;
    b->run_errors++;
    if (s.depth < 2) note_dropped_line(b, source_line_of(b, s.depth, d.line));
  }
  if (b->kept_count == Kept_report_capacity) return;
  if (b->kept == nullptr) {
    handle h;
    allocate_record(&Heap, Kept_report_capacity * sizeof(build_report), &h);
    b->kept = reinterpret_cast<build_report*>(lookup(h));
  }
  build_report& r = b->kept[b->kept_count++];
  // The places are found now: assort's origins, which pack's lines are
  // found by, are given back once pack has run.
  r.from = &s;
  r.place = report_place(b, s, d);
  r.order = source_line_of(b, s.depth, d.line);
  r.d = d;
  diagnostic& kept = r.d;
  stream* words = new_text_stream(d.text->write + static_cast<int32_t>(d.word.end - d.word.start));
  append_bytes(words, const_cast<stream*>(d.text)->data(), d.text->write);
  uint8_t* word = words->data() + words->write;
  append_bytes(words, d.word.start, static_cast<int32_t>(d.word.end - d.word.start));
  kept.word = slice{word, word + (d.word.end - d.word.start)};
  words->write = d.text->write;
  kept.text = words;
}
// A text of bytes capacity in a mapping of its own (at most Text_limit):
// what it is ("for the text after ", whose "sigils") says where it is
// refused.
stream* mapped_text(uint64_t bytes, const array* what, const array* whose) {
  if (bytes > Text_limit) bytes = Text_limit;
  int32_t refusal = 0;
  stream* s = map_text(static_cast<uint32_t>(bytes), &refusal);
  if (s == nullptr) fail_on_memory(bytes, what, whose, refusal);
  return s;
}

// Runs one stage over all of input; its text goes to output, emptied first
// (null: a new text, mapped to the stage's bound). False when it stopped,
// its reports kept; line_errors, the errors it took line by line and went
// on after.
bool try_stage(build* b, const stage& s, stream* input, stream* output, const stage_settings& asked, stream** result,
               int32_t* line_errors) {
  if (output == nullptr) {
    uint64_t bound = static_cast<uint64_t>(s.growth) * static_cast<uint64_t>(input->write) + Text_slack;
    if (s.per_sigil > 0) {
      // No sigil is shorter than Least_sigil_bytes with its separator: a
      // small input is given room for nothing but sigils, uncounted.
      uint64_t most = static_cast<uint32_t>(input->write) / Least_sigil_bytes + 1;
      if (static_cast<uint64_t>(s.per_sigil) * most > Uncounted_sigil_room) {
        const uint8_t* text = input->data();
        most = static_cast<uint64_t>(count_bytes(text, text + input->write, '%', '*', nullptr));
      }
      bound += static_cast<uint64_t>(s.per_sigil) * most;
    }
    output = mapped_text(bound, "for the text after "_a, s.name);
  }
  output->write = 0;
  output->read = 0;
  input->read = 0;
  // Every text is a mapping with a spare word before it: the stage reads
  // its input and writes its output where they lie, through buffered-fds
  // in place, and every stage of a build may hold all of kova's segments.
  stage_settings settings = asked;
  settings.in_place = true;
  settings.segment_count = Driver_segment_count;
  if (s.settle != nullptr) s.settle(b, input, &settings);
  stage_io io{in_place_over(input), in_place_over(output), &b->sink, &settings, 0, {nullptr, 0}, {nullptr, 0}, 0, 0};
  // No stage searches another's tables: each starts with an empty index.
  restart_index();
  *result = output;
  b->current = &s;
  b->run_errors = 0;
  bool finished = run_stage_function(s.run, &io);
  *line_errors = io.reported;
  b->labels_written = io.labels;
  return finished;
}

// Each stage's settings in this build, beside what the pipeline sets.
void settle_sigils(const build*, const stream*, stage_settings* settings) { settings->every_error = true; }

// assort reads the text in place once, noting its runs of lines, and
// copies them to its output a run at a time, segment by segment.
void settle_assort(const build* b, const stream*, stage_settings* settings) { settings->origins = b->assort_origins; }

// The source line that line n of assort's text came from, for pack: the
// stage under way is pack, and its reports go to its build.
bool source_line_of_assorted(int32_t n, slice* text) {
  build* b = build_of(Running_stage->sink);
  int32_t joined = source_line_of(b, 1, n);
  return joined > 0 && b->road.sources != nullptr && nth_line(b->road.sources, joined, text, &b->sources_cursor);
}

void settle_pack(const build* b, const stream*, stage_settings* settings) {
  settings->origins = b->pack_origins;
  settings->every_error = true;
  settings->source_line = source_line_of_assorted;
}

// The surveys hold all of pack's text and a row for every label, however
// many: their tables, and the index that finds their rows, follow the text.
void settle_surveys(const build* b, const stream*, stage_settings* settings) {
  settings->strict_labels = true;  // the filters let a later definition of a label hold; a build refuses it
  settings->every_error = true;
  // The build has sized them already; for kova text, pack has just run and
  // said how many label lines it wrote.
  int32_t labels = b->survey_labels > 0 ? b->survey_labels : b->labels_written + 1;
  static_assert(Label_row_size >= Flat_label_row_size);  // survey's rows are the wider
  settings->label_table_bytes = labels * Label_row_size;
}
void settle_survey(const build* b, const stream* input, stage_settings* settings) {
  settle_surveys(b, input, settings);
  settings->stack_header = b->stack_header;
  settings->tls = b->tls_asked;
}
// The index for survey's rows, sized while the stage runs (the Heap it
// takes is the stage's to report).
void size_survey_index(const stage_io* io) {
  int32_t labels = io->settings->label_table_bytes / Label_row_size;
  // Rows past the index would be found by a scan: a larger index for them.
  if (2 * labels > Driver_index_capacity) index_tables(&Heap, 2 * labels + Driver_index_capacity);
  expect_index_rows(labels + Driver_segment_count);
}
void run_survey(stage_io* io) {
  size_survey_index(io);
  kova_survey(io);
}
void run_flat_survey(stage_io* io) {
  size_survey_index(io);
  flat::kova_survey(io);
}

}  // namespace

// sigils writes an operand in at most 96 bytes more than its own (a
// memory operand's seven words); assort only drops and moves lines; pack
// writes at most two bytes for each it reads; survey's text is the same
// byte words, and four of them for a reference of seven bytes or more.
constexpr stage Sigils{"sigils"_a, kova_sigils, 0, 1, 96, settle_sigils};
constexpr stage Assort{"assort"_a, kova_assort, 0, 1, 0, settle_assort};
constexpr stage Pack{"pack"_a, kova_pack, 1, 2, 0, settle_pack};
constexpr stage Survey{"survey"_a, run_survey, 2, 2, 0, settle_survey};
constexpr stage Flat_survey{"flat-survey"_a, run_flat_survey, 2, 2, 0, settle_surveys};
constexpr stage Checks{"kova"_a, nullptr, 2, 0, 0, nullptr};
namespace {
constexpr stage Tls_line_stage{"kova"_a, nullptr, 0, 0, 0, nullptr};  // the '#tls' line's reports, in the sources' lines
}  // namespace

namespace {
bool survey_p(const stage* s) { return s == &Survey || s == &Flat_survey; }
}  // namespace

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

build new_build(const warning_choices& warnings) {
  build b{};
  b.sink = diagnostic_sink{keep_report};
  b.warnings = warnings;
  return b;
}

namespace {
// Every report made so far is said, or handed to try_build_image.
[[noreturn]] void fail_build(build* b) {
  if (b->failure_trap != nullptr) stop(b->failure_trap, 1);
  report_build_failure(b, reports_of(b));
}
}  // namespace

stream* run_stage(build* b, const stage& s, stream* input, stream* output, const stage_settings& asked) {
  stream* result;
  int32_t line_errors = 0;
  if (try_stage(b, s, input, output, asked, &result, &line_errors)) return result;
  // In a build, a stage whose every error was a line's has written all of
  // its text but those lines: the next stage runs on it.
  if (b->gathering && line_errors > 0 && line_errors == b->run_errors) return result;
  fail_build(b);
}

bool try_build_image(build* b, const build_choices& c, build_reports* reports) {
  exit_trap trap{nullptr, 0};
  b->failure_trap = &trap;
  int32_t stopped = call_trapped(trap, [&] { build_image(b, c); });
  b->failure_trap = nullptr;
  b->gathering = false;
  *reports = reports_of(b);
  return stopped == 0;
}

const stage* stage_named(const char* name, bool flat) {
  if (kernel_string_matches_p(name, "sigils"_a)) return &Sigils;
  if (kernel_string_matches_p(name, "assort"_a)) return &Assort;
  if (kernel_string_matches_p(name, "pack"_a)) return &Pack;
  if (kernel_string_matches_p(name, "survey"_a)) return flat ? &Flat_survey : &Survey;
  if (kernel_string_matches_p(name, "flat-survey"_a)) return &Flat_survey;
  return nullptr;
}

namespace {

// Room for the sources at paths: their sizes and a newline each where all
// are regular files, else (a pipe's size is known only once it is read)
// all that kova takes.
uint64_t sources_room(char* const* paths, int32_t count) {
  uint64_t room = Source_slack;
  for (int32_t i = 0; i < count; i++) {
    file_status status;
    if (status_of_path(paths[i], true, &status) != 0 || !regular_file_p(status)) return Source_capacity;
    room += status.size + 1;
  }
  return room < Source_capacity ? room : Source_capacity;
}

}  // namespace

void write_source_problem(const source_problem& p, stream* out) {
  switch (p.fault) {
    case source_fault::empty:
      write(out, "the source is empty: a program needs a segment header ('== code 0x09000000'), an 'Entry:' "
                 "label and its code"_a);
      return;
    case source_fault::nul:
      write(out, "not a text file (a NUL byte at offset "_a);
      write_int32_decimal(out, p.offset);
      write(out, ")"_a);
      return;
    case source_fault::control:
      write(out, "not a text file (most of its bytes are control bytes)"_a);
      return;
    case source_fault::none:
      return;
  }
}

void read_sources(build* b, char* const* paths, int32_t count, source_problem* problem) {
  if (problem != nullptr) *problem = source_problem{source_fault::none, 0, -1};
  b->road.sources = mapped_text(sources_room(paths, count), "for the sources"_a, nullptr);
  handle h;
  allocate_record(&Heap, static_cast<uint32_t>(count) * sizeof(source_file), &h);
  b->sources = reinterpret_cast<source_file*>(lookup(h));
  b->source_lines = 0;
  for (int32_t i = 0; i < count; i++) {
    b->sources[i].path = paths[i];
    b->sources[i].first_line = b->source_lines + 1;
    b->source_count = i + 1;
    if (problem != nullptr && problem->fault == source_fault::none) problem->file = i;
    b->source_lines += read_source(b->sources[i].path, b->road.sources, problem);
  }
  trim_text(b->road.sources);
}

namespace {

// The image's headers: the ELF header and a program header a segment, the
// thread-local storage's and the stack's.
constexpr int32_t Image_header_bytes = Elf_header_size + (Driver_segment_count + 2) * Program_header_size;

// An image byte takes at least three bytes of pack's text, and a reference
// of four bytes at least seven ("x/imm32" and its space), so the image is
// never larger than the text.
uint64_t image_capacity(const stream* packed) { return static_cast<uint64_t>(packed->write) + Image_header_bytes; }

// What the sections after the image can take: a row of the line program
// (16 bytes at the most) a line, a symbol, a debugging entry and a frame
// description (96 bytes together) a label, the labels' names twice, each
// source's path and the fixed parts.
constexpr uint64_t Line_program_row_bytes = 16;
constexpr uint64_t Label_section_bytes = 96;
constexpr uint64_t Source_path_bytes = 0x2000;
uint64_t sections_room(const build* b, const stream* packed, int32_t lines, int32_t labels) {
  return Text_slack + Line_program_row_bytes * static_cast<uint64_t>(lines) +
         Label_section_bytes * static_cast<uint64_t>(labels) + 2 * static_cast<uint64_t>(packed->write) +
         Source_path_bytes * static_cast<uint64_t>(b->source_count);
}

// The origins of a stage's lines: a word for each line of its input
// (assort, whose input has the sources' lines) or of its output (pack,
// whose lines are assort's, and one more for each data line it splits: a
// split line holds more than a survey line's worth of bytes with the word
// that did not fit, and pack writes at most two bytes for each it reads).
void make_assort_origins(build* b, int32_t input_lines) {
  b->origins_joined = false;
  b->assort_origins = mapped_text(4 * (static_cast<uint64_t>(input_lines) + 1), "for the lines' origins"_a, nullptr);
}

// Once pack has run in a build, nothing asks where a line of assort's text
// came from but through pack's: pack's origins become joined source lines,
// and assort's are given back.
void join_origins(build* b) {
  uint8_t* words = b->pack_origins->data();
  int32_t assort_lines = b->assort_origins->write / 4;
  for (int32_t at = 0; at < b->pack_origins->write; at += 4) {
    int32_t n = static_cast<int32_t>(load_word(words + at));
    store_word(words + at, n > 0 && n <= assort_lines ? load_word(b->assort_origins->data() + 4 * (n - 1)) : 0);
  }
  drop_text(b->assort_origins);
  b->assort_origins = nullptr;
  b->origins_joined = true;
}
// pack writes at most three bytes of text for each byte it reads (a string's
// character becomes "61 "), and a data line it splits fills at least half a
// line before it goes on to the next: so at most one line more for each
// Line_capacity / 2 bytes of three times its input.
void make_pack_origins(build* b, const stream* assorted) {
  int32_t assort_lines = b->assort_origins->write / 4;
  int64_t more_lines = 3 * static_cast<int64_t>(assorted->write) / (Line_capacity / 2) + 1;
  b->pack_origins = new_text_stream(static_cast<int32_t>(4 * (assort_lines + more_lines + 1)));
}

}  // namespace

const road& build_image(build* b, const build_choices& c) {
  road& r = b->road;
  b->gathering = true;
  b->stack_header = c.stack_header && !c.flat;
  bool flat = c.flat;
  // A flat image has no headers: its '#tls' line is read, and asks for none.
  b->current = &Tls_line_stage;
  bool tls = read_tls_line(r.sources, &b->tls_line, &b->tls_line_number, &b->sink);
  b->tls_asked = tls && !flat ? &b->tls_line : nullptr;
  // Each text is made in a mapping as large as its stage's bound, then
  // trimmed to its size; one that no stage reads again is given back.
  r.sigils = run_stage(b, Sigils, r.sources);
  trim_text(r.sigils);
  make_assort_origins(b, b->source_lines);
  // assort's scratch is read only while it runs: the Heap it took is handed
  // out again.
  heap_mark scratch = mark_heap(&Heap);
  // assort and pack give back their input's pages as they are done with
  // them: nothing reads sigils' or assort's text after its next stage.
  // Where no line of sigils' text moves up, assort writes its text over
  // that one, and the text mapped for it is never touched.
  stage_settings giving_back{};
  giving_back.give_back_input = true;
  stage_settings over_sigils = giving_back;
  b->assorted_over_sigils = false;
  over_sigils.over_input = &b->assorted_over_sigils;
  stream* assorted = run_stage(b, Assort, r.sigils, nullptr, over_sigils);
  release_heap(&Heap, scratch);
  if (b->assorted_over_sigils) {
    drop_text(assorted);
    assorted = r.sigils;
  } else {
    drop_text(r.sigils);
  }
  r.sigils = nullptr;
  r.assorted = assorted;
  trim_text(r.assorted);
  make_pack_origins(b, r.assorted);
  r.packed = run_stage(b, Pack, r.assorted, nullptr, giving_back);
  trim_text(r.packed);
  join_origins(b);
  drop_text(r.assorted);
  r.assorted = nullptr;
  // survey puts the image's bytes straight into it through the byte sink:
  // nothing is written as text to be read back.
  int32_t packed_lines = b->pack_origins->write / 4;
  b->survey_labels = b->labels_written + 1;  // the label lines pack wrote
  uint64_t image_bytes = image_capacity(r.packed);
  if (c.sections && !flat) image_bytes += sections_room(b, r.packed, packed_lines, b->survey_labels);
  r.image = mapped_text(image_bytes, "for the image"_a, nullptr);
  bool layout = c.sections || c.layout;
  stream* lines = layout ? new_text_stream((packed_lines + 1) * static_cast<int32_t>(sizeof(image_line))) : nullptr;
  image_sink sink = byte_sink(r.image, lines);
  stage_settings into_image{};
  into_image.image = &sink;
  into_image.label_table = &b->survey_label_table;
  stream* no_text = mapped_text(0, "for survey's text"_a, nullptr);
  run_stage(b, flat ? Flat_survey : Survey, r.packed, no_text, into_image);
  b->survey_labels = 0;
  r.surveyed = nullptr;
  b->gathering = false;
  if (b->tls_asked != nullptr && b->error_total == 0) {
    b->current = &Tls_line_stage;
    check_tls_header(r.image, b->survey_label_table, *b->tls_asked, b->tls_line_number, &b->sink);
  }
  b->tls_asked = nullptr;
  if (b->error_total > 0) fail_build(b);
  // survey's label table and its index still hold: the driver's checks find
  // the labels through them.
  if (!flat) {
    b->current = &Checks;
    check_image(r.packed, r.image, b->survey_label_table, sink.record, &b->sink, b->warnings.silenced);
  }
  if (b->warnings.as_errors && b->warning_total > 0) {
    give_back_record(sink.record);
    fail_build(b);
  }
  // Every stage has run: only the listing, the index and the warnings read
  // the sources' text again (the sections take their lines from the origins).
  if (!c.layout && b->warning_total == 0) {
    drop_text(r.sources);
    r.sources = nullptr;
    b->sources_cursor = line_cursor{};
  }
  if (layout) {
    b->layout_read = read_layout(lines, r.packed, r.image, flat, &b->layout);
    // The symbols find the labels through survey's own table.
    b->layout.labels = b->survey_label_table;
    b->layout.label_row_size = flat ? Flat_label_row_size : Label_row_size;
    // The labels are gathered from survey's record, which is then given back.
    if (b->layout_read) gather_build_labels(&b->layout, sink.record);
  }
  give_back_record(sink.record);
  // Without the listing and the index, and with no warning to say, nothing
  // reads pack's text once the labels are gathered: its pages go before
  // the sections are made.
  if (c.sections && !c.layout && b->layout_read && b->warning_total == 0) {
    keep_names_off_text(&b->layout);
    drop_text(r.packed);
    r.packed = nullptr;
  }
  if (c.sections && !flat && b->layout_read) append_elf_sections(r.image, b, r.packed, c.maps);
  trim_text(r.image);
  return r;
}

stream* text_after(build* b, const stage& last) {
  stream* text = b->road.sources;
  stream** kept[] = {&b->road.sigils, &b->road.assorted, &b->road.packed, &b->road.surveyed};
  const stage* stages[] = {&Sigils, &Assort, &Pack, &last};
  for (int32_t i = 0; i < 4; i++) {
    if (stages[i] == &Assort) make_assort_origins(b, line_count(text));
    if (stages[i] == &Pack) make_pack_origins(b, text);
    text = run_stage(b, *stages[i], text);
    trim_text(text);
    *kept[i] = text;
    if (stages[i] == &last) break;
  }
  return text;
}

}  // namespace kova
