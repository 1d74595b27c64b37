// The driver's report, and the places in the sources it names.
#include "driver/reports.h"

#include "core/number_text.h"
#include "core/allocation.h"
#include "core/limits.h"
#include "core/names.h"
#include "core/notation.h"
#include "core/scanning.h"
#include "core/slices.h"
#include "driver/hints.h"
#include "driver/build.h"
#include "driver/system.h"
#include "driver/temporaries.h"
#include "sigils/registers.h"

namespace kova {

namespace {

// The process's report: what the other rooms say, and every fatal path.
stream* report() { return process_way_out()->message; }

// The report's words are made on the stream m they are given: the
// process's report, or a caller's (write_report_message), as much as it
// holds.
void say_bytes(stream* m, const uint8_t* bytes, int32_t n) {
  int32_t room = m->size - m->write;
  append_bytes(m, bytes, n < room ? n : room);
}
void say(stream* m, const array* a) { say_bytes(m, a->data(), static_cast<int32_t>(a->count)); }
void say_shown(stream* m, const uint8_t* text, int32_t n, int32_t limit) { append_shown(m, text, n, limit); }
void say_string(stream* m, const char* s) { say_shown(m, reinterpret_cast<const uint8_t*>(s), kernel_string_length(s), 0); }
void say_decimal(stream* m, int32_t n) {
  stream_of<16> digits;
  write_int32_decimal(&digits.s, n);
  say_bytes(m, digits.s.data(), digits.s.write);
}

void say_address_space_limit(stream* m) {
  uint64_t limit;
  if (!address_space_limit(&limit)) return;
  say(m, " (the limit on its address space, ulimit -v, is "_a);
  say_decimal(m, static_cast<int32_t>(limit >> 20));
  say(m, " MiB)"_a);
}

bool say_file_and_line(stream* m, build* b, int32_t n) {
  int32_t line;
  const source_file* f = locate(b->sources, b->source_count, n, &line);
  if (f == nullptr) return false;
  say_string(m, f->path);
  say(m, ":"_a);
  say_decimal(m, line);
  return true;
}

void say_place(stream* m, build* b, int32_t n) {
  if (say_file_and_line(m, b, n)) say(m, ": "_a);
}

void say_source_line(stream* m, build* b, int32_t n) {
  slice text;
  if (!nth_line(b->road.sources, n, &text, &b->sources_cursor)) return;
  say(m, "    "_a);
  say_shown(m, text.start, static_cast<int32_t>(text.end - text.start), Shown_line_capacity);
  say(m, Line_end);
}

}  // namespace

static_assert(__builtin_offsetof(report_frame, bytes) == sizeof(stream));
void take_report(report_frame* f) {
  f->message = stream{0, 0, Report_capacity};
  take_way_out(&f->exit, &f->message);
}

void say(const array* a) { say(report(), a); }
void say_bytes(const uint8_t* bytes, int32_t n) { say_bytes(report(), bytes, n); }
void say_string(const char* s) { say_string(report(), s); }
void say_decimal(int32_t n) { say_decimal(report(), n); }
void say_shown(const uint8_t* text, int32_t n, int32_t limit) { say_shown(report(), text, n, limit); }
void say_address_space_limit() { say_address_space_limit(report()); }
bool say_file_and_line(build* b, int32_t n) { return say_file_and_line(report(), b, n); }
void say_place(build* b, int32_t n) { say_place(report(), b, n); }
void say_source_line(build* b, int32_t n) { say_source_line(report(), b, n); }

int32_t kernel_string_length(const char* s) {
  int32_t n = 0;
  while (s[n] != 0) n++;
  return n;
}

[[noreturn]] void finish_report(int32_t status) {
  remove_unfinished_outputs();
  _write_stream(2, report());
  exit(status);
}

[[noreturn]] void fail(const array* message) {
  stream* m = report();
  say(m, "kova: "_a);
  say(m, message);
  say(m, Line_end);
  finish_report(1);
}

[[noreturn]] void fail_on_memory(uint64_t bytes, const array* what, const array* whose, int32_t negative_errno) {
  stream* m = report();
  say(m, "kova: cannot map the "_a);
  say_decimal(m, static_cast<int32_t>((bytes + 0xfffff) >> 20));
  say(m, " MiB "_a);
  say(m, what);
  if (whose != nullptr) say(m, whose);
  say(m, ": "_a);
  stream_of<80> reason;
  append_reason(&reason.s, negative_errno);
  say_bytes(m, reason.s.data(), reason.s.write);
  say_address_space_limit(m);
  say(m, Line_end);
  finish_report(1);
}

[[noreturn]] void fail_on_file(const array* what, const char* path, int32_t negative_errno) {
  stream* m = report();
  say(m, "kova: "_a);
  say(m, what);
  say(m, " '"_a);
  say_string(m, path);
  say(m, "': "_a);
  stream_of<80> reason;
  append_reason(&reason.s, negative_errno);
  say_bytes(m, reason.s.data(), reason.s.write);
  // A file too large is too large for the limit in force: say it.
  uint64_t limit;
  if (negative_errno == Efbig && file_size_limit(&limit)) {
    say(m, " (the limit on a file's size, ulimit -f, is "_a);
    say_decimal(m, static_cast<int32_t>(limit > 0x7fffffff ? 0x7fffffff : limit));
    say(m, " bytes)"_a);
  }
  say(m, Line_end);
  finish_report(1);
}

namespace {

// A kind of report said in the program's terms: a limit or a fault of the
// whole program, which the stage's own words name in a way a user of kova
// would not know.
// What the driver says is "before", the limit (in MiB where mib is set,
// with its thousands apart otherwise), then "after"; the stage's words
// follow in parentheses. A limit of 0 says before alone.
struct known_problem {
  problem kind;
  const array* stage;   // null: any stage
  const array* before;  // null: the stage's words alone, after its name
  int32_t limit;
  bool mib;
  const array* after;
  bool whole_program;   // no one line is to blame
};

constexpr known_problem Known_problems[] = {
    {problem::line_too_long, nullptr, "a line of more than "_a, Line_capacity, false, " bytes, its newline included"_a,
     false},
    {problem::too_many_segments, nullptr, "more than "_a, Driver_segment_count, false, " segments"_a, false},
    {problem::too_many_labels, "survey"_a, "more than "_a, Label_capacity, false, " labels"_a, false},
    {problem::too_many_labels, "flat-survey"_a, "more than "_a, Flat_label_capacity, false, " labels"_a, false},
    {problem::input_too_large, nullptr, "a program of "_a, Survey_input_capacity, true,
     " or more after pack; survey takes less than that"_a, true},
    {problem::no_entry, nullptr, "no label Entry: the program starts at Entry, so one line must be 'Entry:'"_a, 0, false,
     nullptr, true},
    {problem::segment_past_top, nullptr, nullptr, 0, false, nullptr, true},
    {problem::out_of_memory, nullptr, "the build needs more memory than kova works in"_a, 0, false, nullptr, true},
};

// n with its thousands apart: 16,384.
void say_grouped(stream* m, int32_t n) {
  if (n >= 1000) {
    say_grouped(m, n / 1000);
    say(m, ","_a);
    int32_t rest = n % 1000;
    uint8_t digits[3] = {static_cast<uint8_t>('0' + rest / 100), static_cast<uint8_t>('0' + rest / 10 % 10),
                         static_cast<uint8_t>('0' + rest % 10)};
    say_bytes(m, digits, 3);
    return;
  }
  say_decimal(m, n);
}

void say_known(stream* m, const known_problem& k) {
  say(m, k.before);
  if (k.limit == 0) return;
  if (k.mib) {
    say_decimal(m, k.limit >> 20);
    say(m, " MiB"_a);
  } else {
    say_grouped(m, k.limit);
  }
  say(m, k.after);
}

const known_problem* known_problem_of(const stage& s, problem kind) {
  for (const known_problem& k : Known_problems) {
    if (k.kind != kind) continue;
    if (k.stage != nullptr && !same_string_p(k.stage, s.name)) continue;
    return &k;
  }
  return nullptr;
}

constexpr int32_t Words_shown_capacity = 2 * Shown_line_capacity;  // a message and the line it quotes

// The stage's words from start to end on one line: a newline inside (sigils
// quotes its line with the newline) is left out, the rest shown safely.
void say_words(stream* m, const diagnostic& d, int32_t start, int32_t end) {
  const uint8_t* words = const_cast<stream*>(d.text)->data();
  stream_of<Words_shown_capacity + 8> joined;
  for (int32_t i = start; i < end && joined.s.write < Words_shown_capacity + 1; i++) {
    if (words[i] != '\n') append_byte(&joined.s, words[i]);
  }
  say_shown(m, joined.s.data(), joined.s.write, Words_shown_capacity);
}

// The end of the first line of the stage's words.
int32_t first_line_end(const diagnostic& d) {
  const uint8_t* words = const_cast<stream*>(d.text)->data();
  int32_t end = 0;
  while (end < d.text->write && words[end] != '\n') end++;
  return end;
}

void say_slice_shown(stream* m, const slice& s) { say_shown(m, s.start, static_cast<int32_t>(s.end - s.start), Shown_line_capacity); }

// "FILE:LINE: error: " (or "kova: error: " for no line).
void say_error_at(stream* m, build* b, int32_t n) {
  if (n == 0) say(m, "kova: "_a);
  say_place(m, b, n);
  say(m, "error: "_a);
}

// --- hints ---

bool hex_digits_only_p(const slice& word) {
  if (word.end == word.start) return false;
  for (const uint8_t* p = word.start; p < word.end; p++) {
    if (!hex_digit_p(*p)) return false;
  }
  return true;
}

bool name_byte_p(uint8_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '$' || c == '?' || c == '@';
}

// The words of source line n, whitespace apart, one after another: false
// past the last (the null slice when the line is not known).
struct source_words {
  slice text;
  const uint8_t* at;
};
source_words words_of_source_line(build* b, int32_t n) {
  slice text{nullptr, nullptr};
  if (!nth_line(b->road.sources, n, &text, &b->sources_cursor)) text = slice{nullptr, nullptr};
  return source_words{text, text.start};
}
// (A line holds no newline: core's whitespace is its blanks.)
bool next_source_word(source_words* w, slice* word) {
  const uint8_t* start = skip_chars_matching_whitespace_in_slice(w->at, w->text.end);
  w->at = skip_chars_not_matching_whitespace_in_slice(start, w->text.end);
  *word = slice{const_cast<uint8_t*>(start), const_cast<uint8_t*>(w->at)};
  return start < w->text.end;
}

// The word of source line n that holds name (the first such, whitespace
// apart); the null slice when none does.
slice source_word_holding(build* b, int32_t n, const slice& name) {
  int32_t length = static_cast<int32_t>(name.end - name.start);
  source_words words = words_of_source_line(b, n);
  slice word;
  while (next_source_word(&words, &word)) {
    for (const uint8_t* q = word.start; q + length <= word.end; q++) {
      if (memcmp(q, name.start, static_cast<size_t>(length)) == 0) return word;
    }
  }
  return slice{nullptr, nullptr};
}

// The register names as sigils' own table holds them, in its order: row i
// is register name i.
const array* register_name(int32_t i) {
  const uint8_t* row = Registers->data() + i * Register_row_size;
  return reinterpret_cast<const array*>(lookup(*reinterpret_cast<const handle*>(row)));
}
constexpr int32_t Register_name_count = Register_count;
constexpr int32_t Address_register_count = 8;  // inside *(...), the first eight alone

// The register a name would be in lower case, or -1.
int32_t register_in_lower_case(const slice& name, int32_t count) {
  uint8_t lower[8];
  int32_t n = static_cast<int32_t>(name.end - name.start);
  if (n > 8) return -1;
  bool upper = false;
  for (int32_t i = 0; i < n; i++) {
    uint8_t c = name.start[i];
    upper = upper || (c >= 'A' && c <= 'Z');
    lower[i] = c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c;
  }
  if (!upper) return -1;
  for (int32_t i = 0; i < count; i++) {
    if (static_cast<int32_t>(register_name(i)->count) == n && memcmp(register_name(i)->data(), lower, static_cast<size_t>(n)) == 0)
      return i;
  }
  return -1;
}

// "unknown register 'exb' in '%exb' (did you mean %ebx?); ...", or the hint
// that fits better: upper case, or a label inside an expression.
void say_unknown_register(stream* m, build* b, const diagnostic& d, int32_t n) {
  slice name{d.word.start, d.word.end};
  slice word = source_word_holding(b, n, name);
  bool in_expression = word.end - word.start >= 2 && word.start[0] == '*' && word.start[1] == '(';
  uint8_t sigil = in_expression ? 0 : (word.start != nullptr ? word.start[0] : '%');
  if (in_expression) {
    // The name as written runs on past the three bytes the register reader
    // takes: it is read again from the source word.
    int32_t length = static_cast<int32_t>(name.end - name.start);
    for (const uint8_t* q = word.start; q + length <= word.end; q++) {
      if (memcmp(q, name.start, static_cast<size_t>(length)) != 0) continue;
      const uint8_t* end = q;
      while (end < word.end && name_byte_p(*end)) end++;
      name = slice{const_cast<uint8_t*>(q), const_cast<uint8_t*>(end)};
      break;
    }
  }
  int32_t candidates = in_expression ? Address_register_count : Register_name_count;
  slice names[Register_name_count];
  for (int32_t i = 0; i < candidates; i++) names[i] = slice_of_array(register_name(i));
  int32_t lower = register_in_lower_case(name, candidates);
  if (lower >= 0) {
    say(m, "registers are lower case: "_a);
    if (sigil == '%') say(m, "%"_a);
    say(m, register_name(lower));
    say(m, Line_end);
    return;
  }
  int32_t near = nearest_name(&name, names, candidates);
  if (in_expression && near < 0) {
    say(m, "'"_a);
    say_slice_shown(m, name);
    say(m, "' is not a register: *(...) takes registers and a number; *"_a);
    say_slice_shown(m, name);
    say(m, " takes a label's address\n"_a);
    return;
  }
  say(m, "unknown register '"_a);
  say_slice_shown(m, name);
  say(m, "'"_a);
  if (word.start != nullptr) {
    say(m, " in '"_a);
    say_slice_shown(m, word);
    say(m, "'"_a);
  }
  if (near >= 0) {
    say(m, " (did you mean "_a);
    if (sigil == '%') say(m, "%"_a);
    say(m, register_name(near));
    say(m, "?)"_a);
  }
  say(m, "; the registers are eax ecx edx ebx esp ebp esi edi, in lower case\n"_a);
}

constexpr int32_t Label_candidate_capacity = 0x10000;  // labels looked at for a near name

}  // namespace

// The labels the program defines, in pack's text, with their lines there:
// gathered once for all of a build's unknown labels (kova index says every
// one, each with its near name).
struct label_candidates {
  const stream* packed;  // the text they were gathered from
  slice* names;
  int32_t* lines;
  int32_t count;
};

namespace {

const label_candidates& label_candidates_of(build* b, const stream* packed) {
  if (b->candidates == nullptr) {
    handle h;
    allocate_record(&Heap, sizeof(label_candidates) + Label_candidate_capacity * (sizeof(slice) + sizeof(int32_t)), &h);
    b->candidates = reinterpret_cast<label_candidates*>(lookup(h));
    b->candidates->names = reinterpret_cast<slice*>(b->candidates + 1);
    b->candidates->lines = reinterpret_cast<int32_t*>(b->candidates->names + Label_candidate_capacity);
    b->candidates->packed = nullptr;
    b->candidates->count = 0;
  }
  label_candidates& c = *b->candidates;
  if (c.packed == packed) return c;
  c.packed = packed;
  c.count = 0;
  int32_t n = 0;
  slice line;
  while (c.count < Label_candidate_capacity && nth_line_after(packed, &n, &line)) {
    slice first{line.start, line.start};
    while (first.end < line.end && *first.end != ' ') first.end++;
    if (!is_label_p(&first)) continue;
    c.names[c.count] = slice{first.start, first.end - 1};
    c.lines[c.count++] = n;
  }
  return c;
}

// "unknown label 'Helpr' (did you mean 'Helper', defined at lib.kova:12?)",
// or, for a name of hex digits, how to write the number meant.
void say_unknown_label(stream* m, build* b, const diagnostic& d) {
  slice name{d.word.start, d.word.end};
  say(m, "unknown label '"_a);
  say_slice_shown(m, name);
  say(m, "'"_a);
  if (hex_digits_only_p(name)) {
    say(m, ": a number of one, three or more digits that starts with a letter is read as a label name; write 0"_a);
    say_slice_shown(m, name);
    say(m, " or 0x"_a);
    say_slice_shown(m, name);
    say(m, Line_end);
    return;
  }
  // A routine of kova's own library in a build that links none.
  const array* prefix = "std-"_a;
  if (b->library == nullptr && name.end - name.start > static_cast<int32_t>(prefix->count) &&
      memcmp(name.start, prefix->data(), prefix->count) == 0) {
    say(m, ": std- names the routines of kova's library std (man kova-std); link it with -l std\n"_a);
    return;
  }
  const label_candidates& c = label_candidates_of(b, b->road.packed);
  int32_t near = nearest_name(&name, c.names, c.count);
  if (near >= 0) {
    say(m, " (did you mean '"_a);
    say_slice_shown(m, c.names[near]);
    say(m, "', defined at "_a);
    if (!say_file_and_line(m, b, source_line_of(b, 2, c.lines[near]))) say(m, "an unknown line"_a);
    say(m, "?)"_a);
  }
  say(m, Line_end);
}

// The first joined source line whose first word defines name ("name:"), or 0.
int32_t source_definition_of(build* b, const slice& name) {
  int32_t n = 0;
  slice line;
  int32_t length = static_cast<int32_t>(name.end - name.start);
  while (b->road.sources != nullptr && nth_line_after(b->road.sources, &n, &line)) {
    const uint8_t* p = line.start;
    while (p < line.end && (*p == ' ' || *p == '\t')) p++;
    if (line.end - p > length && memcmp(p, name.start, static_cast<size_t>(length)) == 0 && p[length] == ':' &&
        (p + length + 1 == line.end || p[length + 1] == ' ' || p[length + 1] == '\t' || p[length + 1] == '\r'))
      return n;
  }
  return 0;
}

// A name alone on its line: a label definition without its colon, unless
// a line defines it.
void say_lone_name(stream* m, build* b, const diagnostic& d) {
  int32_t defined = source_definition_of(b, d.word);
  say(m, "'"_a);
  say_slice_shown(m, d.word);
  if (defined == 0) {
    say(m, "' is a label definition without its colon: write "_a);
    say_slice_shown(m, d.word);
    say(m, ":\n"_a);
    return;
  }
  say(m, "' alone on its line says nothing: the label "_a);
  say_slice_shown(m, d.word);
  say(m, " is defined at "_a);
  if (!say_file_and_line(m, b, defined)) say(m, "an unknown line"_a);
  say(m, Line_end);
}

// Where line n of pack's text begins with a short jump, the near jump that
// reaches farther: eb's is e9, a 7x's is 0f 8x with the same condition.
void say_longer_jump(stream* m, const stream* packed, int32_t n, line_cursor* cursor) {
  slice line;
  if (packed == nullptr || !nth_line(packed, n, &line, cursor) || line.end - line.start < 2) return;
  uint8_t a = line.start[0], b = line.start[1];
  if (a == 'e' && b == 'b') say(m, "; use e9 (jmp rel32) with /disp32"_a);
  if (a == '7' && hex_digit_p(b)) {
    say(m, "; use 0f 8"_a);
    say_bytes(m, &b, 1);
    say(m, " with /disp32"_a);
  }
}

// One report of a stage, in the program's terms where it has them.
// The joined line a report is said at, 0 for the whole program.
int32_t place_of(build* b, const stage& s, const diagnostic& d) {
  if (d.kind == problem::label_defined_twice) return source_line_of(b, s.depth, d.line);
  const known_problem* known = known_problem_of(s, d.kind);
  if ((known != nullptr && known->whole_program) || d.kind == problem::segments_overlap) return 0;
  return source_line_of(b, s.depth, d.line);
}

void say_message(stream* m, build* b, const stage& s, const diagnostic& d, int32_t n);

// One report of a build, in the program's terms where it has them.
void say_one_report(stream* m, build* b, const build_report& r) {
  int32_t n = r.place;
  if (r.d.severity == severity::warning) {
    if (n == 0) say(m, "kova: "_a);
    say_place(m, b, n);
    say(m, b->warnings.as_errors ? "error["_a : "warning["_a);
    const array* name = warning_name(r.d.kind);
    say(m, name != nullptr ? name : "other"_a);
    say(m, "]: "_a);
  } else {
    say_error_at(m, b, n);
  }
  say_message(m, b, *r.from, r.d, n);
  if (n != 0) say_source_line(m, b, n);
}

// What a report says after "FILE:LINE: error: ", its newline included.
void say_message(stream* m, build* b, const stage& s, const diagnostic& d, int32_t n) {
  if (d.kind == problem::label_defined_twice) {
    say(m, "label '"_a);
    say_slice_shown(m, d.word);
    say(m, "' defined twice; first defined at "_a);
    if (!say_file_and_line(m, b, source_line_of(b, s.depth, d.other_line))) say(m, "an unknown line"_a);
    say(m, Line_end);
    return;
  }
  if (d.severity == severity::warning) {
    // A warning's words are its message whole, the driver's or a stage's.
    say_words(m, d, d.body_start, d.body_end);
    say(m, Line_end);
    return;
  }
  const known_problem* known = known_problem_of(s, d.kind);
  switch (d.kind) {
    case problem::unknown_register:
      say_unknown_register(m, b, d, n);
      break;
    case problem::unknown_label:
      say_unknown_label(m, b, d);
      break;
    case problem::lone_name:
      say_lone_name(m, b, d);
      break;
    case problem::tls_line:
      say_words(m, d, d.body_start, d.text->write);
      say(m, Line_end);
      break;
    case problem::no_operand_name:
      if (is_valid_name(&d.word) && !hex_digits_only_p(d.word)) {
        say(m, "a label reference needs its width: "_a);
        say_slice_shown(m, d.word);
        // The one width its place takes, where pack knows it.
        switch (d.value) {
          case Width_target8: say(m, "/disp8 for a short jump's target\n"_a); break;
          case Width_target32: say(m, "/disp32 for a call's or a near jump's target\n"_a); break;
          case Width_address32: say(m, "/disp32 for its address\n"_a); break;
          case Width_imm32: say(m, "/imm32 for its address\n"_a); break;
          default: say(m, "/disp32 for a call or a near jump, /disp8 for a short jump, /imm32 for its address\n"_a);
        }
        break;
      }
      [[fallthrough]];
    default:
      say(m, s.name);
      say(m, ": "_a);
      if (known != nullptr && known->before != nullptr) {
        say_known(m, *known);
        say(m, " ("_a);
        say_words(m, d, 0, first_line_end(d));
        say(m, ")\n"_a);
        break;
      }
      say_words(m, d, d.body_start, d.text->write);
      if (d.kind == problem::disp8_out_of_reach) say_longer_jump(m, b->road.packed, d.line, &b->packed_cursor);
      if (d.kind == problem::entry_not_in_code) say(m, ": code goes under '== code'"_a);
      if (d.kind == problem::label_too_short) say(m, "; give it a longer name"_a);
      if (d.kind == problem::segments_overlap) {
        say(m, " (headers at "_a);
        if (!say_file_and_line(m, b, source_line_of(b, s.depth, d.line))) say(m, "an unknown line"_a);
        say(m, " and "_a);
        if (!say_file_and_line(m, b, source_line_of(b, s.depth, d.other_line))) say(m, "an unknown line"_a);
        say(m, ")"_a);
      }
      say(m, Line_end);
  }
}

constexpr int32_t Reports_shown = 20;  // as many as a terminal shows at once

}  // namespace

int32_t report_place(build* b, const stage& s, const diagnostic& d) { return place_of(b, s, d); }

bool source_line_defines_p(build* b, int32_t n, const slice& name) {
  int32_t length = static_cast<int32_t>(name.end - name.start);
  source_words words = words_of_source_line(b, n);
  slice word;
  int32_t count = 0;
  bool alone = false;  // the line's one word is the name: a definition that lost its colon
  while (next_source_word(&words, &word)) {
    int32_t n_bytes = static_cast<int32_t>(word.end - word.start);
    bool same = n_bytes >= length && memcmp(word.start, name.start, static_cast<size_t>(length)) == 0;
    if (same && n_bytes == length + 1 && word.end[-1] == ':') return true;
    alone = ++count == 1 && same && n_bytes == length;
  }
  return alone && count == 1;
}

void write_report_message(build* b, const stage& s, const diagnostic& d, stream* out) {
  say_message(out, b, s, d, place_of(b, s, d));
}

namespace {

// The reports in FILE:LINE order (the joined sources' order), the first
// Reports_shown of them, then how many more of each severity. A stage
// takes its lines in its own order (assort's, by segment), so they are
// sorted here; the sort is stable, keeping a line's reports in the order
// they came, stage by stage.
void say_reports(stream* m, build* b, const build_reports& x, bool errors) {
  int32_t count = x.count;
  const build_report* reports = x.reports;
  int32_t* in_order = static_cast<int32_t*>(allocate_block(&Heap, static_cast<uint32_t>(count + 1) * sizeof(int32_t)));
  for (int32_t i = 0; i < count; i++) {
    int32_t j = i;
    for (; j > 0 && reports[in_order[j - 1]].order > reports[i].order; j--) in_order[j] = in_order[j - 1];
    in_order[j] = i;
  }
  // Where the build failed of its errors, its warnings wait until those are
  // mended: a program's many warnings never hide its one error.
  bool warnings = !errors || b->warnings.as_errors || x.errors == 0;
  int32_t shown = 0, shown_errors = 0, shown_warnings = 0;
  for (int32_t i = 0; i < count && shown < Reports_shown; i++) {
    const build_report& r = reports[in_order[i]];
    bool warning = r.d.severity == severity::warning;
    if (warning ? !warnings : !errors) continue;
    say_one_report(m, b, r);
    shown++;
    (warning ? shown_warnings : shown_errors)++;
  }
  int32_t more_errors = errors ? x.errors - shown_errors : 0;
  int32_t more_warnings = x.warnings - shown_warnings;
  if (b->warnings.as_errors) {
    more_errors += more_warnings;
    more_warnings = 0;
  }
  if (more_errors > 0) {
    say(m, "kova: "_a);
    say_decimal(m, more_errors);
    say(m, more_errors == 1 ? " more error not shown\n"_a : " more errors not shown\n"_a);
  }
  if (more_warnings > 0) {
    say(m, "kova: "_a);
    say_decimal(m, more_warnings);
    if (!warnings) {
      say(m, more_warnings == 1 ? " warning not shown until the errors are mended\n"_a
                             : " warnings not shown until the errors are mended\n"_a);
    } else {
      say(m, more_warnings == 1 ? " more warning not shown\n"_a : " more warnings not shown\n"_a);
    }
  }
}

// The kinds of warning by name, pack's and the driver's: the name is what
// the report says in its brackets and what --no-warn takes.
struct warning_kind {
  problem kind;
  const array* name;
};
constexpr warning_kind Warning_kinds[] = {
    {problem::sign_extended, "sign-extended"_a},
    {problem::register_name, "register-name"_a},
    {problem::byte_register, "byte-register"_a},
    {problem::segment_address, "segment-address"_a},
    {problem::call_to_data, "call-to-data"_a},
};

}  // namespace

void say_warning_names() {
  stream* m = report();
  for (const warning_kind& k : Warning_kinds) {
    if (&k != Warning_kinds) say(m, " "_a);
    say(m, k.name);
  }
}

const array* warning_name(problem kind) {
  for (const warning_kind& k : Warning_kinds) {
    if (k.kind == kind) return k.name;
  }
  return nullptr;
}

bool warning_named(const char* name, problem* kind) {
  for (const warning_kind& k : Warning_kinds) {
    if (kernel_string_matches_p(name, k.name) == 1) {
      *kind = k.kind;
      return true;
    }
  }
  return false;
}

void report_build_failure(build* b, const build_reports& x) {
  say_reports(report(), b, x, true);
  finish_report(1);
}

void report_build_warnings(build* b, const build_reports& x) {
  if (x.warnings == 0) return;
  stream* m = report();
  say_reports(m, b, x, false);
  // A build that succeeded stays so where its warnings cannot be written.
  const uint8_t* bytes = m->data();
  int32_t at = 0;
  while (at < m->write) {
    int32_t written = write_fd(2, bytes + at, m->write - at);
    if (written == Eintr) continue;
    if (written <= 0) break;
    at += written;
  }
  m->write = 0;
}

}  // namespace kova
