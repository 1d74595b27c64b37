// Where a survey's emitter puts the image it lays out. The emitter decides
// every byte once and hands it over a line at a time: as byte words, two hex
// digits and a space each (the input's own text, or a line it gathered with
// its references resolved), or as raw bytes (the headers). The filter's sink
// writes the byte words as lines of text, for hex to read; the driver's puts
// the bytes straight into the image and notes where each line ends, so a
// build never writes the image as text and reads it back.
#pragma once
#include "core/buffered.h"

namespace kova {

struct image_sink {
  // Byte words: each two hex digits and one space, length / 3 of them,
  // then a newline where length leaves one byte over; a newline ends the line.
  void (*words)(image_sink* sink, const uint8_t* text, int32_t length);
  // One whole line of raw bytes.
  void (*bytes)(image_sink* sink, const uint8_t* bytes, int32_t n);
  buffered_fd* out;     // the text sink's output
  stream* image;        // the byte sink's image
  stream* line_ends;    // the byte sink's: the image's size at the end of each line, a word a line
};

// The filter's sink: the byte words as they come, the raw bytes as byte
// words on a line of their own.
image_sink text_sink(buffered_fd* out);

// The driver's sink: the bytes into image, and each line's end into
// line_ends. Both streams must hold what the emitter writes: the image at
// most a third of the byte words' text, and a word a line.
image_sink byte_sink(stream* image, stream* line_ends);

}  // namespace kova
