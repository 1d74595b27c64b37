// Section headers, DWARF debugging sections and a symbol table for a built
// image, so that the standard tools (nm, objdump, addr2line, gdb) can name
// what they show and the source line it came from. They follow the loaded
// bytes in the file; the loader reads only the program headers, so what runs
// is exactly survey's image.
#pragma once
#include "driver/build.h"
#include "driver/debug_info.h"

namespace kova {

// Appends the debugging sections, .symtab, .strtab, .shstrtab and the
// section headers (one section a segment: ".text" for code, the segment's
// own name otherwise) to image, and fills the ELF header's section fields.
// packed is pack's text, whose lines the build's layout's are; the sources
// and the line each of pack's lines came from are the build's.
void append_elf_sections(stream* image, const build* b, const stream* packed, prefix_map_list maps);

}  // namespace kova
