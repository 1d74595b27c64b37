// The pipeline: the sources joined, every stage run in turn over the text of
// the one before it, in memory, and the place in the sources of any line a
// stage stopped on.
#pragma once
#include "core/diagnostics.h"
#include "driver/debug_info.h"
#include "driver/layout.h"
#include "driver/origins.h"

namespace kova {

// A stage of the road: its name in reports, its function, how far its
// input is from the sources (0 for sigils and assort, whose input lines are
// the source lines; 1 for pack, past assort; 2 for the surveys), and how
// large its text can come to: growth times its input's size, and per_sigil
// bytes more for each '%' or '*' in it (and 1 MiB more).
struct stage {
  const array* name;
  stage_function run;
  int32_t depth;
  int32_t growth;
  int32_t per_sigil;
};

extern const stage Sigils;
extern const stage Assort;
extern const stage Pack;
extern const stage Survey;
extern const stage Flat_survey;

// The stage a command line names (sigils, assort, pack, survey, flat-survey;
// survey is flat-survey with flat), or null.
const stage* stage_named(const char* name, bool flat);

// The text after each stage, kept for the reports, the listing and the
// symbols; null until the stage has run. A build has no survey text: survey
// puts the image's bytes straight into image.
struct road {
  stream* sources;  // joined
  stream* sigils;
  stream* assorted;
  stream* packed;
  stream* surveyed;  // kova text's, of survey or flat-survey
  stream* image;
};
extern road Road;
extern source_file* Sources;
extern int32_t Source_count;
extern int32_t Source_lines;  // of all the sources together

// The layout of the last build_image, where it was asked for and could be read.
extern layout Layout;
extern bool Layout_read;

// A new empty stream of capacity bytes on the Heap.
stream* new_text_stream(int32_t capacity);

// Why a source that was read is no program's text.
enum class source_fault { none, empty, nul, control };
struct source_problem {
  source_fault fault;
  int32_t file;    // its number among the sources
  int32_t offset;  // in it, of the NUL byte; -1 for the others
};
// Joins the count files at paths into Road.sources and notes where each
// begins. A source that is not text ends kova with the reason, or, with a
// problem to fill (kova index, which describes such a source), is read all
// the same and the first of them said there.
void read_sources(char* const* paths, int32_t count, source_problem* problem = nullptr);
// What kova build says of p after "FILE: error: ", without the newline.
void write_source_problem(const source_problem& p, stream* out);
// Runs one stage over all of input and returns its output text (in output,
// or a new stream when null); a failure is reported where the user wrote it.
stream* run_stage(const stage& s, stream* input, stream* output = nullptr);
// What a build is asked for beyond its sources.
struct build_choices {
  bool flat;             // flat-survey's image, from 0x9000, no headers
  bool sections;         // section headers, debugging sections and symbols after the image
  bool layout;           // the Layout kept (for the listing, the index); without it the
                         // sources' text is given back once every stage has run
  bool stack_header;     // the PT_GNU_STACK header (not with flat)
  prefix_map_list maps;  // --debug-prefix-map, for the debugging sections
};
// Every stage in turn over the sources (read_sources first): the image, and
// with sections its section headers and symbols after it; with sections or
// layout the Layout is made from survey's record of each line too. A line
// that sigils or pack refuses drops out and the next stages run on the
// rest; every error of every stage is then said together, in line order,
// and the build ends with status 1.
const road& build_image(const build_choices& c);
// A report of a build: the stage that made it (Checks for the driver's own
// warnings), the joined sources' line it is said at (0: the whole program),
// the joined line it is sorted by, and the record itself.
struct build_report {
  const stage* from;
  int32_t place;
  int32_t order;
  diagnostic d;
};
// The reports a build made: count of them kept, of the errors and warnings
// made (the kept ones in the order they came; the rest only counted).
struct build_reports {
  build_report* reports;
  int32_t count;
  int32_t errors;
  int32_t warnings;
};
// The driver's own checks of a built image (a segment's address, a call to
// data), which report in the lines of pack's text.
extern const stage Checks;
// What is done with warnings: as_errors makes a build with any fail as with
// an error; a kind whose bit (1 << its problem number) is in silenced is not
// reported.
struct warning_choices {
  bool as_errors;
  uint64_t silenced;
};
extern warning_choices Warning_choices;
// The reports of the last build_image that succeeded: its warnings.
build_reports build_warnings();
// build_image with the layout, for tools that show the reports themselves:
// false where the build failed (instead of the reports said and the end);
// reports gets every report made either way.
bool try_build_image(const build_choices& c, build_reports* reports);

// The text of every stage up to and including last, run over the sources.
stream* text_after(const stage& last);

// The joined sources' line that line n of text became, text being the
// input of the stage after sigils (assort's output counts 1, pack's 2); 0
// when it is not known.
int32_t source_line_of(int32_t depth, int32_t n);
// After a build: the joined sources' line of each line of pack's text ([i]
// for line i + 1, 0 where not known), or null where it is not kept so.
const int32_t* joined_lines_of_pack();

}  // namespace kova
