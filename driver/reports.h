// The driver's report: everything it says on descriptor 2 is gathered in one
// message and written at its end, after any unfinished output is removed, so
// that a failed build leaves a report and nothing half-written.
#pragma once
#include "core/diagnostics.h"
#include "driver/build.h"
#include "driver/temporaries.h"

namespace kova {

constexpr int32_t Report_capacity = 0x6000;  // the driver's report, a stage's included

// The report's storage and the process's way out, in the frame of the
// function that makes them: the report is said from there on. The bytes
// are not zeroed (as a stream_of's are): no byte is read before it is said.
struct report_frame {
  stream message;  // its bytes follow it
  uint8_t bytes[Report_capacity];
  way_out exit;
};
void take_report(report_frame* f);

// Appends to the report, as much as it holds.
void say(const array* a);
void say_bytes(const uint8_t* bytes, int32_t n);
// A NUL-terminated string of the user's (a path, a word), control bytes
// escaped as say_shown escapes them.
void say_string(const char* s);
void say_decimal(int32_t n);

// The length of a NUL-terminated string from the kernel or the command line.
int32_t kernel_string_length(const char* s);

// Writes the report to descriptor 2 and ends the process with status, any
// output not yet in place removed first.
[[noreturn]] void finish_report(int32_t status);
// "kova: " + message + "\n", then the end with status 1.
[[noreturn]] void fail(const array* message);
// "kova: " + what + " 'path': " + the system's reason, then status 1.
[[noreturn]] void fail_on_file(const array* what, const char* path, int32_t negative_errno);
// "kova: cannot map the N MiB " + what + whose + ": " + the system's reason
// and the limit on the address space where there is one, then status 1.
[[noreturn]] void fail_on_memory(uint64_t bytes, const array* what, const array* whose, int32_t negative_errno);
// " (the limit on its address space, ulimit -v, is N MiB)" where one is set.
void say_address_space_limit();

// "FILE:LINE" for line n of b's joined sources; false, saying nothing, when
// it is not known.
bool say_file_and_line(build* b, int32_t n);
// "FILE:LINE: " for joined line n, or nothing when it is not known.
void say_place(build* b, int32_t n);
// Joined line n itself, indented, as compilers show it (shown safely, cut
// at 160 bytes).
void say_source_line(build* b, int32_t n);
// n bytes of a user's text, control bytes escaped, cut with "..." past
// limit bytes (0: not cut).
void say_shown(const uint8_t* text, int32_t n, int32_t limit);

// A build's reports in FILE:LINE order, each as "[FILE:LINE: ]error: MESSAGE"
// (or "warning[KIND]: MESSAGE") with the source line under it, said by its
// kind in the program's terms; the first 20, then how many more, then the
// end with status 1 (warnings are said as errors where they are asked to be).
[[noreturn]] void report_build_failure(build* b, const build_reports& reports);
// The warnings of a build that succeeded, said the same way; the run goes on.
void report_build_warnings(build* b, const build_reports& reports);
// The joined source line a report of s is said at (0: the whole program),
// and what it says there, as kova build says it after "FILE:LINE: error: "
// or "warning[KIND]: " (its newline included), appended to out: for tools
// that show the reports their own way.
int32_t report_place(build* b, const stage& s, const diagnostic& d);
// Whether joined source line n holds the word name followed by ':', the
// word that defines that label, or holds the name alone (a definition
// without its colon, which a dropped line says it is).
bool source_line_defines_p(build* b, int32_t n, const slice& name);
void write_report_message(build* b, const stage& s, const diagnostic& d, stream* out);

// The short name of a warning's kind ("segment-address"), or null; the kind
// a name gives (false where none does); the names, one space apart, said.
const array* warning_name(problem kind);
bool warning_named(const char* name, problem* kind);
void say_warning_names();

}  // namespace kova
