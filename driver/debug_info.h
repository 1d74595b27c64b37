// The DWARF 4 debugging sections of a build: one compile unit a source,
// each with its own line table from the address of every instruction to
// the line where it was written, one subprogram a function, and the call
// frame information of every instruction (driver/call_frames.h). Version 4 because its line table
// names files inline, so no section beyond .debug_str is needed, and the
// gdb and binutils of today read it as well as version 5.
#pragma once
#include "driver/labels.h"
#include "driver/origins.h"

namespace kova {

// --debug-prefix-map options, each "OLD=NEW": a recorded path that starts
// with OLD has NEW in its place (the last option that matches wins).
struct prefix_map_list {
  char* const* maps;
  int32_t count;
};

// What the debugging sections say of the sources.
struct debug_sources {
  const source_file* files;   // paths as given on the command line
  int32_t file_count;
  const int32_t* joined;      // [i]: the joined line that layout line i came from; 0: not known
  const char* directory;      // the build directory; null when it could not be read
  prefix_map_list maps;
};

// The build directory (getcwd), NUL-terminated on the Heap, or null.
const char* build_directory();

constexpr int32_t Debug_section_capacity = 7;

// Where one debugging section lies in the image.
struct debug_section {
  const array* name;
  uint32_t offset;
  uint32_t size;
  bool strings;  // .debug_str: NUL-terminated strings, merged by a linker
};

// Appends the debugging sections to image and notes them in sections; how
// many (0: an image with no code has nothing to describe).
int32_t append_debug_sections(stream* image, const layout* l, const label_set* labels, const debug_sources* d,
                              debug_section* sections);

}  // namespace kova
