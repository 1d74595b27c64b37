// kova test FILE...: the sources built once with the runner's entry, and
// each test- routine run from that image in a process of its own, with a
// pipe on descriptor 99 for the checks' records. The runner reads the pipe
// as the test runs, so a dot shows as its check passes; the place of a
// failing check is the call that made it, found in the build's layout.
#include "driver/test_runner.h"

#include "core/allocation.h"
#include "core/number_text.h"
#include "driver/labels.h"
#include "driver/origins.h"
#include "driver/output_files.h"
#include "driver/pipeline.h"
#include "driver/reports.h"
#include "driver/system.h"

namespace kova {

namespace {

constexpr int32_t Sys_fork = 2;
constexpr int32_t Sys_kill = 37;
constexpr int32_t Sys_dup2 = 63;
constexpr int32_t Sys_wait4 = 114;
constexpr int32_t Sys_poll = 168;
constexpr int32_t Sys_prctl = 172;
constexpr int32_t Sys_clock_gettime = 265;
constexpr int32_t Sys_pipe2 = 331;
constexpr int32_t Sys_memfd_create = 356;
constexpr int32_t Sys_execveat = 358;
constexpr int32_t Open_close_on_exec = 02000000;
constexpr int32_t At_empty_path = 0x1000;
constexpr int32_t Pr_set_pdeathsig = 1;
constexpr int32_t Sigkill = 9;
constexpr int32_t Clock_monotonic = 1;
constexpr int32_t Poll_in = 1;
constexpr int32_t Eintr_value = -4;

// The report descriptor and its records (kova-std(7)): five words, kind,
// place (the return address of the check's call), a, b, c; a string
// record is followed by a bytes of the expected string and b of the one
// got.
constexpr int32_t Report_fd = 99;
constexpr int32_t Record_bytes = 20;
enum record_kind : uint32_t {
  Record_pass = 1,
  Record_equal = 2,    // a expected, b got
  Record_bytes_differ = 3,  // a offset, b expected byte, c got byte
  Record_string = 4,   // a, b lengths sent (65 for a string cut there), c offset of the first difference
  Record_signal = 5,   // a signal, b the faulting instruction's address
  Record_returned = 6,
};
constexpr int32_t Record_room = 0x10000;  // unread bytes of the pipe kept at most

// wait4(child, status, options, 0).
constexpr int32_t Wait_no_hang = 1;
constexpr int32_t Wait_poll_ms = 100;  // how often the runner asks whether the test has ended
int32_t wait_for(int32_t child, int32_t* status, int32_t options) {
  return syscall4(Sys_wait4, child, reinterpret_cast<int32_t>(status), options, 0);
}
int32_t as_word(const void* p) { return reinterpret_cast<int32_t>(p); }

constexpr const char* Signal_names[] = {
    "signal 0", "SIGHUP",  "SIGINT",    "SIGQUIT", "SIGILL",  "SIGTRAP", "SIGABRT", "SIGBUS",  "SIGFPE",
    "SIGKILL",  "SIGUSR1", "SIGSEGV",   "SIGUSR2", "SIGPIPE", "SIGALRM", "SIGTERM", "SIGSTKFLT", "SIGCHLD",
    "SIGCONT",  "SIGSTOP", "SIGTSTP",   "SIGTTIN", "SIGTTOU", "SIGURG",  "SIGXCPU", "SIGXFSZ", "SIGVTALRM",
    "SIGPROF",  "SIGWINCH", "SIGIO",    "SIGPWR",  "SIGSYS"};

// A run of the tests: the build they run from, what was asked, what the
// runner has said (on descriptor 2 as it goes) and how the tests went.
struct test_run {
  const build* built;
  const test_choices* choices;
  int32_t image_fd;  // the memory file the tests run from
  stream* out;       // what the runner says, buffered
  uint8_t* pending;  // a test's records not yet read whole (Record_room bytes)
  bool at_line_start;
  // --verbose: the name of the test under way is written, its first dot
  // goes after a space, and each failure on a line of its own; otherwise,
  // as in the self-checks, a failure follows the dots.
  bool name_pending;
  int32_t passed;
  int32_t failed;
};
constexpr int32_t Out_capacity = 0x4000;  // what the runner says between two writes

void flush_out(test_run* r) {
  write_all(2, r->out->data(), r->out->write, "standard error");
  r->out->write = 0;
}
void out_bytes(test_run* r, const uint8_t* p, int32_t n) {
  stream* o = r->out;
  for (int32_t i = 0; i < n; i++) {
    if (o->write == o->size) flush_out(r);
    o->data()[o->write++] = p[i];
  }
  if (n > 0) r->at_line_start = p[n - 1] == '\n';
}
void out(test_run* r, const array* a) { out_bytes(r, a->data(), static_cast<int32_t>(a->count)); }
void out_string(test_run* r, const char* s) { out_bytes(r, reinterpret_cast<const uint8_t*>(s), kernel_string_length(s)); }
void out_slice(test_run* r, const slice& s) { out_bytes(r, s.start, static_cast<int32_t>(s.end - s.start)); }
void out_decimal(test_run* r, int32_t n) {
  stream_of<16> d;
  write_int32_decimal(&d.s, n);
  out_bytes(r, d.s.data(), d.s.write);
}
void out_hex_word(test_run* r, uint32_t v) {
  stream_of<16> d;
  write(&d.s, "0x"_a);
  for (int32_t shift = 24; shift >= 0; shift -= 8) append_byte_hex(&d.s, static_cast<uint8_t>(v >> shift));
  out_bytes(r, d.s.data(), d.s.write);
}
void out_hex_byte(test_run* r, uint8_t b) {
  stream_of<4> d;
  append_byte_hex(&d.s, b);
  out_bytes(r, d.s.data(), d.s.write);
}
void out_signal(test_run* r, int32_t signal) {
  if (signal > 0 && signal < 32) {
    out_string(r, Signal_names[signal]);
  } else {
    out(r, "signal "_a);
    out_decimal(r, signal);
  }
}

// "FILE:LINE" of the instruction that holds address; false where no line
// of the image does.
bool out_place_of(test_run* r, uint32_t address) {
  const build* built = r->built;
  for (int32_t i = 0; i < built->layout.line_count; i++) {
    const layout_line& l = built->layout.lines[i];
    if (l.size <= 0 || address < l.address || address - l.address >= static_cast<uint32_t>(l.size)) continue;
    int32_t joined = source_line_of(built, 2, i + 1);
    int32_t n = 0;
    const source_file* f = joined > 0 ? locate(built->sources, built->source_count, joined, &n) : nullptr;
    if (f == nullptr) return false;
    out_string(r, f->path);
    out(r, ":"_a);
    out_decimal(r, n);
    return true;
  }
  return false;
}

// A string of a record, escaped; one of Shown_string_cut bytes was cut
// there, and its last byte stands for the rest.
constexpr uint32_t Shown_string_cut = 65;
void out_shown_string(test_run* r, const uint8_t* p, int32_t n) {
  bool cut = n == static_cast<int32_t>(Shown_string_cut);
  if (cut) n--;
  out(r, "\""_a);
  for (int32_t i = 0; i < n; i++) {
    uint8_t c = p[i];
    if (c == '\n') {
      out(r, "\\n"_a);
    } else if (c == '\t') {
      out(r, "\\t"_a);
    } else if (c == '"' || c == '\\') {
      uint8_t escaped[2] = {'\\', c};
      out_bytes(r, escaped, 2);
    } else if (c < 0x20 || c >= 0x7f) {
      out(r, "\\x"_a);
      out_hex_byte(r, c);
    } else {
      out_bytes(r, &c, 1);
    }
  }
  out(r, cut ? "\"..."_a : "\""_a);
}

void fail_line_start(test_run* r, const label_symbol& test) {
  r->failed++;
  if (r->name_pending || (r->choices->verbose && !r->at_line_start)) out(r, Line_end);
  r->name_pending = false;
  out(r, "F - "_a);
  out_slice(r, test.name);
  out(r, ": "_a);
}

uint32_t word_at(const uint8_t* p) { return load_word(p); }

// The records of one test, in what has come down the pipe so far: the
// bytes used (a record cut at the end waits for the rest).
int32_t take_records(test_run* r, const label_symbol& test, const uint8_t* p, int32_t n, bool* returned,
                     bool* signalled) {
  int32_t at = 0;
  while (n - at >= Record_bytes) {
    const uint8_t* record = p + at;
    uint32_t kind = word_at(record), place = word_at(record + 4), a = word_at(record + 8);
    uint32_t b = word_at(record + 12), c = word_at(record + 16);
    int32_t size = Record_bytes;
    if (kind == Record_string) {
      if (a > Shown_string_cut || b > Shown_string_cut) a = b = 0;  // no check's: said without its strings
      size += static_cast<int32_t>(a + b);
      if (n - at < size) break;
    }
    at += size;
    if (kind == Record_pass) {
      r->passed++;
      out(r, r->name_pending ? " ."_a : "."_a);
      r->name_pending = false;
      continue;
    }
    if (kind == Record_returned) {
      *returned = true;
      continue;
    }
    fail_line_start(r, test);
    if (kind == Record_signal) {
      *signalled = true;
      out(r, "killed by "_a);
      out_signal(r, static_cast<int32_t>(a));
      out(r, " at "_a);
      if (!out_place_of(r, b)) {
        out_hex_word(r, b);
        out(r, ", outside the program's lines"_a);
      } else {
        out(r, " ("_a);
        out_hex_word(r, b);
        out(r, ")"_a);
      }
      out(r, Line_end);
      continue;
    }
    if (!out_place_of(r, place - 1)) out_hex_word(r, place);
    out(r, ": "_a);
    if (kind == Record_equal) {
      out(r, "expected "_a);
      out_decimal(r, static_cast<int32_t>(a));
      out(r, " ("_a);
      out_hex_word(r, a);
      out(r, "), got "_a);
      out_decimal(r, static_cast<int32_t>(b));
      out(r, " ("_a);
      out_hex_word(r, b);
      out(r, ")"_a);
    } else if (kind == Record_bytes_differ) {
      out(r, "the bytes differ at offset "_a);
      out_decimal(r, static_cast<int32_t>(a));
      out(r, ": expected "_a);
      out_hex_byte(r, static_cast<uint8_t>(b));
      out(r, ", got "_a);
      out_hex_byte(r, static_cast<uint8_t>(c));
    } else if (kind == Record_string) {
      out(r, "the strings differ at offset "_a);
      out_decimal(r, static_cast<int32_t>(c));
      out(r, ": expected "_a);
      out_shown_string(r, record + Record_bytes, static_cast<int32_t>(a));
      out(r, ", got "_a);
      out_shown_string(r, record + Record_bytes + a, static_cast<int32_t>(b));
    } else {
      out(r, "a record of unknown kind "_a);
      out_decimal(r, static_cast<int32_t>(kind));
      out(r, " on descriptor 99"_a);
    }
    out(r, Line_end);
  }
  return at;
}

int64_t now_ms() {
  int32_t t[2] = {0, 0};
  syscall2(Sys_clock_gettime, Clock_monotonic, as_word(t));
  return static_cast<int64_t>(t[0]) * 1000 + t[1] / 1000000;
}

// Runs one test from the image: its records said as they come, then how
// it ended.
void run_one(test_run* r, const label_symbol& test, char** envp) {
  const test_choices& c = *r->choices;
  int32_t fds[2];
  int32_t made = syscall2(Sys_pipe2, as_word(fds), Open_close_on_exec);
  if (made < 0) fail_on_file("cannot make a pipe for"_a, "the test", made);
  char name[256];
  int32_t length = static_cast<int32_t>(test.name.end - test.name.start);
  if (length > 255) length = 255;
  for (int32_t i = 0; i < length; i++) name[i] = static_cast<char>(test.name.start[i]);
  name[length] = 0;
  char address[9];
  for (int32_t i = 0; i < 8; i++) address[i] = "0123456789abcdef"[(test.address >> (28 - 4 * i)) & 0xf];
  address[8] = 0;
  char* argv[] = {name, address, nullptr};
  flush_out(r);
  int32_t child = syscall1(Sys_fork, 0);
  if (child == 0) {
    syscall2(Sys_prctl, Pr_set_pdeathsig, Sigkill);
    syscall2(Sys_dup2, fds[1], Report_fd);
    syscall5(Sys_execveat, r->image_fd, as_word(""), as_word(argv), as_word(envp), At_empty_path);
    for (;;) syscall1(1, 127);
  }
  close_fd(fds[1]);
  if (child < 0) fail_on_file("cannot start"_a, name, child);
  uint8_t* pending = r->pending;
  int32_t held = 0;
  bool returned = false, signalled = false, timed_out = false, ended = false;
  int32_t status = 0;
  int64_t deadline = now_ms() + static_cast<int64_t>(c.timeout) * 1000;
  // The records are read until the pipe's end; a process the test started
  // may hold the pipe open after the test has ended, so the runner asks
  // now and then whether it has, and once it has, reads what is there.
  for (;;) {
    int64_t left = deadline - now_ms();
    if (left <= 0 && !ended) {
      timed_out = true;
      break;
    }
    int32_t wait_ms = ended ? 0 : static_cast<int32_t>(left < Wait_poll_ms ? left : Wait_poll_ms);
    int32_t poll_record[2] = {fds[0], Poll_in};
    int32_t ready = syscall3(Sys_poll, as_word(poll_record), 1, wait_ms);
    if (ready == Eintr_value) continue;
    if (ready == 0) {
      if (ended) break;
      if (wait_for(child, &status, Wait_no_hang) == child) ended = true;
      continue;
    }
    if (ready < 0) break;
    int32_t got = read_fd(fds[0], pending + held, Record_room - held);
    if (got == Eintr_value) continue;
    if (got <= 0) break;
    held += got;
    int32_t used = take_records(r, test, pending, held, &returned, &signalled);
    for (int32_t i = used; i < held; i++) pending[i - used] = pending[i];
    held -= used;
    // A string record longer than the room is no check's: its bytes are dropped.
    if (held == Record_room) held = 0;
    flush_out(r);
  }
  close_fd(fds[0]);
  if (timed_out) syscall2(Sys_kill, child, Sigkill);
  while (!ended && wait_for(child, &status, 0) == Eintr_value) {
  }
  int32_t signal = status & 0x7f;
  if (timed_out) {
    fail_line_start(r, test);
    out(r, "did not return within "_a);
    out_decimal(r, c.timeout);
    out(r, " s, and was stopped\n"_a);
  } else if (signal != 0 && !signalled) {
    fail_line_start(r, test);
    out(r, "killed by "_a);
    out_signal(r, signal);
    out(r, Line_end);
  } else if (signal == 0 && !returned) {
    fail_line_start(r, test);
    out(r, "exited with status "_a);
    out_decimal(r, (status >> 8) & 0xff);
    out(r, " before it returned\n"_a);
  } else if (signal == 0 && ((status >> 8) & 0xff) != 0) {
    fail_line_start(r, test);
    out(r, "exited with status "_a);
    out_decimal(r, (status >> 8) & 0xff);
    out(r, Line_end);
  }
  if (c.verbose && !r->at_line_start) out(r, Line_end);
  r->name_pending = false;
}

bool begins_test_p(const slice& s) {
  const char* prefix = "test-";
  for (int32_t i = 0; i < 5; i++)
    if (s.start + i >= s.end || s.start[i] != prefix[i]) return false;
  return true;
}

bool holds_p(const slice& s, const char* pattern) {
  int32_t n = kernel_string_length(pattern);
  for (const uint8_t* p = s.start; p + n <= s.end; p++) {
    int32_t i = 0;
    while (i < n && p[i] == static_cast<uint8_t>(pattern[i])) i++;
    if (i == n) return true;
  }
  return false;
}

}  // namespace

void run_tests(char** sources, int32_t source_count, const library_choices& libraries, const test_choices& c,
               const warning_choices& warnings) {
  char entry[4096 + 32];
  if (!installed_folder(entry, 4096)) fail("cannot find kova's own folder, which holds the tests' entry"_a);
  int32_t n = kernel_string_length(entry);
  const char* tail = "/test-entry.kova";
  for (int32_t i = 0; tail[i] != 0; i++) entry[n++] = tail[i];
  entry[n] = 0;
  char** paths = static_cast<char**>(allocate_block(&Heap, static_cast<uint32_t>(source_count + 1) * sizeof(char*)));
  for (int32_t i = 0; i < source_count; i++) paths[i] = sources[i];
  paths[source_count] = entry;
  build b = new_build(warnings);
  read_sources_and_members(&b, paths, source_count + 1, libraries);
  // The entry is the runner's: a source's own is said where it stands.
  int32_t entry_line = line_defining(b.road.sources, "Entry"_a);
  if (entry_line > 0 && entry_line < b.sources[source_count].first_line) {
    say_place(&b, entry_line);
    say("error: kova test gives the program an Entry of its own: test routines from a source "
        "without one (a program's routines in a file apart from its Entry)\n"_a);
    say_source_line(&b, entry_line);
    finish_report(1);
  }
  build_choices choices{false, false, true, true, {nullptr, 0}};
  const road& made = build_image(&b, choices);
  if (!b.layout_read) fail("the image's layout could not be read back, so its tests cannot be found"_a);
  label_set labels;
  gather_labels(&b.layout, &labels);
  int32_t chosen = 0;
  for (int32_t i = 0; i < labels.count; i++) {
    const label_symbol& l = labels.labels[i];
    if (l.segment < 0 || !b.layout.segments[l.segment].code || !begins_test_p(l.name)) continue;
    if (c.filter != nullptr && !holds_p(l.name, c.filter)) continue;
    labels.labels[chosen++] = l;
  }
  if (chosen == 0) {
    say("kova: no test routine (a label in code that begins with test-)"_a);
    if (c.filter != nullptr) {
      say(" holds '"_a);
      say_string(c.filter);
      say("'"_a);
    }
    say(Line_end);
    finish_report(1);
  }
  handle said;
  new_stream(&Heap, Out_capacity, 1, &said);
  uint8_t* pending = static_cast<uint8_t*>(allocate_block(&Heap, Record_room));
  test_run run{&b, &c, -1, reinterpret_cast<stream*>(lookup(said)), pending, true, false, 0, 0};
  test_run* r = &run;
  r->image_fd = syscall2(Sys_memfd_create, as_word("kova-test"), 1);
  if (r->image_fd < 0) fail_on_file("cannot make a memory file for"_a, "the tests", r->image_fd);
  write_all(r->image_fd, made.image->data(), made.image->write, "the tests' memory file");
  char** envp = Argv + Argc + 1;
  for (int32_t i = 0; i < chosen; i++) {
    if (c.verbose) {
      if (!r->at_line_start) out(r, Line_end);
      out_slice(r, labels.labels[i].name);
      r->name_pending = true;
    }
    run_one(r, labels.labels[i], envp);
  }
  if (!r->at_line_start) out(r, Line_end);
  out_decimal(r, r->passed);
  out(r, " passed, "_a);
  out_decimal(r, r->failed);
  out(r, " failed\n"_a);
  flush_out(r);
  exit(r->failed == 0 ? 0 : 1);
}

}  // namespace kova
