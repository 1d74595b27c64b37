// The command line of pack and hex, the filters beyond the six: no argument
// is filter mode, "test" is taken by the entry routine before the program's
// main function, and --help or --version alone is answered. Anything else is
// refused with a usage line and status 2, so that a file named as an argument
// is not silently ignored while the filter waits on standard input. The six
// filters take argument 1 exactly "test" and read any other as filter mode.
#pragma once
#include "core/streams.h"

namespace kova {

// What a filter says of itself.
struct filter_description {
  const array* name;           // "survey": begins the version and usage lines
  const array* summary;        // --help's first lines: the usage, then what it does
  const array* input_example;  // a file to show on the usage line, "prog.kova"
};

constexpr int32_t Usage_status = 2;

// Returns when there is no argument. --help or --version alone: its text on
// standard output, status 0. Anything else: "NAME: reads standard input;
// give the file with <: NAME < FILE" on standard error, status 2.
void take_filter_arguments(const filter_description* filter);

}  // namespace kova
