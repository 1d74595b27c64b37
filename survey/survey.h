// survey: a program in byte words, labels and label references becomes the
// text of an ELF executable image, in three passes over one copy of the
// input: offsets of segments and labels, then their addresses, then output.
// Every check of the layout happens in the first two passes or between them
// and the output, so that a rejected program writes nothing at all.
#pragma once
#include "core/allocation.h"
#include "core/diagnostics.h"
#include "core/image_sink.h"
#include "core/limits.h"

namespace kova {

constexpr int32_t Segment_row_size = 20;
constexpr int32_t Segment_table_capacity = Driver_segment_count * Segment_row_size;  // the filter's uses Segment_capacity rows
constexpr int32_t Label_row_size = 24;
static_assert(Label_capacity * Label_row_size == Label_table_capacity);

constexpr int32_t Elf_header_size = 0x34;
constexpr int32_t Program_header_size = 0x20;
constexpr uint32_t Page_size = 0x1000;  // a segment keeps its file offset's place in its page

// Offsets of the header fields that change from image to image (the driver
// reads them back, for the listing and the section headers).
constexpr int32_t E_entry = 24;
constexpr int32_t E_phnum = 44;
constexpr int32_t P_offset = 4;
constexpr int32_t P_vaddr = 8;
constexpr int32_t P_paddr = 12;
constexpr int32_t P_filesz = 16;
constexpr int32_t P_memsz = 20;
constexpr int32_t P_flags = 24;

// A segment: its name, then (from compute-addresses on) its final start
// address and its offset in the image file; before that, the address its
// header gave and its offset among the content bytes.
struct segment_row {
  handle name;
  uint32_t start_address;
  uint32_t file_offset;
  uint32_t size;
};
static_assert(sizeof(segment_row) == Segment_row_size);

// A label: its name, the name of the segment that holds it (the segment
// row's own handle), its offset in that segment, and its final address.
struct label_row {
  handle name;
  handle segment;
  uint32_t segment_offset;
  uint32_t address;
};
static_assert(sizeof(label_row) == Label_row_size);

// The row whose value a table operation returned.
inline segment_row* segment_row_of(uint8_t* value) { return reinterpret_cast<segment_row*>(value - sizeof(handle)); }
inline label_row* label_row_of(uint8_t* value) { return reinterpret_cast<label_row*>(value - sizeof(handle)); }

// The stage: reads the whole of io's input and writes the image to its
// output; with strict_labels, a label defined twice or of two characters,
// and an Entry outside the segment code, are reported.
void kova_survey(stage_io* io);

// The segment table, wiped: Segment_capacity rows, or as many as the run's
// settings ask for, up to Driver_segment_count.
stream* make_segment_table();

// Reads in to its end and records each segment's header address, content
// offset and size, and each label's segment and offset; and, where record
// is not null, notes every line in it for the second pass.
void compute_offsets(stream* in, stream* segments, stream* labels, survey_record* record = nullptr);
// Gives every segment its image offset and final start address (its header's
// page, its file offset's place in the page), then every label its address.
void compute_addresses(stream* segments, stream* labels);
// The image's program headers: one a segment, and one PT_TLS and one
// PT_GNU_STACK after them where the run's settings ask for them (the
// filter's never do).
int32_t program_header_count(const stream* segments);
// Reports, and stops the run, when two non-empty segments share a memory
// page or one runs past the top of the address space; the reports name the
// headers' lines.
void ensure_segments_apart(stream* segments);
// The input line of the header that opened row's segment (0: not known).
int32_t segment_header_line(const stream* segments, const segment_row* row);

// The ELF header, the program headers, then the segments' bytes, each
// header a line of out's.
void emit_output(stream* in, image_sink* out, stream* segments, stream* labels);
void write_image_headers(image_sink* out, stream* segments, stream* labels);
void write_elf_header(image_sink* out, stream* segments, stream* labels);
void write_program_header(image_sink* out, const segment_row* row);
// Hands in from its read index to out as byte words, label references
// resolved.
void emit_segments(stream* in, image_sink* out, stream* segments, stream* labels);

}  // namespace kova
