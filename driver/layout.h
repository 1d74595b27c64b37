// The layout of a built image, read from what the stages made: the
// segments from the image's own program headers, and the address and bytes
// of every line of pack's text from survey's record of it. The driver's listing and symbol table are made from this, so they
// show the layout survey decided and never one worked out a second time.
#pragma once
#include "core/image_sink.h"
#include "core/limits.h"
#include "core/slices.h"

namespace kova {

struct label_set;

constexpr int32_t Layout_segment_capacity = Driver_segment_count;  // every segment survey lays out in a build

struct layout_segment {
  slice name;          // in pack's header line
  uint32_t address;    // p_vaddr
  uint32_t offset;     // p_offset
  uint32_t size;       // p_filesz
  bool code;           // named exactly "code": read and execute
};

// One line of pack's text: survey's record of it, as the byte sink kept it.
using layout_line = image_line;

struct layout {
  layout_segment segments[Layout_segment_capacity];
  int32_t segment_count;
  uint32_t entry;         // e_entry
  layout_line* lines;     // one per line of pack's text, on the Heap
  int32_t line_count;
  const stream* packed;   // pack's text, which the lines' starts count in
  const stream* image;    // the image's bytes
  stream* labels;         // survey's label table as it left it, a row a label line
  int32_t label_row_size;
  const label_set* gathered;  // its labels, once a build has gathered them (driver/labels.h)
};

// Reads the layout of image from lines, survey's record of each line of
// pack's text packed (image_lines, as the byte sink keeps them); a flat image has
// no headers and starts at flat-survey's origin. false when the two do not
// agree (nothing the stages write can cause it; the caller then goes
// without).
bool read_layout(const stream* lines, const stream* packed, const stream* image, bool flat, layout* out);

// Line i's text in pack's text, without its newline.
slice line_text(const layout* l, int32_t i);

// The image's bytes at address, count of them, or null outside the image.
const uint8_t* layout_bytes_at(const layout* l, int32_t segment, uint32_t address, int32_t count);

}  // namespace kova
