// The temporary files a build writes its outputs to, until each is renamed
// into place: the one state a signal handler must find, so it is a global,
// kept here apart from the output files and the report, which both end
// the process through it.
#pragma once
#include "driver/system.h"

namespace kova {

constexpr int32_t Temporary_capacity = 2;  // the executable and the listing

// A temporary file: its name, and whether it is there, not yet renamed.
struct temporary {
  path name;
  bool pending;
};

// The temporary file for output i (below Temporary_capacity).
temporary* temporary_of(int32_t i);
// From now on SIGINT, SIGTERM and SIGHUP remove the pending temporary files
// before they end the process.
void remove_temporaries_on_signals();
// Removes every temporary file not yet renamed into place (on every way out).
void remove_unfinished_outputs();

}  // namespace kova
