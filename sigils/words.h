// The word reader of sigils: like the core's, except that a whole "*(...)"
// expression is one word although it holds spaces. Its errors quote the
// line, so they are reported here, from the line's view. A line is read
// where it lies, in the input buffer when it lies whole there, so that most
// lines are never copied.
#pragma once
#include "core/byte_scan.h"
#include "core/diagnostics.h"

namespace kova {

// A line as the word reader takes it: its bytes where they lie, the read
// index, and its length (its newline, where it has one, the last byte).
struct line_view {
  const uint8_t* data;
  int32_t read;
  int32_t write;
};
// The view of a stream's bytes up to its write index, from its read index.
inline line_view view_of(stream* s) { return line_view{s->data(), s->read, s->write}; }

// The next word of the line at its read index into out, and the read index
// past it; spaces, tabs and carriage returns before it are skipped. Empty at
// the line's end or at a newline; a comment runs to the end of the line. A
// string literal that does not close on its line stops the run.
void next_word_or_expression(line_view* line, slice* out);

// What a byte is to the word scans, as bits of Word_bytes.of.
namespace word_byte {
constexpr uint8_t not_first = 1;        // a word that begins with it is not taken for plain by the scan
constexpr uint8_t space = 2;
constexpr uint8_t other_separator = 4;  // tab, carriage return, newline
constexpr uint8_t special = 8;          // begins the shorthand, a comment or a literal
constexpr uint8_t skipped = 16;         // space, tab, carriage return: skipped where a word would begin
constexpr uint8_t separator = space | other_separator;
}  // namespace word_byte

inline constexpr struct word_byte_table {
  uint8_t of[256];
  constexpr word_byte_table() : of{} {
    using namespace word_byte;
    for (int32_t c = '!'; c <= '+'; c++) of[c] = not_first;
    of['\v'] = of['\f'] = not_first;
    of[' '] = space | not_first | skipped;
    of['\t'] = of['\r'] = other_separator | not_first | skipped;
    of['\n'] = other_separator | not_first;
    of['#'] = of['"'] = of['*'] = of['%'] = of['+'] = of['<'] = special | not_first;
  }
} Word_bytes;

// Whether a word that begins with c goes out as it stands: c is no
// separator, nor a byte that begins the shorthand, a comment or a literal.
inline bool plain_first_p(uint8_t c) {
  return (Word_bytes.of[c] & (word_byte::separator | word_byte::special)) == 0;
}
// The two forms of plain_words_end, the same answer from each: a byte at a
// time, and sixteen bytes a step where Wide_scans says so. With Copy, the
// bytes from p to where they stop are copied to to, and other bytes up to
// to + (end - p) may be written too.
template <bool Copy> const uint8_t* plain_words_end_by_bytes(const uint8_t* p, const uint8_t* end, uint8_t* to);
template <bool Copy>
[[gnu::target("sse2")]] const uint8_t* plain_words_end_wide(const uint8_t* p, const uint8_t* end, uint8_t* to);

// From p, inside a plain word, to the end of the plain words that follow
// it one space apart: the first space, tab, carriage return or newline that
// is not a single space before another word's first byte; end when none
// comes before end. A word that begins with a separator, a vertical tab, a
// form feed or any of '!' to '+' or '<' is taken for one that needs
// translating. Inline, each of a line's runs costs one call.
inline const uint8_t* plain_words_end(const uint8_t* p, const uint8_t* end) {
  return Wide_scans ? plain_words_end_wide<false>(p, end, nullptr) : plain_words_end_by_bytes<false>(p, end, nullptr);
}
// plain_words_end, its bytes copied to to as the scan goes.
inline const uint8_t* copy_plain_words(const uint8_t* p, const uint8_t* end, uint8_t* to) {
  return Wide_scans ? plain_words_end_wide<true>(p, end, to) : plain_words_end_by_bytes<true>(p, end, to);
}

// Reports "error: ", what, " in '", the line as read and a closing "'", of
// kind; the run stops.
[[noreturn]] void stop_quoting_line(problem kind, const array* what, const line_view* line);

}  // namespace kova
