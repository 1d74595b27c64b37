// The pipeline: the sources joined, every stage run in turn over the text of
// the one before it, in memory, and the place in the sources of any line a
// stage stopped on.
#pragma once
#include "driver/build.h"
#include "driver/debug_info.h"

namespace kova {

extern const stage Sigils;
extern const stage Assort;
extern const stage Pack;
extern const stage Survey;
extern const stage Flat_survey;

// The stage a command line names (sigils, assort, pack, survey, flat-survey;
// survey is flat-survey with flat), or null.
const stage* stage_named(const char* name, bool flat);

// A build of nothing yet, with the warnings as chosen: the stages' reports
// go into it.
build new_build(const warning_choices& warnings);

// A new empty stream of capacity bytes on the Heap.
stream* new_text_stream(int32_t capacity);

// Why a source that was read is no program's text.
enum class source_fault { none, empty, nul, control };
struct source_problem {
  source_fault fault;
  int32_t file;    // its number among the sources
  int32_t offset;  // in it, of the NUL byte; -1 for the others
};
// Joins the count files at paths into b->road.sources and notes where each
// begins. A source that is not text ends kova with the reason, or, with a
// problem to fill (kova index, which describes such a source), is read all
// the same and the first of them said there.
void read_sources(build* b, char* const* paths, int32_t count, source_problem* problem = nullptr);
// What kova build says of p after "FILE: error: ", without the newline.
void write_source_problem(const source_problem& p, stream* out);
// Runs one stage over all of input and returns its output text (in output,
// or a new stream when null); a failure is reported where the user wrote it.
// The stage's settings are made for this call: asked, what the pipeline
// sets for every stage, and the stage's own.
stream* run_stage(build* b, const stage& s, stream* input, stream* output = nullptr,
                  const stage_settings& asked = stage_settings{});
// What a build is asked for beyond its sources.
struct build_choices {
  bool flat;             // flat-survey's image, from 0x9000, no headers
  bool sections;         // section headers, debugging sections and symbols after the image
  bool layout;           // the layout kept (for the listing, the index); without it the
                         // sources' text is given back once every stage has run
  bool stack_header;     // the PT_GNU_STACK header (not with flat)
  prefix_map_list maps;  // --debug-prefix-map, for the debugging sections
};
// Every stage in turn over the sources (read_sources first): the image, and
// with sections its section headers and symbols after it; with sections or
// layout the build's layout is made from survey's record of each line too. A line
// that sigils or pack refuses drops out and the next stages run on the
// rest; every error of every stage is then said together, in line order,
// and the build ends with status 1.
const road& build_image(build* b, const build_choices& c);
// The driver's own checks of a built image (a segment's address, a call to
// data), which report in the lines of pack's text.
extern const stage Checks;
// build_image with the layout, for tools that show the reports themselves:
// false where the build failed (instead of the reports said and the end);
// reports gets every report made either way.
bool try_build_image(build* b, const build_choices& c, build_reports* reports);

// The text of every stage up to and including last, run over the sources.
stream* text_after(build* b, const stage& last);

}  // namespace kova
