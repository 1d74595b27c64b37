// sigils: rewrites addressing-mode shorthand ("%ecx", "*(ecx+4)", "*Foo")
// into explicit operand words, passes every other word through, drops
// comments and writes each word followed by one space. It works a line at a
// time, where the line lies in the input buffer or else in a 512-byte buffer,
// so its memory use does not grow with the input.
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
void translate_word(buffered_fd* out, const line_view* line, const slice* word) {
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
  write_byte_buffered(out, ' ');
}

// n bytes from p then a space, buffered as write_bytes_buffered and
// write_byte_buffered would buffer them. With room to spare and the bytes
// readable to readable_end, they are copied a word at a time, the last word
// running on into room that the next write takes.
inline void write_run(buffered_fd* out, const uint8_t* p, int32_t n, const uint8_t* readable_end) {
  stream* b = &out->buffer;
  if (b->size - b->write >= n + 4 && readable_end - p >= n + 3) {
    uint8_t* to = b->data() + b->write;
    for (int32_t i = 0; i < n; i += 4) store_word(to + i, load_word(p + i));
    to[n] = ' ';
    b->write += n + 1;
    return;
  }
  write_bytes_buffered(out, p, n);
  write_byte_buffered(out, ' ');
}

// The words of line from its read index on, translated to out: plain words
// go out as they stand, a run of them one space apart in one write, and
// every other word through translate_word. The scan for plain words may
// look on to scan_end when the line ends in its newline (which ends every
// run of them), and the line's bytes may be read on to readable_end.
void translate_words(buffered_fd* out, line_view* line, const uint8_t* scan_end, const uint8_t* readable_end) {
  const uint8_t* data = line->data;
  const uint8_t* line_end = data + line->write;
  for (;;) {
    const uint8_t* p = data + line->read;
    while (p < line_end && (Word_bytes.of[*p] & word_byte::skipped) != 0) p++;
    line->read = static_cast<int32_t>(p - data);
    // A newline where a word would begin ends the line's words, as the word
    // reader's empty word would.
    if (p >= line_end || *p == '\n') break;
    if (plain_first_p(*p)) {
      const uint8_t* end = plain_words_end(p, scan_end);
      write_run(out, p, static_cast<int32_t>(end - p), readable_end);
      line->read = static_cast<int32_t>(end - data);
      if (end >= line_end || *end == '\n') break;
      continue;
    }
    slice word;
    next_word_or_expression(line, &word);
    if (slice_empty(&word)) break;
    translate_word(out, line, &word);
  }
}

// Every line of io's input from the read index on, to the end of the
// input; the line being translated began at *output_before in the output.
void translate_lines(stage_io* io, stream* line_storage, int32_t* output_before) {
  buffered_fd* in = io->in;
  buffered_fd* out = io->out;
  stream* buffer = &in->buffer;
  stream* output = &out->buffer;
  for (;; io->line++) {
    // A line that lies whole in the input buffer is read where it lies: a
    // line of plain words alone, one space apart, goes out as it stands with
    // a space before its newline, copied as it is scanned when the output
    // has room for all the scan may look at. Any other line is read word by
    // word, past the plain words it begins with.
    const uint8_t* from = buffer->data() + buffer->read;
    const int32_t waiting = buffer->write - buffer->read;
    const uint8_t* limit = from + (waiting < Line_capacity ? waiting : Line_capacity);
    const uint8_t* plain_end = from;
    bool copied = false;  // the bytes up to plain_end lie at the output's write index
    if (waiting > 0 && plain_first_p(*from)) {
      if (output->size - output->write >= limit - from + 2) {
        uint8_t* to = output->data() + output->write;
        plain_end = copy_plain_words(from, limit, to);
        copied = true;
        if (plain_end < limit && *plain_end == '\n') {
          int32_t n = static_cast<int32_t>(plain_end - from);
          to[n] = ' ';
          to[n + 1] = '\n';
          output->write += n + 2;
          buffer->read += n + 1;
          continue;
        }
      } else {
        plain_end = plain_words_end(from, limit);
        if (plain_end < limit && *plain_end == '\n') {
          write_bytes_buffered(out, from, static_cast<int32_t>(plain_end - from));
          write_bytes_buffered(out, reinterpret_cast<const uint8_t*>(" \n"), 2);
          buffer->read += static_cast<int32_t>(plain_end - from) + 1;
          continue;
        }
      }
    }
    line_view line;
    const uint8_t* scan_end;
    const uint8_t* readable_end;
    const uint8_t* newline = plain_end < limit ? find_newline(plain_end, limit) : nullptr;
    if (newline != nullptr) {
      line = line_view{from, 0, static_cast<int32_t>(newline - from) + 1};
      scan_end = limit;
      readable_end = limit;
      buffer->read += line.write;
    } else {
      // Only the bytes up to the write index are ever read, so the old line
      // need not be zeroed.
      line_storage->write = 0;
      line_storage->read = 0;
      read_line_buffered(in, line_storage);
      if (line_storage->write == 0) {
        flush(out);
        stop_if_reported();
        return;
      }
      line = view_of(line_storage);
      scan_end = line_storage->data() + line_storage->write;
      readable_end = line_storage->data() + Line_capacity;
      plain_end = from;
      copied = false;
    }
    *output_before = output->write;
    const int32_t plain = static_cast<int32_t>(plain_end - from);
    if (plain > 0) {
      if (copied) {
        output->write += plain;
        write_byte_buffered(out, ' ');
      } else {
        write_run(out, line.data, plain, readable_end);
      }
      line.read = plain;
    }
    translate_words(out, &line, scan_end, readable_end);
    write_buffered(out, Line_end);
  }
}

}  // namespace

void kova_sigils(stage_io* io) {
  stream_of<Line_capacity> line_storage;
  int32_t output_before = 0;
  io->line = 1;
  // Where every error is asked for (the output is then a text in place), a
  // refused line leaves an empty line, so the lines keep their numbers, and
  // the lines after it go on under a trap armed anew.
  while (!within_line([&] { translate_lines(io, &line_storage.s, &output_before); })) {
    if (in_place_p(io->out)) io->out->buffer.write = output_before;
    write_buffered(io->out, Line_end);
    io->line++;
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
