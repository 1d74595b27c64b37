// Section headers and a symbol table for a built image, so that the standard
// tools (nm, objdump -d, gdb) can name what they show. They follow the
// loaded bytes in the file; the loader reads only the program headers, so
// what runs is exactly survey's image.
#pragma once
#include "driver/layout.h"

namespace kova {

// Appends .shstrtab, .strtab, .symtab and the section headers (one section a
// segment: ".text" for code, the segment's own name otherwise) to image, and
// fills the ELF header's section fields. packed is pack's text, in which the
// labels and the call targets are found.
void append_elf_sections(stream* image, const layout* l, const stream* packed);

}  // namespace kova
