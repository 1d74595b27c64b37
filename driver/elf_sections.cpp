// Section headers and symbols after survey's image (to be written).
#include "driver/elf_sections.h"

namespace kova {

void append_elf_sections(stream*, const layout*, const stream*) {}

}  // namespace kova
