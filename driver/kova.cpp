// kova: the driver. It runs every stage of the road (sigils, assort, pack,
// survey or flat-survey, hex) in this one process, on the stages' own main
// functions, passing text between them in memory streams with large
// buffers; the filters' 8-byte standard buffers would cost a system call
// per 8 bytes. A stage that fails comes back through the runtime's exit
// hook, and the driver reports it after the stage's name; nothing is
// written to an output file until every stage has succeeded.
#include "assort/assort.h"
#include "core/allocation.h"
#include "core/notation.h"
#include "core/number_text.h"
#include "core/tables.h"
#include "core/trace.h"
#include "driver/elf_sections.h"
#include "driver/layout.h"
#include "driver/listing.h"
#include "driver/origins.h"
#include "driver/system.h"
#include "flat-survey/flat_survey.h"
#include "hex/hex.h"
#include "pack/pack.h"
#include "sigils/sigils.h"
#include "survey/lines.h"
#include "survey/survey.h"

namespace kova {

constinit const bool Program_maps_trace = true;
// Every stage's text at once, and assort's stream for each of ten segments;
// the pages are touched only as text fills them.
constinit const int32_t Program_heap_capacity = 0x20000000;

namespace {

constexpr int32_t Source_capacity = 0x1000000;     // 16 MiB of sources, joined
constexpr int32_t Text_capacity = 0x2000000;       // 32 MiB of text between two stages
constexpr int32_t Assort_capacity = 0x1000000;     // 16 MiB of lines in one segment
constexpr int32_t Stage_buffer_capacity = 0x10000;  // one copy per 64 KiB between stages
constexpr int32_t Capture_capacity = 0x4000;       // a stage's report on descriptor 2
constexpr int32_t Path_capacity = 4096;            // a path the kernel takes, NUL included
constexpr int32_t Message_capacity = 0x6000;       // the driver's report, a stage's included
constexpr int32_t Usage_status = 2;
constexpr int32_t Table_index_capacity = 0x20000;  // rows of every table the stages search, indexed

// --- reports ---

constinit stream_of<Message_capacity> Message_storage{};
stream* const Message = &Message_storage.s;
// A file to remove before the driver ends on a failure: the temporary
// output, so that nothing half-written is left behind.
constinit const char* Remove_on_failure = nullptr;

void say(const array* a) {
  int32_t room = Message->size - Message->write;
  int32_t n = static_cast<int32_t>(a->count) < room ? static_cast<int32_t>(a->count) : room;
  append_bytes(Message, a->data(), n);
}
void say_bytes(const uint8_t* bytes, int32_t n) {
  int32_t room = Message->size - Message->write;
  append_bytes(Message, bytes, n < room ? n : room);
}
int32_t kernel_string_length(const char* s) {
  int32_t n = 0;
  while (s[n] != 0) n++;
  return n;
}
void say_string(const char* s) { say_bytes(reinterpret_cast<const uint8_t*>(s), kernel_string_length(s)); }

// Writes the report to descriptor 2 and ends the process with status.
[[noreturn]] void finish_report(int32_t status) {
  if (Remove_on_failure != nullptr) unlink_file(Remove_on_failure);
  _write_stream(2, Message);
  exit(status);
}
// "kova: " + message + "\n", then the end with status 1.
[[noreturn]] void fail(const array* message) {
  say("kova: "_a);
  say(message);
  say(Line_end);
  finish_report(1);
}
// "kova: " + what + " 'path': " + the system's reason.
[[noreturn]] void fail_on_file(const array* what, const char* path, int32_t negative_errno) {
  say("kova: "_a);
  say(what);
  say(" '"_a);
  say_string(path);
  say("': "_a);
  stream_of<80> reason;
  append_reason(&reason.s, negative_errno);
  say_bytes(reason.s.data(), reason.s.write);
  say(Line_end);
  finish_report(1);
}

constexpr const array* Usage =
    "usage: kova build [-o OUT] [--flat] SOURCE... | kova run SOURCE... [-- ARGS...] | "
    "kova text STAGE SOURCE... (kova --help for more)\n"_a;

// The reason (and the word it is about, quoted, where given), then the
// usage line; status 2.
[[noreturn]] void fail_usage(const array* why, const char* word = nullptr) {
  if (why != nullptr) {
    say("kova: "_a);
    say(why);
    if (word != nullptr) {
      say(" '"_a);
      say_string(word);
      say("'"_a);
    }
    say(Line_end);
  }
  say(Usage);
  finish_report(Usage_status);
}

// --- memory ---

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
  int32_t fd = open_file(path, Open_read, 0);
  if (fd < 0) fail_on_file("cannot read"_a, path, fd);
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

// --- stages ---

// How to tell, after a stage stopped, which line of its input it was on.
enum class position_kind {
  reader,  // the line holding the last byte it read (it reads a line, then works on it)
  pack,    // Pack_line
  survey,  // survey's own copy of its input, read a line at a time
  none,
};

struct stage {
  const array* name;
  void (*run)(buffered_fd* in, buffered_fd* out);
  position_kind position;
};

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

constexpr stage Sigils{"sigils"_a, run_sigils, position_kind::reader};
constexpr stage Assort{"assort"_a, run_assort, position_kind::reader};
constexpr stage Pack{"pack"_a, run_pack, position_kind::pack};
constexpr stage Survey{"survey"_a, run_survey, position_kind::survey};
constexpr stage Flat_survey{"flat-survey"_a, run_flat_survey, position_kind::survey};
constexpr stage Hex{"hex"_a, run_hex, position_kind::none};

// The text after each stage, kept for the reports, the listing and the
// symbols; null until the stage has run.
struct road {
  stream* sources;  // joined
  stream* sigils;
  stream* assorted;
  stream* packed;
  stream* surveyed;
  stream* image;
};
constinit road Road{};
constinit source_file* Sources = nullptr;
constinit int32_t Source_count = 0;

constinit stream_of<Capture_capacity> Capture_storage{};
// The probe's run for assort_origins, which must not disturb the report
// being made of a failed stage.
constinit stream_of<Capture_capacity> Probe_capture_storage{};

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

// --- where an error is ---

// For each line of assort's output, the line of sigils' text it came from,
// from assort's own grouping of a probe text; null when that cannot be had.
constinit int32_t Assort_origin_count = 0;  // lines of assort's output that assort_origins maps

int32_t* assort_origins() {
  static constinit int32_t* origins = nullptr;
  if (origins != nullptr || Road.sigils == nullptr) return origins;
  stream* probe = new_text_stream(Text_capacity);
  make_assort_probe(Road.sigils, probe);
  // Buffers of its own: the failed stage's are still being read.
  stage_run r = try_stage(Assort, probe, &Probe_capture_storage.s, buffer_pair{new_buffered(), new_buffered()}, nullptr);
  if (r.status >= 0) return nullptr;
  int32_t capacity = line_count(r.output) + 2;
  handle h;
  allocate_record(&Heap, static_cast<uint32_t>(capacity) * sizeof(int32_t), &h);
  int32_t* map = reinterpret_cast<int32_t*>(lookup(h));
  if (!read_assort_probe(r.output, map, capacity)) return nullptr;
  origins = map;
  Assort_origin_count = capacity - 2;
  return origins;
}

// The joined sources' line that line n of text became, text being the
// input of the stage after sigils (assort's output counts 1, pack's 2); 0
// when it is not known.
int32_t source_line_of(int32_t depth, int32_t n) {
  if (n <= 0) return 0;
  if (depth == 2) {
    if (Pack_origins == nullptr || n > Pack_origins->write / 4) return 0;
    n = static_cast<int32_t>(load_word(Pack_origins->data() + 4 * (n - 1)));
    depth = 1;
  }
  if (depth == 1) {
    int32_t* origins = assort_origins();
    if (origins == nullptr || n > Assort_origin_count) return 0;
    n = origins[n];
  }
  return n;
}

// "FILE:LINE" for joined line n; false, saying nothing, when it is not known.
bool say_file_and_line(int32_t n) {
  int32_t line;
  const source_file* f = locate(Sources, Source_count, n, &line);
  if (f == nullptr) return false;
  say_string(f->path);
  say(":"_a);
  stream_of<16> number;
  write_int32_decimal(&number.s, line);
  say_bytes(number.s.data(), number.s.write);
  return true;
}

// "FILE:LINE: " for joined line n, or nothing when it is not known.
void say_place(int32_t n) {
  if (say_file_and_line(n)) say(": "_a);
}

// The source line itself, indented, as compilers show it.
void say_source_line(int32_t n) {
  slice text;
  if (!nth_line(Road.sources, n, &text)) return;
  say("    "_a);
  say_bytes(text.start, static_cast<int32_t>(text.end - text.start));
  say(Line_end);
}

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
    stream_of<16> number;
    write_int32_decimal(&number.s, r.status);
    say_bytes(number.s.data(), number.s.write);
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

// Runs one stage over all of input and returns its output text; a failure
// is reported where the user wrote it. depth: how far the stage's input is
// from the sources (0 for sigils and assort, 1 for pack, 2 for survey).
stream* run_stage(const stage& s, stream* input, int32_t depth, stream* output = nullptr) {
  // survey takes the same static copy of its input on every run: hold on
  // to it now, to read its position if it stops.
  stream* survey_input = s.position == position_kind::survey ? make_input_stream() : nullptr;
  stage_run r = try_stage(s, input, &Capture_storage.s, stage_buffers(), output);
  if (r.status >= 0) report_stage_failure(s, r, depth, survey_input);
  return r.output;
}

// --- labels ---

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

// --- the command line ---

enum class command { build, run, text };

struct options {
  command what;
  bool flat;
  bool strip;               // build: survey's image alone, no sections
  const char* listing;      // build --listing: where the listing goes
  const char* output;       // -o; null: named after the first source
  const stage* last_stage;  // text: the stage whose output is printed
  int32_t first_source;     // Argv indexes of the sources, first to last
  int32_t source_count;
  int32_t first_argument;  // run: Argv index of the program's first argument
  int32_t argument_count;
};

bool matches(const char* s, const array* a) { return kernel_string_matches_p(s, a) == 1; }

constexpr const array* Help =
    "usage:\n"
    "  kova build [-o OUT] [--flat] [--strip] [--listing FILE] SOURCE...\n"
    "                                          sources to an executable file\n"
    "  kova run SOURCE... [-- ARGS...]         build into a temporary file, run it, remove it\n"
    "  kova text STAGE [--flat] SOURCE...      print the text after STAGE: sigils, assort,\n"
    "                                          pack or survey\n"
    "  kova --help | --version | test\n"
    "\n"
    "The sources go, in order, through sigils, assort, pack, survey (flat-survey\n"
    "with --flat) and hex in this one process. OUT is by default the first\n"
    "source without its extension, written 0755 less the umask; a failing stage\n"
    "is reported after its name, with status 1, and leaves no OUT behind.\n"
    "kova run exits with the program's status (128 + N for a death by signal N).\n"_a;

constexpr const array* Build_help =
    "usage: kova build [-o OUT] [--flat] [--strip] [--listing FILE] SOURCE...\n"
    "Builds the sources, in order, into the executable OUT (by default the first\n"
    "source without its extension). After the loaded bytes come section headers\n"
    "and a symbol table, for nm, objdump and gdb; --strip leaves them out and\n"
    "writes survey's image alone. --flat lays the bytes out from 0x9000 with no\n"
    "headers, through flat-survey. --listing FILE writes every source line beside\n"
    "its address and bytes, then the segments and labels.\n"_a;
constexpr const array* Run_help =
    "usage: kova run SOURCE... [-- ARGS...]\n"
    "Builds the sources into a temporary file, runs it with ARGS, removes it, and\n"
    "exits with the program's status (128 + N for a death by signal N).\n"_a;
constexpr const array* Text_help =
    "usage: kova text STAGE [--flat] SOURCE...\n"
    "Prints the text the sources become after STAGE: sigils, assort, pack or\n"
    "survey (flat-survey with --flat, or named as flat-survey).\n"_a;

// Writes n bytes to fd, retrying a short or interrupted write; a failure is
// reported naming shown.
void write_all(int32_t fd, const uint8_t* bytes, int32_t n, const char* shown) {
  int32_t next = 0;
  while (next < n) {
    int32_t written = write_fd(fd, bytes + next, n - next);
    if (written == Eintr) continue;
    if (written < 0) fail_on_file("cannot write"_a, shown, written);
    next += written;
  }
}

constexpr const char* Standard_output = "standard output";

[[noreturn]] void print_and_exit(const array* text) {
  write_all(1, text->data(), static_cast<int32_t>(text->count), Standard_output);
  exit(0);
}

const stage* stage_named(const char* name, bool flat) {
  if (matches(name, "sigils"_a)) return &Sigils;
  if (matches(name, "assort"_a)) return &Assort;
  if (matches(name, "pack"_a)) return &Pack;
  if (matches(name, "survey"_a)) return flat ? &Flat_survey : &Survey;
  if (matches(name, "flat-survey"_a)) return &Flat_survey;
  return nullptr;
}

options parse_options() {
  options o{command::build, false, false, nullptr, nullptr, nullptr, 0, 0, 0, 0};
  if (Argc < 2) fail_usage(nullptr);
  const char* verb = Argv[1];
  if (matches(verb, "--help"_a) || matches(verb, "-h"_a) || matches(verb, "help"_a)) print_and_exit(Help);
  if (matches(verb, "--version"_a)) print_and_exit("kova 0.1.0\n"_a);
  const array* help;
  if (matches(verb, "build"_a)) {
    o.what = command::build;
    help = Build_help;
  } else if (matches(verb, "run"_a)) {
    o.what = command::run;
    help = Run_help;
  } else if (matches(verb, "text"_a)) {
    o.what = command::text;
    help = Text_help;
  } else {
    fail_usage("unknown command"_a, verb);
  }
  const char* stage_name = nullptr;
  bool options_done = false;
  for (int32_t i = 2; i < Argc; i++) {
    const char* a = Argv[i];
    if (!options_done && a[0] == '-' && a[1] != 0) {
      if (matches(a, "--help"_a) || matches(a, "-h"_a)) print_and_exit(help);
      if (matches(a, "--"_a)) {
        if (o.what == command::run) {
          o.first_argument = i + 1;
          o.argument_count = Argc - i - 1;
          break;
        }
        options_done = true;
        continue;
      }
      if (matches(a, "--flat"_a)) {
        if (o.what == command::run) fail_usage("a flat image has no headers to load it by, so kova run takes no --flat"_a);
        o.flat = true;
        continue;
      }
      if (matches(a, "--strip"_a) && o.what == command::build) {
        o.strip = true;
        continue;
      }
      if (matches(a, "--listing"_a) && o.what == command::build) {
        if (i + 1 >= Argc) fail_usage("--listing needs a file name"_a);
        o.listing = Argv[++i];
        continue;
      }
      if (matches(a, "-o"_a) && o.what == command::build) {
        if (i + 1 >= Argc) fail_usage("-o needs a file name"_a);
        o.output = Argv[++i];
        continue;
      }
      fail_usage("unknown option"_a, a);
    }
    if (o.what == command::text && stage_name == nullptr) {
      stage_name = a;
      continue;
    }
    if (o.source_count == 0) o.first_source = i;
    // Sources stand together: an option between two of them still counts
    // as an option, so only a run of sources is kept.
    if (o.first_source + o.source_count != i) fail_usage("options go before the sources"_a);
    o.source_count++;
  }
  if (o.what == command::text) {
    if (stage_name == nullptr) fail_usage("text needs a stage: sigils, assort, pack or survey"_a);
    o.last_stage = stage_named(stage_name, o.flat);
    if (o.last_stage == nullptr) fail_usage("the stages are sigils, assort, pack and survey, not"_a, stage_name);
  }
  if (o.source_count == 0) fail_usage("no source given"_a);
  return o;
}

// --- paths ---

struct path {
  char bytes[Path_capacity];
  int32_t length;
};

void append_to_path(path* p, const char* s, int32_t n) {
  if (p->length + n >= Path_capacity) fail("a path of 4096 bytes or more"_a);
  for (int32_t i = 0; i < n; i++) p->bytes[p->length++] = s[i];
  p->bytes[p->length] = 0;
}
void append_to_path(path* p, const char* s) { append_to_path(p, s, kernel_string_length(s)); }
void append_number_to_path(path* p, int32_t n) {
  stream_of<16> digits;
  write_int32_decimal(&digits.s, n);
  append_to_path(p, reinterpret_cast<const char*>(digits.s.data()), digits.s.write);
}

bool same_path(const char* a, const char* b) {
  int32_t i = 0;
  while (a[i] != 0 && a[i] == b[i]) i++;
  return a[i] == b[i];
}

// The first source's name without its extension; false when it has none
// (the output would be the source itself).
bool default_output(const char* source, path* out) {
  int32_t length = kernel_string_length(source);
  int32_t base = 0;
  for (int32_t i = 0; i < length; i++) {
    if (source[i] == '/') base = i + 1;
  }
  int32_t dot = -1;
  for (int32_t i = base + 1; i < length; i++) {
    if (source[i] == '.') dot = i;
  }
  if (dot < 0) return false;
  out->length = 0;
  append_to_path(out, source, dot);
  return true;
}

// --- output files ---

// Writes all of bytes to a new file at path (mode applied less the umask).
// A failure removes what was written and reports it, naming shown: the file
// the user asked for, not the temporary one.
void write_new_file(const char* path_text, const char* shown, stream* bytes, int32_t mode) {
  int32_t fd = open_file(path_text, Open_write_new, mode);
  if (fd == Eexist) {
    // Left by an earlier run with this process id that did not finish.
    unlink_file(path_text);
    fd = open_file(path_text, Open_write_new, mode);
  }
  if (fd < 0) fail_on_file("cannot write"_a, shown, fd);
  Remove_on_failure = path_text;
  write_all(fd, bytes->data(), bytes->write, shown);
  int32_t closed = close_fd(fd);
  if (closed < 0) fail_on_file("cannot write"_a, shown, closed);
}

// --- the commands ---

// Joins the sources into Road.sources and notes where each begins.
void read_sources(const options& o) {
  Road.sources = new_text_stream(Source_capacity);
  handle h;
  allocate_record(&Heap, static_cast<uint32_t>(o.source_count) * sizeof(source_file), &h);
  Sources = reinterpret_cast<source_file*>(lookup(h));
  for (int32_t i = 0; i < o.source_count; i++) {
    Sources[i].path = Argv[o.first_source + i];
    Sources[i].first_line = line_count(Road.sources) + 1;
    Source_count = i + 1;
    read_source(Sources[i].path, Road.sources);
  }
}

// The image of the sources: every stage in turn over the joined text. With
// sections, the image is followed by its section headers and symbols.
constinit layout Layout{};
constinit bool Layout_read = false;

const road& build_image(const options& o, bool sections) {
  road& r = Road;
  read_sources(o);
  r.sigils = run_stage(Sigils, r.sources, 0);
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
  r.surveyed = run_stage(o.flat ? Flat_survey : Survey, r.packed, 2, r.assorted);
  r.assorted = nullptr;
  r.image = run_stage(Hex, r.surveyed, 3);
  if (sections || o.listing != nullptr) Layout_read = read_layout(r.packed, r.surveyed, r.image, o.flat, &Layout);
  if (sections && !o.flat && Layout_read) append_elf_sections(r.image, &Layout, r.packed);
  return r;
}

// The listing of the build just made, written to path.
void write_listing_file(const char* path_text) {
  if (!Layout_read) fail("no listing: the image's layout could not be read back"_a);
  int32_t lines = line_count(Road.sources) + 2;
  handle h;
  allocate_record(&Heap, static_cast<uint32_t>(lines) * 2 * sizeof(int32_t), &h);
  int32_t* packed_line = reinterpret_cast<int32_t*>(lookup(h));
  int32_t* packed_count = packed_line + lines;
  for (int32_t j = 1; j <= Layout.line_count; j++) {
    int32_t n = source_line_of(2, j);
    if (n <= 0 || n >= lines) continue;
    if (packed_line[n] == 0) {
      packed_line[n] = j;
      packed_count[n] = 1;
    } else if (packed_line[n] + packed_count[n] == j) {
      packed_count[n]++;
    }
  }
  stream* listing = new_text_stream(Text_capacity);
  write_listing(listing, &Layout, Road.sources, Sources, Source_count, packed_line, packed_count);
  int32_t fd = open_file(path_text, Open_write_replace, 0644);
  if (fd < 0) fail_on_file("cannot write"_a, path_text, fd);
  write_all(fd, listing->data(), listing->write, path_text);
  int32_t closed = close_fd(fd);
  if (closed < 0) fail_on_file("cannot write"_a, path_text, closed);
}

void write_by_rename(const char* output, stream* image);

// The image written straight into what output names.
void write_through(const char* output, stream* image) {
  int32_t fd = open_file(output, Open_write_replace, 0755);
  if (fd < 0) fail_on_file("cannot write"_a, output, fd);
  write_all(fd, image->data(), image->write, output);
  int32_t closed = close_fd(fd);
  if (closed < 0) fail_on_file("cannot write"_a, output, closed);
}

[[noreturn]] void build(const options& o) {
  const char* first = Argv[o.first_source];
  static path output;
  if (o.output != nullptr) {
    output.length = 0;
    append_to_path(&output, o.output);
  } else if (!default_output(first, &output)) {
    say("kova: cannot name the output after '"_a);
    say_string(first);
    say("', which has no extension; give one with -o\n"_a);
    finish_report(1);
  }
  for (int32_t i = 0; i < o.source_count; i++) {
    if (!same_path(output.bytes, Argv[o.first_source + i])) continue;
    say("kova: the output '"_a);
    say_string(output.bytes);
    say("' would overwrite a source\n"_a);
    finish_report(1);
  }
  stream* image = build_image(o, !o.strip).image;
  if (names_other_than_regular_file_p(output.bytes)) {
    // A device, a pipe or a link (-o /dev/null, -o /dev/stdout) is written
    // through: a file renamed over it would put a plain file in its place.
    write_through(output.bytes, image);
  } else {
    write_by_rename(output.bytes, image);
  }
  if (o.listing != nullptr) write_listing_file(o.listing);
  exit(0);
}

// The image to a new file beside output, renamed to output once all of it is
// written, so that a failed write leaves nothing behind.
void write_by_rename(const char* output, stream* image) {
  static path temporary;
  temporary.length = 0;
  append_to_path(&temporary, output);
  append_to_path(&temporary, ".kova-");
  append_number_to_path(&temporary, get_pid());
  write_new_file(temporary.bytes, output, image, 0755);
  int32_t renamed = rename_file(temporary.bytes, output);
  if (renamed < 0) fail_on_file("cannot write"_a, output, renamed);
  Remove_on_failure = nullptr;
}

char** environment() { return Argv + Argc + 1; }

// The value of the environment variable name (given with its '='), or null.
const char* environment_value(const char* name_with_equals) {
  int32_t n = kernel_string_length(name_with_equals);
  for (char** e = environment(); *e != nullptr; e++) {
    int32_t i = 0;
    while (i < n && (*e)[i] == name_with_equals[i]) i++;
    if (i == n) return *e + n;
  }
  return nullptr;
}

[[noreturn]] void run(const options& o) {
  stream* image = build_image(o, false).image;
  static path program;
  program.length = 0;
  const char* directory = environment_value("TMPDIR=");
  append_to_path(&program, directory != nullptr && directory[0] != 0 ? directory : "/tmp");
  append_to_path(&program, "/kova-run-");
  append_number_to_path(&program, get_pid());
  write_new_file(program.bytes, program.bytes, image, 0700);
  // The program sees itself named as kova build would name it.
  static path name;
  if (!default_output(Argv[o.first_source], &name)) {
    name.length = 0;
    append_to_path(&name, Argv[o.first_source]);
  }
  handle h;
  allocate_record(&Heap, (o.argument_count + 2) * sizeof(char*), &h);
  char** argv = reinterpret_cast<char**>(lookup(h));
  argv[0] = name.bytes;
  for (int32_t i = 0; i < o.argument_count; i++) argv[i + 1] = Argv[o.first_argument + i];
  int32_t status = run_and_wait(program.bytes, argv, environment());
  unlink_file(program.bytes);
  Remove_on_failure = nullptr;
  if (status < 0) fail_on_file("cannot run"_a, program.bytes, status);
  exit(status);
}

[[noreturn]] void text(const options& o) {
  read_sources(o);
  stream* text = Road.sources;
  stream** kept[] = {&Road.sigils, &Road.assorted, &Road.packed, &Road.surveyed};
  const stage* stages[] = {&Sigils, &Assort, &Pack, o.last_stage};
  Pack_origins = new_text_stream(Text_capacity);  // 4 bytes a line: pack writes at most 16 MiB, 2 bytes a line or more
  for (int32_t i = 0; i < 4; i++) {
    text = run_stage(*stages[i], text, i < 2 ? 0 : i - 1);
    *kept[i] = text;
    if (stages[i] == o.last_stage) break;
  }
  write_all(1, text->data(), text->write, Standard_output);
  exit(0);
}

}  // namespace

void program_main() {
  // The surveys log to the Trace for their self-checks; a build reads none
  // of it, so every line is dropped at once (and no page of it touched).
  Trace->size = 0;
  options o = parse_options();
  index_tables(&Heap, Table_index_capacity);
  switch (o.what) {
    case command::build:
      build(o);
    case command::run:
      run(o);
    case command::text:
      text(o);
  }
}

}  // namespace kova
