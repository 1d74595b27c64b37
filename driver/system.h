// The process calls only the driver makes: starting the program it built and
// waiting for it, and naming the system's reasons for a failed call.
#pragma once
#include "core/streams.h"

namespace kova {

int32_t get_pid();
// Whether path names something that is not a regular file (a device, a
// pipe, a symbolic link, a directory); false when it names nothing.
bool names_other_than_regular_file_p(const char* path);
// Runs path with argv and envp in a child process and waits for it; the
// child's status as a shell gives it (a signal death is 128 + the signal),
// or a negative errno when no child could be started.
int32_t run_and_wait(const char* path, char** argv, char** envp);

// The reason the kernel's error number stands for ("No such file or
// directory"), or "error N" for one without a name here.
void append_reason(stream* s, int32_t negative_errno);

constexpr int32_t Enoent = -2;
constexpr int32_t Eexist = -17;

}  // namespace kova
