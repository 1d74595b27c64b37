// The process's way out: the temporary files a build writes its outputs to,
// until each is renamed into place, and the report kova says on descriptor
// 2 as it ends. A signal handler must find the temporaries, so one global
// points at the record that holds them; every fatal path, which has no
// build to reach, finds the report through the same pointer.
#pragma once
#include "driver/system.h"

namespace kova {

constexpr int32_t Temporary_capacity = 2;  // the executable and the listing

// A temporary file: its name, and whether it is there, not yet renamed.
struct temporary {
  path name;
  bool pending;
};

// What the process leaves by: the temporaries not yet renamed, and the
// report kova says as it ends. It lives in the frame of program_main,
// which never returns.
struct way_out {
  temporary temporaries[Temporary_capacity];
  stream* message;
};

// From now on w is the process's way out, its report in message.
void take_way_out(way_out* w, stream* message);
// The process's way out; null before take_way_out.
way_out* process_way_out();
// The temporary file for output i (below Temporary_capacity).
temporary* temporary_of(int32_t i);
// From now on SIGINT, SIGTERM and SIGHUP remove the pending temporary files
// before they end the process.
void remove_temporaries_on_signals();
// Removes every temporary file not yet renamed into place (on every way out).
void remove_unfinished_outputs();

}  // namespace kova
