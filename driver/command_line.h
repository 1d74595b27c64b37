// kova's command line: a command, its options and its sources. Options may
// stand before or after the sources, as with GNU tools; "--" ends them (for
// run, what follows goes to the program).
#pragma once
#include "driver/library.h"
#include "driver/pipeline.h"
#include "driver/test_runner.h"

namespace kova {

enum class command { build, run, text, index, disasm, test };

struct options {
  command what;
  bool flat;
  bool strip;               // build: survey's image alone, no sections
  bool exec_stack;          // build, run: no PT_GNU_STACK header, so stack and data stay executable
  const char* listing;      // build --listing: where the listing goes
  const char* output;       // -o; null: named after the first source
  const stage* last_stage;  // text: the stage whose output is printed
  char** sources;           // in order, first to last
  int32_t source_count;
  char** arguments;         // run: the program's arguments
  int32_t argument_count;
  char** prefix_maps;       // build --debug-prefix-map: each OLD=NEW, in order
  int32_t prefix_map_count;
  uint32_t origin;          // disasm --flat: the address the bytes are laid from
  bool groups;              // index --groups: the instruction table's groups, not a program
  warning_choices warnings; // build, run, index: --warnings=error, --no-warn=KIND
  library_choices libraries;  // -l NAME and -L DIR (build, run, text, index, test)
  test_choices tests;         // test: which tests, how long each may take, how much is said
};

// The options of Argv; a help or version request is answered and ends the
// process, and a mistake ends it with the usage line and status 2.
options parse_options();


}  // namespace kova
