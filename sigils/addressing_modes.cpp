// Addressing-mode emission. Only the 32-bit displacement form is ever chosen,
// even for small or zero displacements: one form per operand keeps the
// output predictable, at the cost of a few bytes.
#include "sigils/addressing_modes.h"

#include "core/fixtures.h"
#include "core/number_text.h"
#include "core/scanning.h"
#include "sigils/check_support.h"
#include "sigils/registers.h"

namespace kova {

namespace {

constexpr int32_t Esp = 4;       // as a base: r/m 4 means "a SIB byte follows"
constexpr int32_t Ebp = 5;       // as a base under mod 0: r/m 5 means "absolute"
constexpr int32_t No_index = 4;  // the SIB index field for "no index"

// The name of a register operand: the text after its sigil, up to a '/'.
slice operand_value(const slice* word) {
  // Starting one past the sigil and stopping at '/' turns "%xmm0/x32" into "xmm0". The slice
  // points into the word's own bytes, so it is good only as long as they are.
  slice value;
  next_token_from_slice(word->start + 1, word->end, '/', &value);
  return value;
}

// An operand's words with every field's number as "0x00000000", and where
// each field's number begins: the text is copied and its numbers set, in
// the output buffer itself when it has room (which is what a write there
// does), or else apart and then buffered in one write (which flushes at the
// same points as a write of each piece).
constexpr char Direct_text[] = "3/mod/direct 0x00000000/rm32";
constexpr int32_t Direct_rm = 13;
constexpr char Sib_text[] =
    "2/mod/*+disp32 4/rm32/sib 0x00000000/base 0x00000000/index 0x00000000/scale 0x00000000/disp32";
constexpr int32_t Sib_base = 26, Sib_index = 42, Sib_scale = 59, Sib_displacement = 76;
constexpr char Displaced_text[] = "2/mod/*+disp32 0x00000000/rm32 0x00000000/disp32";
constexpr int32_t Displaced_rm = 15, Displaced_displacement = 31;
constexpr char Indirect_text[] = "0/mod/indirect 0x00000000/rm32";
constexpr int32_t Indirect_rm = 15;

constexpr bool number_at_p(const char* text, int32_t at) {
  for (int32_t i = 0; i < Int32_hex_length; i++) {
    if (text[at + i] != (i == 1 ? 'x' : '0')) return false;
  }
  return text[at + Int32_hex_length] == '/';
}
static_assert(number_at_p(Direct_text, Direct_rm));
static_assert(number_at_p(Sib_text, Sib_base) && number_at_p(Sib_text, Sib_index) && number_at_p(Sib_text, Sib_scale) &&
              number_at_p(Sib_text, Sib_displacement));
static_assert(number_at_p(Displaced_text, Displaced_rm) && number_at_p(Displaced_text, Displaced_displacement));
static_assert(number_at_p(Indirect_text, Indirect_rm));

// An operand's text being filled in, at bytes.
template <int32_t N> struct operand_text {
  uint8_t* bytes;
  bool in_buffer;
  uint8_t spare[N - 1];
};

template <int32_t N> void begin_text(operand_text<N>* t, buffered_fd* out, const char (&text)[N]) {
  stream* b = &out->buffer;
  t->in_buffer = b->size - b->write >= N - 1;
  t->bytes = t->in_buffer ? b->data() + b->write : t->spare;
  __builtin_memcpy(t->bytes, text, N - 1);
}

template <int32_t N> void end_text(operand_text<N>* t, buffered_fd* out) {
  if (t->in_buffer) {
    out->buffer.write += N - 1;
  } else {
    write_bytes_buffered(out, t->spare, N - 1);
  }
}

// The number at to, which reads "0x00000000", set to value as int32_hex_text
// writes it; a register's number and most scales are below 16, and set only
// the last digit.
void set_number(uint8_t* to, int32_t value) {
  if (static_cast<uint32_t>(value) < 16) {
    to[Int32_hex_length - 1] = Hex_digit_chars[value];
  } else {
    int32_hex_text(value, *reinterpret_cast<uint8_t(*)[Int32_hex_length]>(to));
  }
}

}  // namespace

void emit_direct_mode(buffered_fd* out, const slice* word) {
  slice name = operand_value(word);
  int32_t number = register_number(&name, "Registers"_a);
  operand_text<sizeof Direct_text> t;
  begin_text(&t, out, Direct_text);
  set_number(t.bytes + Direct_rm, number);
  end_text(&t, out);
}

void emit_indirect_mode(buffered_fd* out, int32_t base, int32_t index, int32_t scale, int32_t displacement) {
  if (base == Ebp || base == Esp || index != No_index) {
    operand_text<sizeof Sib_text> t;
    begin_text(&t, out, Sib_text);
    set_number(t.bytes + Sib_base, base);
    set_number(t.bytes + Sib_index, index);
    set_number(t.bytes + Sib_scale, scale);
    set_number(t.bytes + Sib_displacement, displacement);
    end_text(&t, out);
  } else if (displacement != 0) {
    operand_text<sizeof Displaced_text> t;
    begin_text(&t, out, Displaced_text);
    set_number(t.bytes + Displaced_rm, base);
    set_number(t.bytes + Displaced_displacement, displacement);
    end_text(&t, out);
  } else {
    operand_text<sizeof Indirect_text> t;
    begin_text(&t, out, Indirect_text);
    set_number(t.bytes + Indirect_rm, base);
    end_text(&t, out);
  }
}

int32_t absolute_operand_p(const slice* word) {
  // Tested first because "(ecx)" is no register name and would otherwise count as an absolute
  // address.
  if (word->start + 1 < word->end && word->start[1] == '(') return 0;
  slice name = operand_value(word);
  // Register names match in lower case only, so "*EAX" is taken as a label, while "*bh" is a
  // register.
  return register_name_p(&name) ? 0 : 1;
}

void emit_absolute_mode(buffered_fd* out, const slice* word) {
  // Unlike operand_value, this does not cut at '/', so "*Foo/imm32" gives "Foo/imm32/disp32". The
  // text is copied without being evaluated, which lets a label pass through to later stages.
  slice address{word->start + 1, word->end};
  write_buffered(out, "0/mod/indirect 5/rm32/.disp32 "_a);
  write_slice_buffered(out, &address);
  write_buffered(out, "/disp32"_a);
}

namespace {

// Both the stream and the buffer in front of it are wiped, or text from an earlier case could turn
// up in the next comparison.
void clear_output() {
  wipe_stream(Fixture_output_stream);
  wipe_buffered(Fixture_output_buffered_fd);
}

void check_output(const array* expected, const array* name) {
  // The emitters leave their text in the buffer, and the comparison reads the stream, so the flush
  // has to come first.
  flush(Fixture_output_buffered_fd);
  check_ints_equal_named(stream_data_equal(Fixture_output_stream, expected), 1, name, ""_a);
}

// Each case's word through emit, compared with the text it should give.
template <int32_t N> void check_word_emissions(const text_case (&cases)[N], void (*emit)(buffered_fd*, const slice*)) {
  for (const text_case& c : cases) {
    clear_output();
    slice word = slice_of_array(c.input);
    emit(Fixture_output_buffered_fd, &word);
    check_output(c.expected, c.name);
  }
}

// "%eax", "%al" and "%xmm0" all give 0: the output carries the register's number, not its width or
// kind.
constexpr text_case Direct_cases[] = {
    {"%eax"_a, "3/mod/direct 0x00000000/rm32"_a, "test-emit-direct-mode/0"_a},
    {"%edi"_a, "3/mod/direct 0x00000007/rm32"_a, "test-emit-direct-mode/1"_a},
    {"%al"_a, "3/mod/direct 0x00000000/rm32"_a, "test-emit-direct-mode/al"_a},
    {"%xmm0/x32"_a, "3/mod/direct 0x00000000/rm32"_a, "test-emit-direct-mode/xmm0"_a},
};

}  // namespace

KOVA_CHECK(test_emit_direct_mode) { check_word_emissions(Direct_cases, emit_direct_mode); }

namespace {

struct indirect_case {
  int32_t base, index, scale, displacement;
  const array* expected;
  const array* name;
};

// The rows reach each branch of emit_indirect_mode; the last has scale 2 without an index, and no
// scale word comes out.
constexpr indirect_case Indirect_cases[] = {
    {0, 4, 0, 0, "0/mod/indirect 0x00000000/rm32"_a, "test-emit-indirect-mode"_a},
    {7, 4, 0, 0, "0/mod/indirect 0x00000007/rm32"_a, "test-emit-indirect-mode-2"_a},
    {6, 4, 0, 4, "2/mod/*+disp32 0x00000006/rm32 0x00000004/disp32"_a, "test-emit-indirect-mode-with-disp"_a},
    {6, 4, 0, -4, "2/mod/*+disp32 0x00000006/rm32 0xfffffffc/disp32"_a, "test-emit-indirect-mode-with-disp"_a},
    {6, 1, 2, 4,
     "2/mod/*+disp32 4/rm32/sib 0x00000006/base 0x00000001/index 0x00000002/scale 0x00000004/disp32"_a,
     "test-emit-indirect-mode-with-sib"_a},
    {5, 0, 0, 0,
     "2/mod/*+disp32 4/rm32/sib 0x00000005/base 0x00000000/index 0x00000000/scale 0x00000000/disp32"_a,
     "test-emit-indirect-mode-ebp"_a},
    {4, 0, 0, 0,
     "2/mod/*+disp32 4/rm32/sib 0x00000004/base 0x00000000/index 0x00000000/scale 0x00000000/disp32"_a,
     "test-emit-indirect-mode-esp"_a},
    {1, 4, 2, 4, "2/mod/*+disp32 0x00000001/rm32 0x00000004/disp32"_a,
     "test-emit-indirect-mode-no-index-drops-scale"_a},
};

}  // namespace

KOVA_CHECK(test_emit_indirect_mode) {
  for (const indirect_case& c : Indirect_cases) {
    clear_output();
    emit_indirect_mode(Fixture_output_buffered_fd, c.base, c.index, c.scale, c.displacement);
    check_output(c.expected, c.name);
  }
}

namespace {

constexpr int_case Absolute_cases[] = {
    {"*ecx"_a, 0, "test-absolute-operand?/register"_a},
    {"*ecx/foo"_a, 0, "test-absolute-operand?/register-with-metadata"_a},
    {"*(ecx)"_a, 0, "test-absolute-operand?/expression"_a},
    {"*bh"_a, 0, "test-absolute-operand?/byte-register"_a},
    {"*Foo"_a, 1, "test-absolute-operand?/name"_a},
    {"*EAX"_a, 1, "test-absolute-operand?/upper-case-name"_a},
};

constexpr text_case Absolute_emission_cases[] = {
    {"*Foo"_a, "0/mod/indirect 5/rm32/.disp32 Foo/disp32"_a, "test-emit-absolute-mode"_a},
    {"*Foo/imm32"_a, "0/mod/indirect 5/rm32/.disp32 Foo/imm32/disp32"_a, "test-emit-absolute-mode-keeps-metadata"_a},
};

}  // namespace

KOVA_CHECK(test_absolute_operand_p) {
  for (const int_case& c : Absolute_cases) {
    slice word = slice_of_array(c.input);
    check_ints_equal_named(absolute_operand_p(&word), c.expected, c.name, ""_a);
  }
}

KOVA_CHECK(test_emit_absolute_mode) { check_word_emissions(Absolute_emission_cases, emit_absolute_mode); }

}  // namespace kova
