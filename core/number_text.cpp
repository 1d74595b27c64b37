// Number text: hex digits out and in, a little decimal, raw words. Hex
// output is digit by digit into the destination, never through a scratch
// string; decimal needs one, since its digits come out lowest first.
#include "core/number_text.h"

namespace kova {

namespace {
int32_t digit_char(int32_t nibble) { return nibble < 10 ? nibble + 0x30 : nibble + 0x57; }
}  // namespace

void append_byte_hex(stream* s, int32_t value) {
  append_byte(s, digit_char((value >> 4) & 0xf));
  append_byte(s, digit_char(value & 0xf));
}

void write_byte_hex_buffered(buffered_fd* out, int32_t value) {
  write_byte_buffered(out, digit_char((value >> 4) & 0xf));
  write_byte_buffered(out, digit_char(value & 0xf));
}

void write_int32_hex(stream* s, int32_t value) {
  write(s, "0x"_a);
  uint32_t v = static_cast<uint32_t>(value);
  for (int32_t shift = 28; shift >= 0; shift -= 4) append_byte(s, digit_char((v >> shift) & 0xf));
}

void write_int32_hex_buffered(buffered_fd* out, int32_t value) {
  write_buffered(out, "0x"_a);
  uint32_t v = static_cast<uint32_t>(value);
  for (int32_t shift = 28; shift >= 0; shift -= 4) write_byte_buffered(out, digit_char((v >> shift) & 0xf));
}

int32_t hex_digit_p(int32_t c) {
  if (c >= '0' && c <= '9') return 1;
  if (c >= 'a' && c <= 'f') return 1;
  return 0;
}

int32_t hex_char_value(int32_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  write_array_to_fd(2, "invalid hex char: "_a);
  wipe_stream(&Stderr->buffer);  // nothing pending may come before the code
  write_int32_hex_buffered(Stderr, c);
  flush(Stderr);
  write_array_to_fd(2, Line_end);
  exit(1);
}

int32_t is_hex_int(const slice* s) {
  const uint8_t* p = s->start;
  const uint8_t* end = s->end;
  if (p >= end) return 0;
  if (*p == '-') p++;
  if (p < end && *p == '0') {
    p++;
    if (p >= end) return 1;
    if (*p == 'x') p++;
  }
  for (; p < end; p++) {
    if (!hex_digit_p(*p)) return 0;
  }
  return 1;
}

int32_t parse_hex_int_from_slice(const slice* s) {
  const uint8_t* p = s->start;
  const uint8_t* end = s->end;
  uint32_t value = 0;
  bool negative = false;
  if (p >= end) return 0;
  if (*p == '-') {
    negative = true;
    p++;
  }
  if (p < end && *p == '0') {
    p++;
    if (p >= end) return 0;
    if (*p == 'x') p++;
  }
  for (; p < end; p++) value = value * 16 + static_cast<uint32_t>(hex_char_value(*p));
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

void write_int32_decimal(stream* s, int32_t value) {
  uint8_t scratch[11];  // ten digits and a sign
  int32_t n = 0;
  // Work on the magnitude as unsigned, so the most negative value has one.
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  do {
    scratch[n++] = static_cast<uint8_t>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) scratch[n++] = '-';
  while (n > 0) {
    if (s->write >= s->size) fatal("write-int32-decimal: out of space\n"_a);
    s->data()[s->write++] = scratch[--n];
  }
}

int32_t is_decimal_digit(int32_t c) { return c >= '0' && c <= '9' ? 1 : 0; }

int32_t to_decimal_digit(int32_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  write_buffered(Stderr, "to-decimal-digit: not a digit character: "_a);
  write_int32_hex_buffered(Stderr, c);
  write_buffered(Stderr, Line_end);
  flush(Stderr);
  exit(1);
}

void write_int(stream* s, int32_t value) {
  if (s->size - s->write < 4) fatal("write-int: out of space\n"_a);
  uint32_t v = static_cast<uint32_t>(value);
  uint8_t* d = s->data() + s->write;
  for (int32_t i = 0; i < 4; i++) d[i] = static_cast<uint8_t>(v >> (8 * i));
  s->write += 4;
}

}  // namespace kova
