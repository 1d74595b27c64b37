// One build: everything kova knows of the program it builds (the sources,
// what was asked for, each stage's text while it is needed, where every line
// came from, the layout, the reports) in one record that the command makes
// and hands down, so that no global holds a build and every room says, by
// its parameters, what of a build it reads.
#pragma once
#include "core/diagnostics.h"
#include "driver/layout.h"
#include "driver/origins.h"

namespace kova {

// A stage of the road: its name in reports, its function, how far its
// input is from the sources (0 for sigils and assort, whose input lines are
// the source lines; 1 for pack, past assort; 2 for the surveys), and how
// large its text can come to: growth times its input's size, and per_sigil
// bytes more for each '%' or '*' in it (and 1 MiB more).
struct build;
struct stage {
  const array* name;
  stage_function run;
  int32_t depth;
  int32_t growth;
  int32_t per_sigil;
  // The stage's own settings in build b over input, beside what the
  // pipeline sets for every stage (null: none).
  void (*settle)(const build* b, const stream* input, stage_settings* settings);
};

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

// What is done with warnings: as_errors makes a build with any fail as with
// an error; a kind whose bit (1 << its problem number) is in silenced is not
// reported.
struct warning_choices {
  bool as_errors;
  uint64_t silenced;
};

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

struct label_candidates;  // the reports' near names, gathered once a build
struct library_set;       // the members of the libraries a build reads, and their labels

struct build {
  diagnostic_sink sink;  // first: the stages' reports reach the build through it
  warning_choices warnings;
  kova::road road;
  source_file* sources;
  int32_t source_count;
  int32_t source_lines;  // of all the sources together
  // The layout of the last build_image, where it was asked for and could be read.
  kova::layout layout;
  bool layout_read;
  // Where each line came from: a word for each line of assort's input and
  // of pack's output; once pack has run, pack's hold joined source lines
  // and assort's are gone.
  stream* assort_origins;
  stream* pack_origins;
  bool origins_joined;
  // Where nth_line last found a line of the joined sources and of pack's
  // text (line_cursor{} for a text given back).
  line_cursor sources_cursor;
  line_cursor packed_cursor;
  // The reports kept, their words and word copied; the totals count all.
  build_report* kept;
  int32_t kept_count;
  int32_t error_total;
  int32_t warning_total;
  // The stage under way, and the errors it has reported that were kept.
  const stage* current;
  int32_t run_errors;
  // In a build, a line that sigils or pack refuses drops out and the next
  // stages run on the rest; the joined lines that dropped, in order.
  bool gathering;
  stream* dropped_lines;
  bool stack_header;            // survey asked for the stack's header
  // The PT_TLS header survey is asked for (null: none), read from the
  // '#tls' line at joined line tls_line_number.
  tls_header tls_line;
  const tls_header* tls_asked;
  int32_t tls_line_number;
  int32_t survey_labels;        // labels survey's table is sized for, the build's at most
  int32_t labels_written;       // the label definitions the last stage run wrote (pack's: survey's labels)
  stream* survey_label_table;   // the label table survey made
  exit_trap* failure_trap;      // armed by try_build_image: a failed stage comes back there
  label_candidates* candidates;
  library_set* library;         // the libraries read (null: none asked for)
  bool assorted_over_sigils;    // assort wrote its text over sigils' in the build under way
};

// The joined sources' line that line n of text became, text being the
// input of the stage after sigils (assort's output counts 1, pack's 2); 0
// when it is not known.
// (Inline: pack asks it of every line whose %name sigils wrote as a number.)
inline int32_t source_line_of(const build* b, int32_t depth, int32_t n) {
  if (n <= 0) return 0;
  if (depth == 2) {
    const stream* pack = b->pack_origins;
    if (pack == nullptr || n > pack->write / 4) return 0;
    n = static_cast<int32_t>(load_word(const_cast<stream*>(pack)->data() + 4 * (n - 1)));
    if (b->origins_joined) return n;
    depth = 1;
  }
  if (depth == 1) {
    const stream* assort = b->assort_origins;
    if (assort == nullptr || n > assort->write / 4) return 0;
    n = static_cast<int32_t>(load_word(const_cast<stream*>(assort)->data() + 4 * (n - 1)));
  }
  return n;
}
// After a build: the joined sources' line of each line of pack's text ([i]
// for line i + 1, 0 where not known), or null where it is not kept so.
const int32_t* joined_lines_of_pack(const build* b);
// The build's reports so far, as a record.
build_reports reports_of(const build* b);

}  // namespace kova
