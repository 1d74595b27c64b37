// The files a build writes: the executable and the listing, all of them or
// none. A file is written whole under a new, unpredictable name beside where
// it goes, then renamed into place, so no reader sees half of it, a failure
// leaves the older file untouched, and a link planted at the path is
// replaced rather than followed, whatever its text says.
#pragma once
#include "core/streams.h"
#include "driver/system.h"

namespace kova {

// The first source's name without its extension; false when it has none
// (the output would be the source itself).
bool default_output(const char* source, path* out);

// One file a build writes: the path as the user gave it, and what goes there.
struct output_file {
  const char* shown;
  const array* what;  // "output" or "listing", for the messages
  const array* option;  // the option that names it ("-o", "--listing"), for the hint
  const stream* bytes;
  int32_t mode;       // applied less the umask
};

// Refuses an output that is one of the sources, by the file each path names
// (device and inode, links followed), not by its spelling, and two outputs at
// one path however spelled (one would replace the other); the message names
// both. Called before any work.
void check_outputs_apart(const output_file* outputs, int32_t count, char* const* sources, int32_t source_count);

// Writes every output, all or none. A path typed as a descriptor's name
// (exactly /dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N), and a
// character device or FIFO at the path itself (/dev/null, a named pipe),
// are written through, a FIFO no process reads refused; any other, a link
// at the path whatever it leads to included, is replaced by a file renamed
// over it. Temporary files of this user's left beside a path by a build
// whose process is gone are removed first. A failure is reported naming
// the path as given.
void write_outputs(const output_file* outputs, int32_t count);

// Writes n bytes to fd, retrying a short or interrupted write; a failure is
// reported naming shown.
void write_all(int32_t fd, const uint8_t* bytes, int32_t n, const char* shown);

constexpr const char* Standard_output = "standard output";

}  // namespace kova
