// Where a survey's emitter puts the image it lays out. The emitter decides
// every byte once and hands it over a line at a time: as byte words, two hex
// digits and a space each (the input's own text, or a line it gathered with
// its references resolved), or as raw bytes (the headers). The filter's sink
// writes the byte words as lines of text, for hex to read; the driver's puts
// the bytes straight into the image and keeps a record of every line (its
// kind, address and size), which is all the driver's layout needs: a build
// never writes the image as text and reads it back.
#pragma once
#include "core/buffered.h"
#include "core/slices.h"

namespace kova {

struct survey_record;  // survey/records.h

// A line of the emitter's input as it met it, in 12 bytes, since there is
// one for every line; the driver's layout takes these records as its lines,
// as they are. A line's text runs from its start to the next line's.
enum class line_kind : uint8_t { header, label, bytes };
struct image_line {
  uint32_t address;  // where its bytes begin; a header's, where its segment does
  uint32_t start;    // where its text begins, counted from the input's start
  line_kind kind;
  int8_t segment;    // the index of its segment among the image's, -1 before any (and in a flat image)
  int16_t size;      // its bytes (a line of 512 bytes makes at most 256)
};
static_assert(sizeof(image_line) == 12);

struct image_sink {
  // Byte words: each two hex digits and one space, length / 3 of them,
  // then a newline where length leaves one byte over; a newline ends the line.
  void (*words)(image_sink* sink, const uint8_t* text, int32_t length);
  // One whole line of raw bytes.
  void (*bytes)(image_sink* sink, const uint8_t* bytes, int32_t n);
  // Every line of the input, once its words are handed over.
  void (*line)(image_sink* sink, const image_line* line);
  buffered_fd* out;     // the text sink's output
  stream* image;        // the byte sink's image
  stream* lines;        // the byte sink's: an image_line for each input line, when asked for
  // Where a survey writing into the byte sink leaves its first pass's record
  // of the lines, for its second pass and for the driver's checks; null
  // until a survey keeps one.
  survey_record* record;
};

// The filter's sink: the byte words as they come, the raw bytes as byte
// words on a line of their own.
image_sink text_sink(buffered_fd* out);

// The driver's sink: the bytes into image, and where lines is not null a
// record of each input line into it. Both must hold what the emitter
// writes: the image at most a third of the byte words' text, and a record
// for every line.
image_sink byte_sink(stream* image, stream* lines);

}  // namespace kova
