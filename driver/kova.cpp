// kova: the driver. It reads the command line, runs the pipeline of stages
// over the sources in this one process, and writes what the command asks
// for: the executable and its listing, a run of the program, or one stage's
// text. Nothing is written to an output file until every stage has succeeded.
#include "core/allocation.h"
#include "core/limits.h"
#include "core/tables.h"
#include "core/trace.h"
#include "driver/command_line.h"
#include "driver/debug_info.h"
#include "driver/disasm.h"
#include "driver/index.h"
#include "driver/listing.h"
#include "driver/output_files.h"
#include "driver/pipeline.h"
#include "driver/reports.h"
#include "driver/system.h"
#include "driver/test_runner.h"

namespace kova {

constinit const bool Program_maps_trace = true;
constinit const bool Program_prints_check_summary = true;
constinit const bool Program_tests_files = true;
// The tables of a build (the stages' texts are mapped apart): 1.5 GiB, the
// pages touched only as tables fill them, or down to 64 MiB where the
// address space is limited.
constinit const int32_t Program_heap_capacity = 0x60000000;
constinit const int32_t Program_heap_least = 0x4000000;
constinit const bool Program_wipes_buffers = false;

// Where the address space is limited, the stages' texts, mapped apart,
// need the most of it: the Heap takes a quarter.
int32_t program_heap_wanted() {
  uint64_t limit;
  if (!address_space_limit(&limit) || limit / 4 >= static_cast<uint64_t>(Program_heap_capacity)) return Program_heap_capacity;
  return limit / 4 > static_cast<uint64_t>(Program_heap_least) ? static_cast<int32_t>(limit / 4) & ~0xfff : Program_heap_least;
}

// The Heap full, outside a stage (a stage's report says the same).
void program_heap_exhausted() {
  report_frame own;  // where the Heap fills before program_main has made the report
  if (process_way_out() == nullptr) take_report(&own);
  say("kova: the build needs more than the "_a);
  say_decimal(Heap_size >> 20);
  say(" MiB of memory that kova works in"_a);
  say_address_space_limit();
  say(Line_end);
  finish_report(1);
}

// A Heap refused (by ulimit -v, most likely) is said with what kova needs.
void program_heap_refused(int32_t size, int32_t negative_errno) {
  report_frame own;  // before program_main: the report is made here
  take_report(&own);
  fail_on_memory(static_cast<uint32_t>(size), "of memory that kova works in"_a, nullptr, negative_errno);
}

namespace {

constexpr int32_t Listing_fixed_bytes = 0x2000;     // the headings and the segments

// Room for the listing of the build just made: its rows and their
// instructions, the source and pack's text themselves, and the file names.
int32_t listing_capacity(const build* b) {
  const road& r = b->road;
  int64_t bytes = listing_room(&b->layout, line_count(r.sources)) + r.sources->write + r.packed->write +
                  Listing_fixed_bytes;
  for (int32_t i = 0; i < b->source_count; i++) bytes += kernel_string_length(b->sources[i].path) + 8;
  if (bytes > 0x7fff0000) fail("the listing would come to 2 GiB or more; that is more than kova holds"_a);
  return static_cast<int32_t>(bytes);
}

// The listing of the build just made.
stream* make_listing(const build* b) {
  if (!b->layout_read) fail("no listing: the image's layout could not be read back"_a);
  int32_t lines = line_count(b->road.sources) + 2;
  handle h;
  allocate_record(&Heap, static_cast<uint32_t>(lines) * 2 * sizeof(int32_t), &h);
  int32_t* packed_line = reinterpret_cast<int32_t*>(lookup(h));
  int32_t* packed_count = packed_line + lines;
  for (int32_t j = 1; j <= b->layout.line_count; j++) {
    int32_t n = source_line_of(b, 2, j);
    if (n <= 0 || n >= lines) continue;
    if (packed_line[n] == 0) {
      packed_line[n] = j;
      packed_count[n] = 1;
    } else if (packed_line[n] + packed_count[n] == j) {
      packed_count[n]++;
    }
  }
  stream* listing = new_text_stream(listing_capacity(b));
  write_listing(listing, &b->layout, b->road.sources, b->sources, b->source_count, packed_line, packed_count);
  return listing;
}

[[noreturn]] void build_command(const options& o) {
  const char* first = o.sources[0];
  path output;
  if (o.output == nullptr && !default_output(first, &output)) {
    say("kova: cannot name the output after '"_a);
    say_string(first);
    say("', which has no extension; give one with -o\n"_a);
    finish_report(1);
  }
  output_file outputs[2] = {
      {o.output != nullptr ? o.output : output.bytes, "output"_a, "-o"_a, nullptr, 0755},
      {o.listing, "listing"_a, "--listing"_a, nullptr, 0644},
  };
  int32_t count = o.listing != nullptr ? 2 : 1;
  check_outputs_apart(outputs, count, o.sources, o.source_count);
  build b = new_build(o.warnings);
  read_sources_and_members(&b, o.sources, o.source_count, o.libraries);
  build_choices c{o.flat, !o.strip, o.listing != nullptr, !o.exec_stack, {o.prefix_maps, o.prefix_map_count}};
  outputs[0].bytes = build_image(&b, c).image;
  if (o.listing != nullptr) outputs[1].bytes = make_listing(&b);
  write_outputs(outputs, count);
  report_build_warnings(&b, reports_of(&b));
  exit(0);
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
  build b = new_build(o.warnings);
  read_sources_and_members(&b, o.sources, o.source_count, o.libraries);
  build_choices c{false, false, false, !o.exec_stack, {nullptr, 0}};
  stream* image = build_image(&b, c).image;
  report_build_warnings(&b, reports_of(&b));
  // The program sees itself named as kova build would name it.
  path name;
  if (!default_output(o.sources[0], &name)) {
    name.length = 0;
    for (const char* s = o.sources[0]; *s != 0 && name.length < Path_capacity - 1; s++) name.bytes[name.length++] = *s;
    name.bytes[name.length] = 0;
  }
  handle h;
  allocate_record(&Heap, static_cast<uint32_t>(o.argument_count + 2) * sizeof(char*), &h);
  char** argv = reinterpret_cast<char**>(lookup(h));
  argv[0] = name.bytes;
  for (int32_t i = 0; i < o.argument_count; i++) argv[i + 1] = o.arguments[i];
  const char* directory = environment_value("TMPDIR=");
  if (directory == nullptr || directory[0] == 0) directory = "/tmp";
  int32_t status = run_image(image, directory, argv, environment());
  if (status < 0) fail_on_file("cannot run"_a, name.bytes, status);
  exit(status);
}

[[noreturn]] void text(const options& o) {
  build b = new_build(o.warnings);
  read_sources_and_members(&b, o.sources, o.source_count, o.libraries);
  stream* text = text_after(&b, *o.last_stage);
  write_all(1, text->data(), text->write, Standard_output);
  exit(0);
}

// The program as one JSON document on standard output, status 0 however
// broken the program is.
[[noreturn]] void index(const options& o) {
  stream* document;
  if (o.groups) {
    document = groups_document();
  } else {
    source_problem problem;
    build b = new_build(o.warnings);
    read_sources_and_members(&b, o.sources, o.source_count, o.libraries, &problem);
    document = index_document(&b, o.flat, problem, 1);
  }
  write_all(1, document->data(), document->write, Standard_output);
  exit(0);
}

}  // namespace

void program_main() {
  // What kova says as it ends, and the temporaries it removes first: in this
  // frame, which every command ends the process from.
  report_frame report;
  take_report(&report);
  // The surveys log to the Trace for their self-checks; a build reads none
  // of it, so every line is dropped at once (and no page of it touched).
  Trace->size = 0;
  options o = parse_options();
  index_tables(&Heap, Driver_index_capacity);
  switch (o.what) {
    case command::build:
      build_command(o);
    case command::run:
      run(o);
    case command::text:
      text(o);
    case command::index:
      index(o);
    case command::test:
      run_tests(o.sources, o.source_count, o.libraries, o.tests, o.warnings);
    case command::disasm:
      disassemble(o.sources[0], o.flat, o.origin);
  }
}

}  // namespace kova
