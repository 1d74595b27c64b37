// sigils: rewrites addressing-mode shorthand ("%ecx", "*(ecx+4)", "*Foo")
// into explicit operand words, passes every other word through, drops
// comments and writes each word followed by one space. It works a line at a
// time in a 512-byte buffer, so its memory use does not grow with the input.
#include "core/fixtures.h"
#include "core/limits.h"
#include "sigils/addressing_modes.h"
#include "sigils/check_support.h"
#include "sigils/effective_address.h"
#include "sigils/sigils.h"
#include "sigils/words.h"

namespace kova {

namespace {

// One word of line, translated to out and followed by a space.
void translate_word(buffered_fd* out, stream* line, const slice* word) {
  uint8_t first = word->start[0];
  switch (first) {
    case '#':
      return;
    case '%':
      emit_direct_mode(out, word);
      break;
    case '*':
      if (absolute_operand_p(word)) {
        emit_absolute_mode(out, word);
      } else {
        effective_address a = parse_effective_address(word, line);
        emit_indirect_mode(out, a.base, a.index, a.scale, a.displacement);
      }
      break;
    case '+':
    case '<':
      stop_quoting_line(problem::sigil_outside_expression,
                        first == '+' ? "'+' only permitted within '*(...)'"_a : "'<' only permitted within '*(...)'"_a,
                        line);
    default:
      write_slice_buffered(out, word);
  }
  write_buffered(out, " "_a);
}

// What a byte is to the word reader where a word may begin: most words are
// passed through as they stand, and a word whose first byte is none of the
// special ones is taken here, without the checks of the shorthand.
enum byte_class : uint8_t { Word_byte, Special_first, Separator, Line_break };
constexpr struct byte_classes {
  uint8_t of[256];
  constexpr byte_classes() : of{} {
    of[' '] = of['\t'] = of['\r'] = Separator;
    of['\n'] = Line_break;
    of['#'] = of['"'] = of['*'] = of['%'] = of['+'] = of['<'] = Special_first;
  }
} Classes;

// Skips the separators before the next word; when that word is a plain one,
// writes it and its space and moves past it. False when the word (or the
// line's end) is next_word_or_expression's to read.
inline bool pass_plain_word(buffered_fd* out, stream* line) {
  const uint8_t* data = line->data();
  int32_t i = line->read;
  int32_t n = line->write;
  while (i < n && Classes.of[data[i]] == Separator) i++;
  line->read = i;
  if (i >= n || Classes.of[data[i]] != Word_byte) return false;
  int32_t end = i + 1;
  while (end < n && Classes.of[data[end]] < Separator) end++;
  write_bytes_buffered(out, data + i, end - i);
  write_byte_buffered(out, ' ');
  line->read = end;
  return true;
}

// Whether a whole line, newline included, is plain words alone, one space
// apart, with no space before the first or after the last: then what the
// word loop would write is the line itself with a space before its newline.
bool plain_line_p(const slice* whole) {
  const uint8_t* p = whole->start;
  const uint8_t* newline = whole->end - 1;
  if (p == newline || Classes.of[*p] != Word_byte) return false;
  for (; p < newline; p++) {
    if (Classes.of[*p] == Separator && (*p != ' ' || Classes.of[p[1]] != Word_byte)) return false;
  }
  return true;
}

}  // namespace

void kova_sigils(stage_io* io) {
  buffered_fd* in = io->in;
  buffered_fd* out = io->out;
  stream_of<Line_capacity> line_storage;
  stream* line = &line_storage.s;
  for (io->line = 1;; io->line++) {
    // Most lines of plain words go out as they stand, taken where they lie
    // in the input buffer; any other line is copied and read word by word.
    slice whole;
    const int32_t before = in->buffer.read;
    if (take_buffered_line(in, Line_capacity, &whole)) {
      if (plain_line_p(&whole)) {
        write_bytes_buffered(out, whole.start, static_cast<int32_t>(whole.end - whole.start) - 1);
        write_bytes_buffered(out, reinterpret_cast<const uint8_t*>(" \n"), 2);
        continue;
      }
      in->buffer.read = before;
    }
    // Only the bytes up to the write index are ever read, so the old line
    // need not be zeroed.
    line->write = 0;
    line->read = 0;
    read_line_buffered(in, line);
    if (line->write == 0) {
      flush(out);
      stop_if_reported();
      return;
    }
    // Where every error is asked for (the output is then a text in place),
    // a refused line leaves an empty line, so the lines keep their numbers.
    const int32_t output_before = out->buffer.write;
    if (!within_line([&] {
          for (;;) {
            if (pass_plain_word(out, line)) continue;
            slice word;
            next_word_or_expression(line, &word);
            if (slice_empty(&word)) break;
            translate_word(out, line, &word);
          }
        })) {
      if (in_place_p(out)) out->buffer.write = output_before;
    }
    write_buffered(out, Line_end);
  }
}

namespace {

constexpr text_case Translation_cases[] = {
    {"== abcd 0x1"_a, "== abcd 0x1 \n"_a, "test-kova-sigils-passes-most-words-through"_a},
    {"ab %ecx"_a, "ab 3/mod/direct 0x00000001/rm32 \n"_a, "test-kova-sigils-direct-mode"_a},
    {"ab %ecx/foo"_a, "ab 3/mod/direct 0x00000001/rm32 \n"_a, "test-kova-sigils-direct-mode-with-metadata"_a},
    {"ab *ecx"_a, "ab 0/mod/indirect 0x00000001/rm32 \n"_a, "test-kova-sigils-register-indirect-mode"_a},
    {"ab *ecx/foo"_a, "ab 0/mod/indirect 0x00000001/rm32 \n"_a,
     "test-kova-sigils-register-indirect-mode-with-metadata"_a},
    {"ab *(ecx)"_a, "ab 0/mod/indirect 0x00000001/rm32 \n"_a,
     "test-kova-sigils-register-indirect-mode-without-displacement"_a},
    {"ab *(ecx+4)"_a, "ab 2/mod/*+disp32 0x00000001/rm32 0x00000004/disp32 \n"_a,
     "test-kova-sigils-register-indirect-mode-with-displacement"_a},
    {"ab *(ecx + edx<<3 + 4)"_a,
     "ab 2/mod/*+disp32 4/rm32/sib 0x00000001/base 0x00000002/index 0x00000003/scale 0x00000004/disp32 \n"_a,
     "test-kova-sigils-register-indirect-mode-with-sib-byte"_a},
    {"ab *(ecx + edx<<3 - 4)"_a,
     "ab 2/mod/*+disp32 4/rm32/sib 0x00000001/base 0x00000002/index 0x00000003/scale 0xfffffffc/disp32 \n"_a,
     "test-kova-sigils-register-indirect-mode-with-sib-byte-negative-displacement"_a},
    {"ab *Foo"_a, "ab 0/mod/indirect 5/rm32/.disp32 Foo/disp32 \n"_a, "test-kova-sigils-indirect-mode-without-register"_a},
    {"2 3 # comment 4 inline with other contents"_a, "2 3 \n"_a, "test-kova-sigils-drops-comments"_a},
    {"  \"a b\"  \"c\\\"d\"/x 2/mod/*+disp32"_a, "\"a b\" \"c\\\"d\"/x 2/mod/*+disp32 \n"_a,
     "test-kova-sigils-passes-literals-through"_a},
    {"ab\t%ecx\t\t*(ecx\t+ 4)\tcd"_a, "ab 3/mod/direct 0x00000001/rm32 2/mod/*+disp32 0x00000001/rm32 0x00000004/disp32 cd \n"_a,
     "test-kova-sigils-tab-separates-words"_a},
    {"ab %ecx\r\n\r\ncd"_a, "ab 3/mod/direct 0x00000001/rm32 \n\ncd \n"_a, "test-kova-sigils-crlf-lines"_a},
    {"ab cd\n  ef  gh\nij\t%ecx\n"_a, "ab cd \nef gh \nij 3/mod/direct 0x00000001/rm32 \n"_a, "test-kova-sigils-plain-lines"_a},
    {""_a, ""_a, "test-kova-sigils-empty-input"_a},
};

}  // namespace

KOVA_CHECK(test_kova_sigils) {
  for (const text_case& c : Translation_cases) {
    fill_stream(Fixture_input_stream, c.input);
    wipe_buffered(Fixture_input_buffered_fd);
    wipe_stream(Fixture_output_stream);
    wipe_buffered(Fixture_output_buffered_fd);
    run_fixture_stage(kova_sigils);
    flush(Fixture_output_buffered_fd);
    check_ints_equal_named(stream_data_equal(Fixture_output_stream, c.expected), 1, c.name, ""_a);
  }
}

}  // namespace kova
