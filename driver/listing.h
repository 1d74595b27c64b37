// The listing of a build: every source line as written, beside the address
// and the bytes it became, then the segments and the labels with their
// addresses (a function marked as such), for reading a program against its
// image.
#pragma once
#include "driver/layout.h"
#include "driver/origins.h"

namespace kova {

// The most bytes the listing of l writes beside the source lines it quotes
// (source_lines of them): its rows, and the text of each instruction.
int64_t listing_room(const layout* l, int32_t source_lines);

// Appends the listing to out. packed_line[n] is the first line of pack's
// text that joined source line n became and packed_count[n] how many (0: it
// became none: a comment, a blank line, a header assort dropped).
void write_listing(stream* out, const layout* l, const stream* sources, const source_file* files, int32_t file_count,
                   const int32_t* packed_line, const int32_t* packed_count);

}  // namespace kova
