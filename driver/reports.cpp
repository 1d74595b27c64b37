// The driver's report, and the places in the sources it names.
#include "driver/reports.h"

#include "core/number_text.h"
#include "core/slices.h"
#include "driver/output_files.h"
#include "driver/pipeline.h"
#include "driver/system.h"

namespace kova {

namespace {
constexpr int32_t Message_capacity = 0x6000;  // the driver's report, a stage's included
constinit stream_of<Message_capacity> Message_storage{};
stream* const Message = &Message_storage.s;
}  // namespace

void say(const array* a) { say_bytes(a->data(), static_cast<int32_t>(a->count)); }
void say_bytes(const uint8_t* bytes, int32_t n) {
  int32_t room = Message->size - Message->write;
  append_bytes(Message, bytes, n < room ? n : room);
}
void say_string(const char* s) { say_bytes(reinterpret_cast<const uint8_t*>(s), kernel_string_length(s)); }
void say_decimal(int32_t n) {
  stream_of<16> digits;
  write_int32_decimal(&digits.s, n);
  say_bytes(digits.s.data(), digits.s.write);
}

int32_t kernel_string_length(const char* s) {
  int32_t n = 0;
  while (s[n] != 0) n++;
  return n;
}

[[noreturn]] void finish_report(int32_t status) {
  remove_unfinished_outputs();
  _write_stream(2, Message);
  exit(status);
}

[[noreturn]] void fail(const array* message) {
  say("kova: "_a);
  say(message);
  say(Line_end);
  finish_report(1);
}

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

bool say_file_and_line(int32_t n) {
  int32_t line;
  const source_file* f = locate(Sources, Source_count, n, &line);
  if (f == nullptr) return false;
  say_string(f->path);
  say(":"_a);
  say_decimal(line);
  return true;
}

void say_place(int32_t n) {
  if (say_file_and_line(n)) say(": "_a);
}

void say_source_line(int32_t n) {
  slice text;
  if (!nth_line(Road.sources, n, &text)) return;
  say("    "_a);
  say_bytes(text.start, static_cast<int32_t>(text.end - text.start));
  say(Line_end);
}

namespace {

// A kind of report said in the program's terms: a limit or a fault of the
// whole program, which the stage's own words name in a way a user of kova
// would not know.
struct known_problem {
  problem kind;
  const array* stage;  // null: any stage
  const array* said;   // what the driver says; the stage's words follow in parentheses
  bool whole_program;  // no one line is to blame
  bool names_word;     // the record's word, quoted, follows said
};

constexpr known_problem Known_problems[] = {
    {problem::line_too_long, nullptr, "a line of more than 512 bytes, its newline included"_a, false, false},
    {problem::output_overflow, "assort"_a, "a segment of 16 MiB or more of lines after sigils"_a, false, false},
    {problem::too_many_segments, nullptr, "more than 10 segments"_a, false, false},
    {problem::too_many_labels, "survey"_a, "more than 16,384 labels"_a, false, false},
    {problem::too_many_labels, "flat-survey"_a, "more than 32,768 labels"_a, false, false},
    {problem::input_too_large, nullptr, "a program of 6 MiB or more after pack; survey takes less than 6 MiB"_a, true,
     false},
    {problem::no_entry, nullptr, "no label Entry: the program starts at Entry, so one line must be 'Entry:'"_a, true,
     false},
    {problem::unknown_label, nullptr, "unknown label"_a, false, true},
    {problem::segments_overlap, nullptr, nullptr, true, false},
    {problem::segment_past_top, nullptr, nullptr, true, false},
};

const known_problem* known_problem_of(const stage& s, problem kind) {
  for (const known_problem& k : Known_problems) {
    if (k.kind != kind) continue;
    if (k.stage != nullptr && !same_string_p(k.stage, s.name)) continue;
    return &k;
  }
  return nullptr;
}

// The stage's words from start to end on one line: a newline inside (sigils
// quotes its line with the newline) is left out.
void say_words(const diagnostic& d, int32_t start, int32_t end) {
  const uint8_t* words = const_cast<stream*>(d.text)->data();
  for (int32_t i = start; i < end; i++) {
    if (words[i] != '\n') say_bytes(words + i, 1);
  }
}

// The end of the first line of the stage's words.
int32_t first_line_end(const diagnostic& d) {
  const uint8_t* words = const_cast<stream*>(d.text)->data();
  int32_t end = 0;
  while (end < d.text->write && words[end] != '\n') end++;
  return end;
}

void say_place_and_stage(int32_t n, const stage& s) {
  if (n == 0) say("kova: "_a);
  say_place(n);
  say("error: "_a);
  say(s.name);
  say(": "_a);
}

}  // namespace

void report_stage_failure(const stage& s, const diagnostic& d) {
  const known_problem* known = known_problem_of(s, d.kind);
  if (d.kind == problem::label_defined_twice) {
    int32_t here = source_line_of(s.depth, d.line);
    int32_t there = source_line_of(s.depth, d.other_line);
    if (here == 0) say("kova: "_a);
    say_place(here);
    say("error: label '"_a);
    say_bytes(d.word.start, static_cast<int32_t>(d.word.end - d.word.start));
    say("' defined twice; first defined at "_a);
    if (!say_file_and_line(there)) say("an unknown line"_a);
    say(Line_end);
    if (here != 0) say_source_line(here);
    finish_report(1);
  }
  int32_t n = known != nullptr && known->whole_program ? 0 : source_line_of(s.depth, d.line);
  say_place_and_stage(n, s);
  if (known != nullptr && known->said != nullptr) {
    say(known->said);
    if (known->names_word) {
      say(" '"_a);
      say_bytes(d.word.start, static_cast<int32_t>(d.word.end - d.word.start));
      say("'"_a);
    }
    say(" ("_a);
    say_words(d, 0, first_line_end(d));
    say(")\n"_a);
  } else {
    say_words(d, d.body_start, d.text->write);
    say(Line_end);
  }
  if (n != 0) say_source_line(n);
  finish_report(1);
}

}  // namespace kova
