// The two image sinks. The byte sink trusts what it is given: the emitter
// hands it only byte words it has already checked to be two hex digits.
#include "core/image_sink.h"

#include "core/diagnostics.h"
#include "core/fixtures.h"
#include "core/hex.h"
#include "core/slices.h"

namespace kova {

namespace {

void text_words(image_sink* sink, const uint8_t* text, int32_t length) { write_bytes_buffered(sink->out, text, length); }

void text_bytes(image_sink* sink, const uint8_t* bytes, int32_t n) {
  for (int32_t i = 0; i < n; i++) emit_hex(sink->out, bytes[i], 1);
  write_buffered(sink->out, Line_end);
}

// The value of a hex digit, 0-9 or a-f, by the digit's byte.
struct digit_values {
  uint8_t of[256];
};
constexpr digit_values make_digit_values() {
  digit_values d{};
  for (int32_t c = 0; c < 10; c++) d.of['0' + c] = static_cast<uint8_t>(c);
  for (int32_t c = 0; c < 6; c++) d.of['a' + c] = static_cast<uint8_t>(10 + c);
  return d;
}
constexpr digit_values Digit_values = make_digit_values();

// Room for n more bytes in s, or the run stops: the driver sizes the image
// from the text, so this is a fault of that sizing, said as a limit.
uint8_t* room_for(stream* s, int32_t n) {
  if (n > s->size - s->write) report(problem::out_of_memory, "image: the image is larger than its room\n"_a);
  return s->data() + s->write;
}

void text_line(image_sink*, const image_line*) {}

void image_words(image_sink* sink, const uint8_t* text, int32_t length) {
  int32_t n = length / 3;
  uint8_t* at = room_for(sink->image, n);
  for (int32_t i = 0; i < n; i++, text += 3)
    at[i] = static_cast<uint8_t>(Digit_values.of[text[0]] << 4 | Digit_values.of[text[1]]);
  sink->image->write += n;
}

void image_bytes(image_sink* sink, const uint8_t* bytes, int32_t n) {
  memcpy(room_for(sink->image, n), bytes, static_cast<uint32_t>(n));
  sink->image->write += n;
}

void image_line_record(image_sink* sink, const image_line* line) {
  if (sink->lines == nullptr) return;
  *reinterpret_cast<image_line*>(room_for(sink->lines, sizeof(image_line))) = *line;
  sink->lines->write += sizeof(image_line);
}

}  // namespace

image_sink text_sink(buffered_fd* out) { return image_sink{text_words, text_bytes, text_line, out, nullptr, nullptr, nullptr}; }

image_sink byte_sink(stream* image, stream* lines) {
  return image_sink{image_words, image_bytes, image_line_record, nullptr, image, lines, nullptr};
}

// --- self-checks ---

// The two sinks given the same pieces: the text sink writes them as they
// come; the byte sink has their bytes and a record of each line.
KOVA_CHECK(test_image_sinks_agree) {
  prepare_fixture_run(""_a);
  image_sink text = text_sink(Fixture_output_buffered_fd);
  stream_of<16> image;
  stream_of<2 * sizeof(image_line)> lines;
  image_sink bytes = byte_sink(&image.s, &lines.s);
  const uint8_t header[2] = {0x7f, 0x45};
  image_line line{0x9002, 16, line_kind::bytes, -1, 3};
  image_sink* sinks[] = {&text, &bytes};
  for (image_sink* sink : sinks) {
    sink->bytes(sink, header, 2);
    sink->words(sink, reinterpret_cast<const uint8_t*>("0a ff "), 6);
    sink->words(sink, reinterpret_cast<const uint8_t*>("c3 \n"), 4);
    sink->line(sink, &line);
    sink->words(sink, reinterpret_cast<const uint8_t*>("\n"), 1);
  }
  flush(Fixture_output_buffered_fd);
  check_stream_data_equal(Fixture_output_stream, "7f 45 \n0a ff c3 \n\n"_a, "F - test-image-sinks-agree/text"_a);
  check_ints_equal(image.s.write, 5, "F - test-image-sinks-agree/size"_a);
  check_ints_equal(static_cast<int32_t>(load_word(image.s.data())), 0xff0a457f, "F - test-image-sinks-agree/bytes"_a);
  check_ints_equal(image.s.data()[4], 0xc3, "F - test-image-sinks-agree/last"_a);
  check_ints_equal(lines.s.write, sizeof(image_line), "F - test-image-sinks-agree/lines"_a);
  const image_line* kept = reinterpret_cast<const image_line*>(lines.s.data());
  check_ints_equal(static_cast<int32_t>(kept->address), 0x9002, "F - test-image-sinks-agree/line-address"_a);
  check_ints_equal(static_cast<int32_t>(kept->start), 16, "F - test-image-sinks-agree/line-start"_a);
}

}  // namespace kova
