// Number text: hex out and in (lower-case digits only, as the notation
// wants), a little decimal, and raw little-endian words. The character
// errors are fatal: a byte that is not a digit is bad input, not a value.
#pragma once
#include "core/buffered.h"
#include "core/slices.h"

namespace kova {

// The low byte of value as two lower-case hex digits.
void append_byte_hex(stream* s, int32_t value);
void write_byte_hex_buffered(buffered_fd* out, int32_t value);
// "0x" and eight hex digits, most significant first.
void write_int32_hex(stream* s, int32_t value);
void write_int32_hex_buffered(buffered_fd* out, int32_t value);
// The lower-case hex digits, by value.
inline constexpr uint8_t Hex_digit_chars[] = "0123456789abcdef";
constexpr int32_t Int32_hex_length = 10;  // "0x" and eight digits
// The value as write_int32_hex writes it, into text.
void int32_hex_text(int32_t value, uint8_t (&text)[Int32_hex_length]);

// Each byte's value as a lower-case hex digit, -1 for any other byte: the
// test and the value in one table load, for the loops that read digits a
// byte at a time.
struct hex_digit_table {
  int8_t of[256];
  constexpr hex_digit_table() : of{} {
    for (int32_t c = 0; c < 256; c++) of[c] = -1;
    for (int32_t c = '0'; c <= '9'; c++) of[c] = static_cast<int8_t>(c - '0');
    for (int32_t c = 'a'; c <= 'f'; c++) of[c] = static_cast<int8_t>(c - 'a' + 10);
  }
};
inline constexpr hex_digit_table Hex_digit_values{};

// Whether c is 0-9 or a-f.
int32_t hex_digit_p(int32_t c);
// The value of a hex digit; anything else is fatal ("invalid hex char: ...").
int32_t hex_char_value(int32_t c);
// Whether the slice has the shape of a hex integer: [-][0[x]]digits.
int32_t is_hex_int(const slice* s);
// The value of the hex integer in the slice (low 32 bits, sign applied).
int32_t parse_hex_int_from_slice(const slice* s);

// Signed decimal text, no leading zeros; no room:
// "write-int32-decimal: out of space\n".
void write_int32_decimal(stream* s, int32_t value);
int32_t is_decimal_digit(int32_t c);
// The value of a decimal digit; anything else is fatal.
int32_t to_decimal_digit(int32_t c);

// The four bytes of value, least significant first; fewer than 4 bytes of
// room: "write-int: out of space\n".
void write_int(stream* s, int32_t value);

}  // namespace kova
