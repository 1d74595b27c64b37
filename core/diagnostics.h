// Diagnostics: how a stage says that its input is wrong, and the one
// signature every stage has. A stage never writes to descriptor 2 or ends
// the process: it reports a record (what is wrong, by name; the line; the
// word; a value; and its own words for it, as its filter prints them) to the
// sink of its run, and unwinds to whoever ran it. The filter's entry prints
// the words and ends with status 1; the driver says it in its own form, with
// hints, by the record's kind, and never reads the words to decide anything.
#pragma once
#include "core/buffered.h"
#include "core/exit_trap.h"
#include "core/slices.h"

namespace kova {

struct image_sink;

// What went wrong, by name: one kind for each error a stage reports.
enum class problem : int32_t {
  other,  // a fault of the program itself (a check's aid, a stream misused)
  // Limits, met in any stage.
  line_too_long,       // a line past the stage's line capacity
  segment_overflow,    // more lines in one segment than its stream holds
  too_many_segments,
  too_many_labels,
  input_too_large,     // more input than the stage holds at once
  out_of_memory,       // the Heap cannot give a block
  output_overflow,     // more output than the stage holds before writing
  // sigils
  unknown_register,
  unterminated_string,
  space_after_star,
  expression_not_on_one_line,
  sigil_outside_expression,  // '+' or '<' outside *(...)
  unexpected_in_expression,
  displacement_too_wide,
  // assort
  content_before_header,
  // pack
  pack_error,          // an error of pack's line rules (its words say which)
  no_operand_name,     // a word after the opcode with no /name: a label reference without its width;
                       // value: the width its place takes, where pack knows it (Width_target8 ..)
  arithmetic_outside_expression,  // a word like esp+4: a sum that only *(...) makes
  mnemonic,            // an assembler's instruction name (mov, call) where opcode bytes go
  lone_name,           // a name alone on its line: a label definition without its colon, unless some
                       // line defines it (the driver, which has every line, decides which it says)
  // pack's warnings: code that builds but is likely not what its words say
  sign_extended,       // an imm8 of 80 to ff that the opcode (83, 6a, 6b) sign-extends
  register_name,       // a register named in a word's metadata that is not the one its number gives
  byte_register,       // an 8-bit register's name where the operand is 32 bits
  // survey and flat-survey
  unknown_label,
  no_entry,
  disp8_out_of_reach,
  conflicting_width,
  missing_metadata,
  not_a_hex_byte,
  bad_header,
  no_segment_header,
  words_after_label,
  label_after_words,
  header_after_words,
  label_defined_twice,
  label_too_short,     // a label of two characters, which every reference would take for a byte
  entry_not_in_code,
  segments_overlap,
  segment_past_top,
  // hex
  hex_error,
  // the driver's warnings
  segment_address,     // a segment header whose address's place in its page is not where the segment loads
  call_to_data,        // a call or jump to a label of a segment that is not code
  // the driver's errors
  tls_line,            // a '#tls' line that does not say a PT_TLS header kova build can write
};

// The width a label reference without one takes at its place, as pack
// says it in a no_operand_name record's value (0: not known).
constexpr int32_t Width_target8 = 1;    // a short jump's target: /disp8
constexpr int32_t Width_target32 = 2;   // a call's or near jump's target: /disp32
constexpr int32_t Width_address32 = 3;  // an address after a ModR/M byte or as moffs: /disp32
constexpr int32_t Width_imm32 = 4;      // an address as an immediate: /imm32

// An error ends the stage's output for its line (and the filter's run); a
// warning is code that builds but is likely not what its words say: the
// line's output stands, and the filters print none.
enum class severity : int32_t { error, warning };

// One report. The words are the stage's, exactly as its filter prints them;
// [body_start, body_end) is the part after the lead ("Error: ") that says
// what is wrong. A warning's words are its message alone, no lead: the
// driver says "warning[KIND]: " before them.
struct diagnostic {
  problem kind;
  kova::severity severity = kova::severity::error;
  int32_t line;        // 1-based line of the stage's input; 0: no one line
  slice word;          // the word or name it is about; the null slice when none
  int32_t value;       // a number it needs (a distance); 0 when none
  int32_t other_line;  // a second line it names (a first definition); 0 when none
  const stream* text;
  int32_t body_start;
  int32_t body_end;
};

// Where a stage's reports go.
struct diagnostic_sink {
  void (*take)(diagnostic_sink* sink, const diagnostic& d);
};

// A PT_TLS header that survey writes after the segments' where the driver
// asks (the filter never does): its template is file_size bytes at the
// label's address (address where label is empty), the rest of its
// memory_size bytes zeros, aligned to align.
struct tls_header {
  slice label;
  uint32_t address;
  uint32_t file_size;
  uint32_t memory_size;
  uint32_t align;
};

// What whoever runs a stage may set beyond its input and output. Zero (the
// filter's) means the stage's own capacities and rules.
struct stage_settings {
  int32_t segment_count;      // assort, survey: segments a program may have, when more than the filter's (at most
                              // Driver_segment_count)
  stream* origins;            // assort, pack: gets, for each output line, the 4-byte number of its input line
  bool strict_labels;   // the surveys: a label defined twice, or of two characters, or Entry outside
                              // code, is an error (the later definition does not hold)
  bool stack_header;          // survey: one program header more, PT_GNU_STACK, so that stack and data are not executable
  int32_t label_table_bytes;  // the surveys: bytes of label rows, when more than the filter's table
  stream** label_table;       // the surveys: where to leave the label table they made, for the driver's symbols
  bool in_place;              // assort, pack, the surveys: an input or output that is a stream is read or written
                              // where it lies, however large, not through a copy
  bool give_back_input;       // assort, pack: the pages of an input read in place are given back once read (no
                              // one reads that input again)
  bool every_error;           // sigils, pack, the surveys: after an error in a line, go on with the next
  image_sink* image;          // the surveys: where the image goes, when not as text to the output
  bool* over_input;           // assort, reading and writing in place: may write its text over its input's own
                              // stream where no line moves up, and says so here (the output is then untouched)
  bool (*source_line)(int32_t line, slice* text);  // pack: the source line that input line came from, where
                              // the driver knows it (a %name that sigils wrote as a number is read there)
  const tls_header* tls;      // survey: one program header more, PT_TLS, after the segments' (null: none)
};

// One run of a stage: its input and output, where its reports go, its
// settings, and the input line it is on (the stage keeps it current).
struct stage_io {
  buffered_fd* in;
  buffered_fd* out;
  diagnostic_sink* sink;
  const stage_settings* settings;
  int32_t line;
  exit_trap trap;
  exit_trap line_trap;  // armed while a line is taken under within_line
  int32_t reported;     // reports taken so far, the run going on
  int32_t labels;       // the label definitions the run wrote (pack counts them, for survey's table)
};

using stage_function = void (*)(stage_io* io);

// The run in progress: the stage's reports, and the limits the core meets
// on its behalf, go to its sink. Null outside a run.
extern stage_io* Running_stage;

// Runs stage over io; true when it finished, false when it stopped after a
// report to io->sink.
bool run_stage_function(stage_function stage, stage_io* io);

// Whether a report of kind leaves nothing sound to check after it (a limit,
// a fault of the whole input), so that the run ends even where every error
// is asked for.
bool ends_run_p(problem kind);

// Takes one line of a run's input through f. Where the run's settings ask
// for every error, a report of a line's error made in f is taken, and the
// run goes on after f: false then. Otherwise f's report ends the run.
template <class F> bool within_line(F f) {
  stage_io* io = Running_stage;
  if (io == nullptr || !io->settings->every_error) {
    f();
    return true;
  }
  return call_trapped(io->line_trap, f) == 0;
}
// Ends the run (as a report would) when any line's error was taken.
void stop_if_reported();

// A filter's run of stage from in to out with the filter's settings: a
// report is printed on descriptor 2 and ends the process with status 1.
void run_filter_stage(stage_function stage, buffered_fd* in, buffered_fd* out);

// --- making a report ---

// Starts a report of kind, its words beginning with lead (none: null); the
// words go through the buffered file returned, and the line is the run's.
buffered_fd* begin_report(problem kind, const array* lead = nullptr);
// The parts of the record beyond its words.
void report_word(const slice* word);
void report_value(int32_t value);
void report_line(int32_t line);
void report_other_line(int32_t line);
// Marks the end of what is wrong: what the words add after it (a quoted
// line, the newline) is left out where the driver shows the source itself.
void end_report_body();
// Hands the report to the run's sink and unwinds to whoever ran the stage;
// outside a run, prints the words on descriptor 2 and ends with status 1.
[[noreturn]] void end_report();
// A whole report whose words are message alone (a limit met in the core).
[[noreturn]] void report(problem kind, const array* message);

// Starts a warning of kind on the run's line; its words, the message alone,
// go through the buffered file returned (report_word and the others apply).
buffered_fd* begin_warning(problem kind);
// Hands the warning to the run's sink and returns: the stage goes on.
// Outside a run, nothing is said.
void end_warning();

}  // namespace kova
