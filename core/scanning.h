// Tokens and words: lines are taken apart in place, each word handed out as
// a slice into the line's stream. Stream forms move the read index; slice
// forms (-in-slice, -from-slice) take a start and end and return an address.
// Whitespace is exactly space, newline, tab and carriage return.
#pragma once
#include "core/slices.h"

namespace kova {

int32_t whitespace_p(int32_t c);

// The four whitespace bytes, one table load a byte in the scanners' loops.
inline constexpr struct whitespace_table {
  bool is[256];
  constexpr whitespace_table() : is{} { is[' '] = is['\n'] = is['\t'] = is['\r'] = true; }
} Whitespace;

void skip_chars_matching(stream* s, int32_t c);
void skip_chars_matching_whitespace(stream* s);
void skip_chars_not_matching(stream* s, int32_t c);
void skip_chars_not_matching_whitespace(stream* s);
// The slice forms are inline: the word readers call them for every word.
inline const uint8_t* skip_chars_matching_in_slice(const uint8_t* start, const uint8_t* end, int32_t c) {
  const uint8_t* p = start;
  while (p < end && *p == c) p++;
  return p;
}
inline const uint8_t* skip_chars_matching_whitespace_in_slice(const uint8_t* start, const uint8_t* end) {
  const uint8_t* p = start;
  while (p < end && Whitespace.is[*p]) p++;
  return p;
}
inline const uint8_t* skip_chars_not_matching_in_slice(const uint8_t* start, const uint8_t* end, int32_t c) {
  const uint8_t* p = start;
  while (p < end && *p != c) p++;
  return p;
}
inline const uint8_t* skip_chars_not_matching_whitespace_in_slice(const uint8_t* start, const uint8_t* end) {
  const uint8_t* p = start;
  while (p < end && !Whitespace.is[*p]) p++;
  return p;
}

// From the opening quote at the read index to just past the closing one (or
// the end, when the literal is unterminated); a backslash escapes one byte.
void skip_string(stream* s);
const uint8_t* skip_string_in_slice(const uint8_t* start, const uint8_t* end);
// To the next ')' after the byte at the read index (or the end).
void skip_until_close_paren(stream* s);
const uint8_t* skip_until_close_paren_in_slice(const uint8_t* start, const uint8_t* end);

// The next run of bytes that are not the delimiter (empty at the end).
void next_token(stream* s, int32_t delimiter, slice* out);
inline void next_token_from_slice(const uint8_t* start, const uint8_t* end, int32_t delimiter, slice* out) {
  out->start = skip_chars_matching_in_slice(start, end, delimiter);
  out->end = skip_chars_not_matching_in_slice(out->start, end, delimiter);
}
// The next whitespace-delimited word; a comment runs to the end of the
// stream; the null slice when nothing is left.
void next_word(stream* s, slice* out);
// Like next_word, skipping spaces, tabs and carriage returns only, with a
// string literal kept whole; a newline where a word would begin yields an
// empty word, the end of the line's words.
void next_word_or_string(stream* s, slice* out);

}  // namespace kova
