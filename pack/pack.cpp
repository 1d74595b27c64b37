// pack: operand words to byte words, a line at a time, into one output
// stream that reaches out only once the whole input was accepted, so a
// failure leaves nothing half-written. The stream is a 16 MiB mapping of its
// own (the Heap has 8 MiB), made on the first run so that a refusal is
// reported rather than the program refused at its start, and whose indexes
// alone are reset for each run, so pages a run never writes are never touched. Each word is read once: its value and
// field in one walk over its bytes, and what an instruction writes after its
// checks (opcode bytes, immediates) is kept from that reading. The byte just
// past a line's content is always a separator (its CR or newline, or one
// put there), so the walk within a word needs no test for the line's end.
// An instruction's checks against the table are made once for each shape
// of instruction a run meets (see instruction_shape): a program repeats a
// few shapes over thousands of lines.
#include "pack/pack.h"

#include "core/limits.h"
#include "core/names.h"
#include "core/instructions.h"
#include "core/notation.h"
#include "core/number_text.h"
#include "core/scanning.h"

namespace kova {


namespace {

constexpr int32_t Survey_line_capacity = Line_capacity;  // the longest line survey reads, newline included
constexpr int32_t Line_word_capacity = Pack_line_capacity / 2;  // a word and the separator after it take 2 bytes or more

constinit allocation_descriptor Output_memory{nullptr, nullptr};
constexpr int32_t Give_back_step = 0x10000;  // the input given back 64 KiB at a time

// The output stream: 16 MiB of pack's own, mapped at the first run, or
// where the run's settings ask for it and the output is a stream, that
// stream itself, written in place.
stream* fresh_output(const stage_io* io) {
  stream* s;
  if (io->settings->in_place && io->out->t.is_stream()) {
    s = io->out->t.s;
  } else {
    constexpr int32_t Mapped = static_cast<int32_t>(sizeof(stream)) + Pack_output_capacity;
    if (Output_memory.current == nullptr && try_map_segment(Mapped, &Output_memory) < 0)
      fatal("pack: cannot map the 16 MiB that its output takes (ulimit -v may be too small)\n"_a);
    s = reinterpret_cast<stream*>(Output_memory.current);
    s->size = Pack_output_capacity;
  }
  s->write = 0;
  s->read = 0;
  return s;
}

// What a byte is to the line reader, one table load a byte: a separator
// between words (space, tab, CR, and the newline that ends a line), a slash
// between a word's value and its metadata, or plain (a digit's value is
// Hex_digit_values').
enum byte_kind : uint8_t { Plain, Slash, Separator };
constexpr struct byte_classes {
  byte_kind kind[256];
  constexpr byte_classes() : kind{} {
    kind[' '] = kind['\t'] = kind['\r'] = kind['\n'] = Separator;
    kind['/'] = Slash;
  }
} Bytes;

// --- operand fields ---

enum field_id : int32_t { Mod, Rm32, R32, Subop, Base, Index, Scale, Disp8, Disp16, Disp32, Imm8, Imm16, Imm32, Field_count };
constexpr int32_t No_field = -1;

// An operand name (and its first and last bytes, by which it is looked up),
// the range of its value's signed 32-bit reading (as the messages give it),
// and its width in bytes (0 for ModR/M and SIB fields).
struct field_spec {
  const array* name;
  uint8_t first;
  uint8_t last;
  int32_t low;
  int32_t high;
  const array* range;
  int32_t width;
  uint32_t head;  // the name's first four bytes (its three, for a name of three) as a word
  uint32_t tail;  // its last four
};

// Bytes [at, at + n) of a name as a little-endian word.
template <fixed_string Name> constexpr uint32_t name_bytes(int32_t at, int32_t n) {
  uint32_t w = 0;
  for (int32_t i = 0; i < n; i++) w |= static_cast<uint32_t>(static_cast<uint8_t>(Name.chars[at + i])) << (8 * i);
  return w;
}

template <fixed_string Name>
constexpr field_spec field(int32_t low, int32_t high, const array* range, int32_t width) {
  constexpr int32_t length = static_cast<int32_t>(sizeof(Name.chars)) - 1;
  return field_spec{&Array_literal<Name>, static_cast<uint8_t>(Name.chars[0]), static_cast<uint8_t>(Name.chars[length - 1]),
                    low, high, range, width, name_bytes<Name>(0, length < 4 ? length : 4),
                    name_bytes<Name>(length < 4 ? 0 : length - 4, length < 4 ? length : 4)};
}

constexpr field_spec Fields[Field_count] = {
    field<"mod">(0, 3, "0 to 3"_a, 0),
    field<"rm32">(0, 7, "0 to 7"_a, 0),
    field<"r32">(0, 7, "0 to 7"_a, 0),
    field<"subop">(0, 7, "0 to 7"_a, 0),
    field<"base">(0, 7, "0 to 7"_a, 0),
    field<"index">(0, 7, "0 to 7"_a, 0),
    field<"scale">(0, 3, "0 to 3"_a, 0),
    field<"disp8">(-128, 255, "-128 to 255"_a, 1),
    field<"disp16">(-32768, 65535, "-32768 to 65535"_a, 2),
    field<"disp32">(INT32_MIN, INT32_MAX, ""_a, 4),
    field<"imm8">(-128, 255, "-128 to 255"_a, 1),
    field<"imm16">(-32768, 65535, "-32768 to 65535"_a, 2),
    field<"imm32">(INT32_MIN, INT32_MAX, ""_a, 4),
};

constexpr int32_t Displacements[] = {Disp8, Disp32};  // disp16 is never taken

bool modrm_or_sib_field_p(int32_t f) { return f >= Mod && f <= Scale; }
bool immediate_field_p(int32_t f) { return f >= Imm8; }
bool field_width_p(int32_t f) { return f >= Disp8; }
uint32_t field_bit(int32_t f) { return 1u << f; }

// --- the run and its one form of error ---

struct pack_run {
  stream* output;
  buffered_fd* err;    // the report being made, once an error is met
  slice line;          // the current line, without its newline and a trailing CR
  int32_t line_start;  // where the current output line begins in output
  bool splits;         // a data line may go on over several output lines
  stage_io* io;        // its line is the input line being packed
  stream* origins;     // where each output line came from, when asked
};

// Starts the report of an error, "Error: " its lead.
void begin_error(pack_run* r, problem kind = problem::pack_error) { r->err = begin_report(kind, "Error: "_a); }

void say(pack_run* r, const array* text) { write_buffered(r->err, text); }
void say_slice(pack_run* r, const slice* s) { write_slice_buffered(r->err, s); }
void say_digit(pack_run* r, int32_t n) { write_byte_buffered(r->err, '0' + n); }

// Every message ends by quoting the line after lead, then the run stops.
[[noreturn]] void end_error_quoting(pack_run* r, const array* lead) {
  end_report_body();
  say(r, lead);
  say_slice(r, &r->line);
  say(r, "'\n"_a);
  end_report();
}

[[noreturn]] void end_error(pack_run* r) { end_error_quoting(r, " in '"_a); }

[[noreturn]] void fail(pack_run* r, const array* what) {
  begin_error(r);
  say(r, what);
  end_error(r);
}

// "Error: 'WORD'" and what is wrong with it.
[[noreturn]] void fail_word(pack_run* r, const slice* word, const array* what, problem kind = problem::pack_error) {
  begin_error(r, kind);
  report_word(word);
  say(r, "'"_a);
  say_slice(r, word);
  say(r, "'"_a);
  say(r, what);
  end_error(r);
}

// --- output ---

int32_t slice_length(const slice* s) { return static_cast<int32_t>(s->end - s->start); }

void reserve(pack_run* r, int32_t n) {
  if (r->output->size - r->output->write < n) fail(r, "packed output over 16 MiB"_a);
}

// The put_ writers fill room that reserve has made.
void put_byte(pack_run* r, uint8_t c) { r->output->data()[r->output->write++] = c; }

void put_bytes(pack_run* r, const uint8_t* bytes, int32_t n) {
  memcpy(r->output->data() + r->output->write, bytes, static_cast<size_t>(n));
  r->output->write += n;
}

// Two lower-case hex digits and a space: the three bytes of a byte word.
void put_byte_word(pack_run* r, int32_t value) {
  uint8_t* to = r->output->data() + r->output->write;
  to[0] = Hex_digit_chars[(value >> 4) & 0xf];
  to[1] = Hex_digit_chars[value & 0xf];
  to[2] = ' ';
  r->output->write += 3;
}

// The input line an output line came from, for the driver; a full stream
// stops as write_int stops.
void note_origin(stream* origins, int32_t line) {
  if (origins->size - origins->write < 4) {
    write_int(origins, line);
    return;
  }
  store_word(origins->data() + origins->write, static_cast<uint32_t>(line));
  origins->write += 4;
}

// Ends the output line; survey refuses a longer line than it reads, so pack does.
inline void finish_output_line(pack_run* r) {
  reserve(r, 1);
  put_byte(r, '\n');
  if (r->output->write - r->line_start > Survey_line_capacity)
    fail(r, "packed line over 512 bytes, the longest line survey reads"_a);
  r->line_start = r->output->write;
  if (r->origins != nullptr) note_origin(r->origins, r->io->line);
}

// Room for a word of n bytes, its space included: a data line that would
// outgrow survey's line goes on in a new output line (no distance in data
// depends on where its line ends).
void begin_word(pack_run* r, int32_t n) {
  int32_t used = r->output->write - r->line_start;
  if (r->splits && used > 0 && used + n + 1 > Survey_line_capacity) finish_output_line(r);
  reserve(r, n);
}

inline void emit_byte_word(pack_run* r, int32_t value) {
  begin_word(r, 3);
  put_byte_word(r, value);
}

// width byte words, least significant first.
void emit_bytes(pack_run* r, int32_t value, int32_t width) {
  uint32_t v = static_cast<uint32_t>(value);
  for (int32_t i = 0; i < width; i++) emit_byte_word(r, static_cast<int32_t>((v >> (8 * i)) & 0xff));
}

// NAME/FIELD, for survey to resolve.
void emit_reference(pack_run* r, const slice* name, int32_t field) {
  const array* metadata = Fields[field].name;
  int32_t name_length = slice_length(name);
  int32_t metadata_length = static_cast<int32_t>(metadata->count);
  begin_word(r, name_length + 1 + metadata_length + 1);
  put_bytes(r, name->start, name_length);
  put_byte(r, '/');
  put_bytes(r, metadata->data(), metadata_length);
  put_byte(r, ' ');
}

void emit_slice(pack_run* r, const slice* s) {
  reserve(r, slice_length(s));
  put_bytes(r, s->start, slice_length(s));
}

// The general registers, the MMX and SSE ones and the segment registers,
// as commentary may name them: each name as a word of its bytes, looked at
// only for a component that begins as a register name may, and found by
// that word's hash among slots that are never more than half full.
struct named_register_row {
  uint32_t name;
  uint8_t register_class;
  int32_t number;
};

constexpr uint32_t name_word(const uint8_t* bytes, int32_t n) {
  uint32_t w = 0;
  for (int32_t i = 0; i < n; i++) w |= static_cast<uint32_t>(bytes[i]) << (8 * i);
  return w;
}

constexpr int32_t Register_name_rows = 8 * 5 + 6;
constexpr int32_t Register_slots = 128;

constexpr int32_t register_slot(uint32_t name) { return static_cast<int32_t>((name * 0x9e3779b1u) >> 25); }

constexpr struct register_names {
  named_register_row rows[Register_name_rows];
  int8_t slots[Register_slots];  // a row, -1 for none
  bool may_begin[256];
  constexpr register_names() : rows{}, slots{}, may_begin{} {
    for (int8_t& slot : slots) slot = -1;
    const char* general[3][8] = {{"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"},
                                 {"ax", "cx", "dx", "bx", "sp", "bp", "si", "di"},
                                 {"al", "cl", "dl", "bl", "ah", "ch", "dh", "bh"}};
    const char* mm[8] = {"mm0", "mm1", "mm2", "mm3", "mm4", "mm5", "mm6", "mm7"};
    const char* xmm[8] = {"xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7"};
    const char* sreg[6] = {"es", "cs", "ss", "ds", "fs", "gs"};
    const uint8_t classes[3] = {Class_r32, Class_r16, Class_r8};
    int32_t k = 0;
    auto add = [&](const char* name, uint8_t c, int32_t n) {
      uint8_t bytes[4] = {};
      int32_t length = 0;
      while (name[length] != 0) {
        bytes[length] = static_cast<uint8_t>(name[length]);
        length++;
      }
      rows[k] = named_register_row{name_word(bytes, length), c, n};
      int32_t slot = register_slot(rows[k].name);
      while (slots[slot] >= 0) slot = (slot + 1) & (Register_slots - 1);
      slots[slot] = static_cast<int8_t>(k++);
      may_begin[bytes[0]] = true;
    };
    for (int32_t c = 0; c < 3; c++) {
      for (int32_t n = 0; n < 8; n++) add(general[c][n], classes[c], n);
    }
    for (int32_t n = 0; n < 8; n++) add(mm[n], Class_mm, n);
    for (int32_t n = 0; n < 8; n++) add(xmm[n], Class_xmm, n);
    for (int32_t n = 0; n < 6; n++) add(sreg[n], Class_sreg, n);
  }
} Register_names;

// The class and number of a register name; false for a name of none.
inline bool register_of_name(const slice* name, uint8_t* register_class, int32_t* number) {
  int32_t n = slice_length(name);
  if (n < 2 || n > 4 || !Register_names.may_begin[*name->start]) return false;
  uint32_t w = name_word(name->start, n);
  for (int32_t slot = register_slot(w);; slot = (slot + 1) & (Register_slots - 1)) {
    if (Register_names.slots[slot] < 0) return false;
    const named_register_row& row = Register_names.rows[Register_names.slots[slot]];
    if (row.name != w) continue;
    *register_class = row.register_class;
    *number = row.number;
    return true;
  }
}

// --- words ---

// The operand names are 3 to 6 bytes long, and within one length no two
// share the sum of their first and last bytes (mod 16): so a component is
// compared with one name at most, found by that sum and its length.
constexpr int32_t Shortest_name = 3;
constexpr int32_t Longest_name = 6;

constexpr int32_t name_slot(uint8_t first, uint8_t last) { return (first + last) & 15; }

// Called only when two names would share a slot; not constexpr, so that
// building the table below then fails to compile.
void two_names_share_a_slot() {}

constexpr struct name_slots {
  int32_t field[Longest_name - Shortest_name + 1][16];
  constexpr name_slots() : field{} {
    for (auto& by_length : field) {
      for (int32_t& f : by_length) f = No_field;
    }
    for (int32_t f = 0; f < Field_count; f++) {
      int32_t& slot = field[Fields[f].name->count - Shortest_name][name_slot(Fields[f].first, Fields[f].last)];
      if (slot != No_field) two_names_share_a_slot();
      slot = f;
    }
  }
} Names;

bool same_bytes(const uint8_t* a, const uint8_t* b, int32_t n) {
  for (int32_t i = 0; i < n; i++) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// The field a metadata component names, or No_field. A component is
// followed by a slash or a separator, so a word from its start is read
// within the line even for a component of three bytes.
int32_t field_named(const uint8_t* component, int32_t length) {
  if (length < Shortest_name || length > Longest_name) return No_field;
  int32_t f = Names.field[length - Shortest_name][name_slot(component[0], component[length - 1])];
  if (f == No_field) return No_field;
  uint32_t head = load_word(component);
  if (length == 3) head &= 0xffffff;
  if (head != Fields[f].head || (length > 4 && load_word(component + length - 4) != Fields[f].tail)) return No_field;
  return f;
}

// A word of the line, read in one walk over its bytes: where it lies, its
// value (the first run of bytes between slashes) and a bit for each field
// its metadata components name (none for a string literal).
struct line_word {
  slice word;
  slice value;
  uint32_t named;
  const uint8_t* commentary;  // the first metadata component that names no field ("/eax", "/copy"); null: none
  bool opaque;                // a component "opaque"
};

// Whether a component is "opaque".
inline bool opaque_mark_p(const uint8_t* component, int32_t length) {
  constexpr uint32_t Opaq = 'o' | 'p' << 8 | 'a' << 16 | static_cast<uint32_t>('q') << 24;
  return length == 6 && load_word(component) == Opaq && component[4] == 'u' && component[5] == 'e';
}

// Past a run of plain bytes, four a step; the separator past the line's
// content stops it.
const uint8_t* skip_plain(const uint8_t* q) {
  for (;; q += 4) {
    if (Bytes.kind[q[0]] != Plain) return q;
    if (Bytes.kind[q[1]] != Plain) return q + 1;
    if (Bytes.kind[q[2]] != Plain) return q + 2;
    if (Bytes.kind[q[3]] != Plain) return q + 3;
  }
}

// The next word of the line from *p into *to, a string literal kept whole;
// an empty word at the end of the line or at a comment.
inline void read_line_word(const slice* line, const uint8_t** p, line_word* to) {
  line_word& w = *to;
  const uint8_t* q = *p;
  const uint8_t* end = line->end;
  while (q < end && Bytes.kind[*q] == Separator) q++;
  w.named = 0;
  w.commentary = nullptr;
  w.opaque = false;
  if (q == end || *q == '#') {
    *p = end;
    w.word = w.value = slice{end, end};
    return;
  }
  w.word.start = q;
  if (*q == '"') {
    w.value = slice{q, q};
    q = skip_string_in_slice(q, end);
    while (q < end && Bytes.kind[*q] != Separator) q++;
  } else {
    // The separator at end stops each loop.
    while (*q == '/') q++;  // leading slashes: separators before the value
    w.value.start = q;
    q = skip_plain(q);
    w.value.end = q;
    while (*q == '/') {
      const uint8_t* component = ++q;
      q = skip_plain(q);
      int32_t f = field_named(component, static_cast<int32_t>(q - component));
      if (f != No_field) {
        w.named |= field_bit(f);
      } else {
        if (w.commentary == nullptr) w.commentary = component;
        w.opaque = w.opaque || opaque_mark_p(component, static_cast<int32_t>(q - component));
      }
    }
  }
  w.word.end = q;
  *p = q;
}

inline line_word next_line_word(const slice* line, const uint8_t** p) {
  line_word w;
  read_line_word(line, p, &w);
  return w;
}

// Two lower-case hex digits.
bool byte_word_p(const slice* value) {
  return slice_length(value) == 2 && Hex_digit_values.of[value->start[0]] >= 0 && Hex_digit_values.of[value->start[1]] >= 0;
}

// The byte that a byte word's two digits give.
int32_t byte_word_value(const slice* value) { return Hex_digit_values.of[value->start[0]] << 4 | Hex_digit_values.of[value->start[1]]; }

bool has_upper_hex(const slice* value) {
  for (const uint8_t* p = value->start; p < value->end; p++) {
    if ((*p >= 'A' && *p <= 'F') || *p == 'X') return true;
  }
  return false;
}

[[noreturn]] void fail_bad_byte(pack_run* r, const slice* word, const slice* value) {
  if (has_upper_hex(value)) fail_word(r, word, " is not a byte word (upper-case hex)"_a);
  if (slice_length(value) == 1 && hex_digit_p(*value->start))
    fail_word(r, word, " is not a byte word (a byte is two hex digits)"_a);
  fail_word(r, word, " is not a byte word"_a);
}

// Whether the word is "==", which begins a segment header.
inline bool header_mark_p(const slice* word) {
  return word->start[0] == '=' && word->end - word->start == 2 && word->start[1] == '=';
}

// Words that belong to another stage or to a line of their own.
inline void check_plain_word(pack_run* r, const slice* word) {
  uint8_t first = *word->start;
  if (first == '%' || first == '*') fail_word(r, word, " is addressing shorthand (run sigils first)"_a);
  if (header_mark_p(word)) fail_word(r, word, " is a segment header inside a line"_a);
  if (is_label_p(word)) fail_word(r, word, " is a label definition inside a line"_a);
}

// The two lowest fields in present are the first two the word names.
[[noreturn]] void fail_two_names(pack_run* r, const slice* word, uint32_t present) {
  int32_t found = __builtin_ctz(present);
  int32_t f = __builtin_ctz(present & (present - 1));
  // "*Foo/imm32" comes out of sigils as "Foo/imm32/disp32".
  if (found == Disp32 || f == Disp32) fail_word(r, word, " has two operand names (a label after '*' takes no width)"_a);
  fail_word(r, word, " has two operand names"_a);
}

// The one operand field the word's metadata names, or No_field; a name
// given twice counts once, two different names are an error.
int32_t operand_field(pack_run* r, const line_word* w) {
  uint32_t named = w->named;
  if ((named & (named - 1)) != 0) fail_two_names(r, &w->word, named);
  return named == 0 ? No_field : __builtin_ctz(named);
}

// The common number, [-][0x]digits with at most 8 past the leading zeros,
// read in one walk; false for anything else, which number_value reads with
// every check. A value ends at a slash or a separator, so neither '-' nor
// '0' stands at its end, and the walks need no test for it.
bool plain_number(const slice* value, int32_t* number) {
  const uint8_t* p = value->start;
  const uint8_t* end = value->end;
  if (end - p == 1 && Hex_digit_values.of[*p] >= 0) {  // one digit, as a ModR/M field mostly is
    *number = Hex_digit_values.of[*p];
    return true;
  }
  bool negative = *p == '-';
  if (negative) p++;
  if (end - p >= 2 && p[0] == '0' && p[1] == 'x') p += 2;
  if (p == end) return false;
  while (*p == '0') p++;
  if (end - p > 8) return false;
  uint32_t magnitude = 0;
  for (; p < end; p++) {
    int32_t digit = Hex_digit_values.of[*p];
    if (digit < 0) return false;
    magnitude = magnitude << 4 | static_cast<uint32_t>(digit);
  }
  if (negative && magnitude > 0x80000000u) return false;
  *number = static_cast<int32_t>(negative ? 0u - magnitude : magnitude);
  return true;
}

// A number that plain_number does not take, with every check of the notation.
int32_t checked_number_value(pack_run* r, const slice* word, const slice* value) {
  if (!is_hex_int(value)) {
    if (has_upper_hex(value)) fail_word(r, word, " is not a number (upper-case hex)"_a);
    fail_word(r, word, " is not a number"_a);
  }
  slice digits = *value;
  bool negative = *digits.start == '-';
  if (negative) digits.start++;
  if (slice_length(&digits) >= 2 && digits.start[0] == '0' && digits.start[1] == 'x') digits.start += 2;
  if (slice_empty(&digits)) fail_word(r, word, " is not a number"_a);
  const uint8_t* significant = skip_chars_matching_in_slice(digits.start, digits.end, '0');
  if (digits.end - significant > 8) fail_word(r, word, " does not fit 32 bits"_a);
  uint32_t magnitude = static_cast<uint32_t>(parse_hex_int_from_slice(&digits));
  if (negative && magnitude > 0x80000000u) fail_word(r, word, " does not fit 32 bits"_a);
  return static_cast<int32_t>(negative ? 0u - magnitude : magnitude);
}

// A number of the notation: [-][0x]digits, lower-case, fitting 32 bits.
int32_t number_value(pack_run* r, const slice* word, const slice* value) {
  int32_t number;
  if (plain_number(value, &number)) return number;
  return checked_number_value(r, word, value);
}

[[noreturn]] void fail_range(pack_run* r, const slice* word, int32_t value, int32_t field) {
  if (field == No_field) fail_word(r, word, " is out of range: a byte is -128 to 255"_a);
  const field_spec& f = Fields[field];
  begin_error(r);
  report_word(word);
  say(r, "'"_a);
  say_slice(r, word);
  say(r, "' is out of range: "_a);
  say(r, f.name);
  say(r, " is "_a);
  say(r, f.range);
  if (field == Scale && (value == 4 || value == 8)) say(r, " (the scale is a shift count: <<2 for times 4)"_a);
  end_error(r);
}

// The field's range; No_field is a data word without width, one byte.
void check_range(pack_run* r, const slice* word, int32_t value, int32_t field) {
  bool in_range = field == No_field ? value >= -128 && value <= 255 : value >= Fields[field].low && value <= Fields[field].high;
  if (!in_range) fail_range(r, word, value, field);
}

// An operand word's value: a label name or a number in its field's range.
struct operand {
  slice word;
  slice value;
  int32_t number;  // 0 for a label
  int32_t field;
  bool label;
  const uint8_t* commentary;  // the first component of its word's metadata that says more than its field; null: none
};

bool arithmetic_p(const slice* value);
[[noreturn]] void fail_arithmetic(pack_run* r, const line_word* w);

// Reads the word's value for field into o, where it is kept; a label may
// stand only with disp8, disp32 or imm32, and in data only with imm32.
void read_operand(pack_run* r, const line_word* w, int32_t field, bool in_data, operand* o) {
  const slice* word = &w->word;
  o->word = w->word;
  o->value = w->value;
  o->field = field;
  o->commentary = w->commentary;
  o->number = 0;
  o->label = is_valid_name(&w->value);
  if (o->label) {
    if (arithmetic_p(&w->value)) fail_arithmetic(r, w);
    if (in_data && field != Imm32) fail_word(r, word, " is a label: in data a label stands only with imm32"_a);
    if (field != Disp8 && field != Disp32 && field != Imm32)
      fail_word(r, word, " is a label: a label stands only with disp8, disp32 or imm32"_a);
    return;
  }
  o->number = number_value(r, word, &w->value);
  check_range(r, word, o->number, field);
}

void emit_operand(pack_run* r, const operand* o) {
  if (o->label) {
    emit_reference(r, &o->value, o->field);
  } else {
    emit_bytes(r, o->number, Fields[o->field].width);
  }
}

// --- instruction lines ---

// What an instruction line gives: its fields, its opcode bytes and its
// immediates in input order. Only what is read is reset for each line, so
// it is one static record.
// A word of the line in its place among the line's bytes: a byte word, or
// an operand word of a width.
struct piece {
  slice word;
  int32_t at;
  const operand* o;  // null: a byte word
};

struct instruction {
  uint32_t given;               // a bit for each field the line names
  int32_t number[Field_count];  // a given field's number; 0 for the others
  operand fields[Field_count];  // read only where given
  int32_t opcode_count;
  uint8_t opcode[Line_word_capacity];
  int32_t immediate_count;
  operand immediates[Line_word_capacity];
  // The line as survey reads it, bytes and the operand words of a width in
  // the order written, for a line that gives its ModR/M and SIB bytes as
  // bytes: its bytes (an operand's number, or zeros for a label) and each
  // word's place among them; a displacement given again is read into its
  // field, the one before it kept among the spares.
  int32_t byte_count;
  uint8_t bytes[4 * Line_word_capacity];
  int32_t piece_count;
  piece pieces[Line_word_capacity];
  int32_t spare_count;
  operand spares[Line_word_capacity];
  slice after_operand;  // the first byte word after an operand word; null: none
  int32_t twice;        // a displacement field given twice; No_field: none
};

constinit instruction Line_instruction{};

void start_instruction(instruction* in) {
  // A number is set only with its field's bit in given.
  for (uint32_t g = in->given; g != 0; g &= g - 1) in->number[__builtin_ctz(g)] = 0;
  in->given = 0;
  in->opcode_count = 0;
  in->immediate_count = 0;
  in->byte_count = 0;
  in->piece_count = 0;
  in->spare_count = 0;
  in->after_operand = slice{nullptr, nullptr};
  in->twice = No_field;
}

// The word in its place: a byte word of value, or operand o (null: a byte).
void place_word(instruction* in, const slice* word, int32_t value, const operand* o) {
  in->pieces[in->piece_count++] = piece{*word, in->byte_count, o};
  if (o == nullptr) {
    in->bytes[in->byte_count++] = static_cast<uint8_t>(value);
    return;
  }
  // Each word takes 4 bytes at most, which the bytes' room allows for.
  store_word(in->bytes + in->byte_count, static_cast<uint32_t>(o->number));
  in->byte_count += Fields[o->field].width;
}

bool given(const instruction* in, int32_t field) { return (in->given & field_bit(field)) != 0; }
int32_t number(const instruction* in, int32_t field) { return in->number[field]; }

constexpr uint32_t Modrm_fields = 1u << Mod | 1u << Rm32 | 1u << R32 | 1u << Subop;
constexpr uint32_t Sib_fields = 1u << Base | 1u << Index | 1u << Scale;

bool modrm_p(const instruction* in) { return (in->given & Modrm_fields) != 0; }
bool sib_p(const instruction* in) { return (in->given & Sib_fields) != 0; }

// "Error: ", before, the field's name and after; the caller ends the message.
void say_field(pack_run* r, const array* before, int32_t field, const array* after) {
  begin_error(r);
  say(r, before);
  say(r, Fields[field].name);
  say(r, after);
}

// Whether bytes[0..n) end past an opcode byte, inside an instruction, where
// a word is an operand and never an opcode byte.
bool past_opcode_p(const uint8_t* bytes, int32_t n) {
  for (int32_t at = 0; at < n;) {
    instruction_head h;
    if (read_instruction_head(bytes + at, n - at, &h) == 0) return false;
    instruction_decoding d;
    int32_t length = decode_instruction(bytes + at, n - at, &d);
    if (length == 0) return true;
    at += length;
  }
  return false;
}

inline uint8_t lower_byte(uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c; }

// Whether s is an operand name mistyped: the same but for case, or one byte
// changed, added or dropped, or two neighbours swapped.
bool near_name_p(const uint8_t* s, int32_t n, const array* name) {
  constexpr int32_t Longest_mistyped = 8;  // an operand name ("subop", "disp32") and a byte too many
  if (n > Longest_mistyped) return false;
  uint8_t lower[Longest_mistyped];
  for (int32_t i = 0; i < n; i++) lower[i] = static_cast<uint8_t>(lower_byte(s[i]));
  slice word{lower, lower + n};
  slice known = slice_of_array(name);
  return edit_distance(&word, &known, 1) <= 1;
}

// A word with metadata where an operand must stand, none of whose
// components is an operand name: the one that looks like a mistyped name
// (else the first) is quoted, with the name it looks like.
[[noreturn]] void fail_not_operand_name(pack_run* r, const line_word* w) {
  slice shown{nullptr, nullptr};
  const array* suggestion = nullptr;
  for (const uint8_t* q = w->value.end; q < w->word.end && suggestion == nullptr;) {
    const uint8_t* start = ++q;
    while (q < w->word.end && *q != '/') q++;
    if (q == start) continue;
    if (shown.start == nullptr) shown = slice{start, q};
    // A name with the same first letter first: 'im32' is imm32 before rm32.
    for (int32_t pass = 0; pass < 2 && suggestion == nullptr; pass++) {
      for (const field_spec& f : Fields) {
        if ((lower_byte(*start) == f.first) != (pass == 0)) continue;
        if (!near_name_p(start, static_cast<int32_t>(q - start), f.name)) continue;
        shown = slice{start, q};
        suggestion = f.name;
        break;
      }
    }
  }
  if (shown.start == nullptr) fail_word(r, &w->word, " has no operand name"_a);
  begin_error(r);
  report_word(&w->word);
  say(r, "'"_a);
  say_slice(r, &shown);
  say(r, "' is not an operand name"_a);
  if (suggestion != nullptr) {
    say(r, " (did you mean "_a);
    say(r, suggestion);
    say(r, "?)"_a);
  }
  say(r, ": '"_a);
  say_slice(r, &w->word);
  say(r, "'"_a);
  end_error(r);
}

constexpr int32_t Longest_instruction = 15;  // the processor refuses a longer one

// --- words where an operand or opcode byte goes ---

void say_hex_digit(pack_run* r, int32_t d) { write_byte_buffered(r->err, Hex_digit_chars[d & 0xf]); }

void say_hex_byte(pack_run* r, int32_t b) {
  write_byte_buffered(r->err, Hex_digit_chars[(b >> 4) & 0xf]);
  write_byte_buffered(r->err, Hex_digit_chars[b & 0xf]);
}

bool register_name_p(const slice* s) {
  for (int32_t n = 0; n < 8; n++) {
    if (slice_equal(s, register_name(Class_r32, n, false))) return true;
  }
  return false;
}

bool lower_hex_number_p(const slice* s) {
  if (slice_empty(s)) return false;
  for (const uint8_t* p = s->start; p < s->end; p++) {
    if (Hex_digit_values.of[*p] < 0 || (*p >= 'A' && *p <= 'F')) return false;
  }
  return true;
}

// Whether value is a sum that sigils reads inside *(...): registers (one
// perhaps shifted by <<0 to <<3) and hex numbers, between + and -.
bool expression_terms_p(const slice* value, bool* has_register) {
  *has_register = false;
  bool sound = true;
  const uint8_t* p = value->start;
  while (p < value->end) {
    if (*p == '+' || *p == '-') p++;
    const uint8_t* start = p;
    while (p < value->end && *p != '+' && *p != '-' && *p != '<') p++;
    slice term{start, p};
    bool reg = register_name_p(&term);
    *has_register = *has_register || reg;
    if (p + 2 < value->end && p[0] == '<' && p[1] == '<') {
      sound = sound && reg && p[2] >= '0' && p[2] <= '3';
      p += 3;
      continue;
    }
    sound = sound && (reg || lower_hex_number_p(&term)) && (p == value->end || *p != '<');
    if (p < value->end && *p == '<') return false;
  }
  return sound;
}

// The bytes that may make a name a sum.
constexpr struct arithmetic_bytes {
  bool sign[256];
  constexpr arithmetic_bytes() : sign{} { sign['+'] = sign['<'] = sign['-'] = true; }
} Arithmetic_bytes;

// Whether value is a sum: a + or << in it, or a - between a register
// and a number ("ebp-8"; "Double-plus-one" is a name).
bool arithmetic_p(const slice* value) {
  bool minus = false;
  const uint8_t* q = value->start + 1;
  while (q < value->end && !Arithmetic_bytes.sign[*q]) q++;  // most names hold none of + < -
  for (; q < value->end; q++) {
    if (*q == '+' || (*q == '<' && q + 1 < value->end && q[1] == '<')) return true;
    minus = minus || *q == '-';
  }
  bool has_register = false;
  return minus && expression_terms_p(value, &has_register) && has_register;
}

// A word like esp+4, ebp-8 or Table+4: a sum, which only *(...) makes.
[[noreturn]] void fail_arithmetic(pack_run* r, const line_word* w) {
  bool has_register = false;
  bool sound = expression_terms_p(&w->value, &has_register);
  begin_error(r, problem::arithmetic_outside_expression);
  report_word(&w->word);
  say(r, "'"_a);
  say_slice(r, &w->word);
  if (has_register && sound) {
    say(r, "' is register arithmetic, which goes inside *(...): *("_a);
    say_slice(r, &w->value);
    say(r, ") is the memory at "_a);
    say_slice(r, &w->value);
  } else if (has_register) {
    say(r, "' is register arithmetic, which goes inside *(...): registers, an index shifted by <<0 to <<3, and a hex number"_a);
  } else {
    say(r, "' is arithmetic: a label reference is its name alone, and a sum is made only inside *(...), of registers and a number"_a);
  }
  end_error(r);
}

// Lower case only: "Loop" alone on its line is a label without its colon.
bool mnemonic_p(const slice* value, const instruction_form* f) {
  slice name = form_name(f);
  int32_t n = slice_length(value);
  return n == slice_length(&name) && same_bytes(value->start, name.start, n);
}

// The operands of a row, as its mnemonic gives them ("r/m32, r32").
slice form_operands(const instruction_form* f) {
  slice name = form_name(f);
  const uint8_t* p = name.end;
  const uint8_t* end = f->mnemonic->data() + f->mnemonic->count;
  while (p < end && *p == ' ') p++;
  return slice{p, end};
}

// Whether every operand of a row is one that 32-bit code uses most
// (r/m32, r32, an immediate, a target, eax): those forms are named first.
bool common_form_p(const instruction_form* f) {
  static constexpr const array* Common[] = {"r/m32"_a, "r32"_a, "imm32"_a, "imm16"_a, "imm8"_a, "rel8"_a,
                                            "rel32"_a, "m"_a,     "m32"_a,   "eax"_a};
  slice operands = form_operands(f);
  const uint8_t* p = operands.start;
  while (p < operands.end) {
    const uint8_t* start = p;
    while (p < operands.end && *p != ',') p++;
    slice one{start, p};
    bool common = false;
    for (const array* c : Common) common = common || slice_equal(&one, c);
    if (!common) return false;
    while (p < operands.end && (*p == ',' || *p == ' ')) p++;
  }
  return true;
}

// The class of the register in the opcode where rows f[0..8) are one
// instruction so (b8+r: mov eax, imm32 .. mov edi, imm32; b0+r: mov al,
// imm8 ..), else Class_none.
uint8_t register_in_opcode(const instruction_form* f, const instruction_form* end) {
  if ((f->opcode & 7) != 0 || end - f < 8) return Class_none;
  constexpr uint8_t Classes[] = {Class_r32, Class_r8};
  for (uint8_t c : Classes) {
    bool all = true;
    for (int32_t n = 0; n < 8 && all; n++) {
      slice operands = form_operands(&f[n]);
      const array* reg = register_name(c, n, false);
      int32_t length = static_cast<int32_t>(reg->count);
      all = f[n].map == f->map && f[n].opcode == f->opcode + n && f[n].prefix == 0 && slice_length(&operands) >= length &&
            same_bytes(operands.start, reg->data(), length) &&
            (slice_length(&operands) == length || operands.start[length] == ',');
    }
    if (all) return c;
  }
  return Class_none;
}

constexpr int32_t Forms_named = 6;  // forms a mnemonic's message lists before "..."

// "'mov' is an assembler's name ...: mov: 89 (r/m32, r32), 8b (r32, r/m32), b8+r (r32, imm32), ...":
// the table's forms of that name without a mandatory prefix, those of the
// common operands first; false when the table has none of that name.
void fail_mnemonic(pack_run* r, const line_word* w) {
  const instruction_form* end = Instruction_forms + Instruction_form_count;
  int32_t found = 0;
  for (const instruction_form* f = Instruction_forms; f < end && found == 0; f++) {
    if (f->prefix == 0 && f->map <= Map_0f && mnemonic_p(&w->value, f)) found++;
  }
  if (found == 0) return;
  slice name{w->value.start, w->value.end};
  begin_error(r, problem::mnemonic);
  report_word(&w->word);
  say(r, "'"_a);
  say_slice(r, &w->word);
  say(r, "' is an assembler's name for an instruction: kova takes its opcode bytes and operand words ("_a);
  say_slice(r, &name);
  say(r, ":"_a);
  int32_t shown = 0;
  bool more = false;
  // The common forms of the one-byte map, then those of 0f, then the rest.
  for (int32_t pass = 0; pass < 3 && !more; pass++) {
    const instruction_form* last = nullptr;
    for (const instruction_form* f = Instruction_forms; f < end; f++) {
      if (f->prefix != 0 || f->map > Map_0f || !mnemonic_p(&w->value, f)) continue;
      uint8_t by_register = register_in_opcode(f, end);
      int32_t rank = by_register == Class_r32 || common_form_p(f) ? f->map : 2;
      if (rank != pass) {
        if (by_register != Class_none) f += 7;
        continue;
      }
      bool same_as_last = last != nullptr && last->map == f->map && last->opcode == f->opcode &&
                          same_string_p(last->mnemonic, f->mnemonic);
      if (same_as_last) continue;
      last = f;
      if (shown == Forms_named) {
        more = true;
        break;
      }
      say(r, shown == 0 ? " "_a : ", "_a);
      shown++;
      if (f->map == Map_0f) say(r, "0f "_a);
      say_hex_byte(r, f->opcode);
      if (by_register != Class_none) say(r, "+r"_a);
      if (f->subop >= 0) {
        say(r, " /"_a);
        say_digit(r, f->subop);
      }
      slice operands = form_operands(f);
      if (by_register != Class_none) {
        operands.start += register_name(by_register, 0, false)->count;
        say(r, by_register == Class_r32 ? " (r32"_a : " (r8"_a);
        say_slice(r, &operands);
        say(r, ")"_a);
        f += 7;
      } else if (!slice_empty(&operands)) {
        say(r, " ("_a);
        say_slice(r, &operands);
        say(r, ")"_a);
      }
    }
  }
  say(r, more ? ", ...)"_a : ")"_a);
  end_error(r);
}

void check_lone_name(pack_run* r, const line_word* w, const uint8_t* p);

// A word that is neither a byte nor an operand word, said for what it looks
// like: a sum, an assembler's instruction name, or (alone on its line) a
// label definition without its colon. Returns for a word that is none of
// these. first: the line's first word; p: just past it.
void explain_name(pack_run* r, const line_word* w, bool first, const uint8_t* p) {
  if (arithmetic_p(&w->value)) fail_arithmetic(r, w);
  if (!first) return;
  fail_mnemonic(r, w);
  check_lone_name(r, w, p);
}

// A name alone on its line (p just past it), no metadata: a label
// definition without its colon, unless a line defines it (which the driver
// says, knowing every line).
void check_lone_name(pack_run* r, const line_word* w, const uint8_t* p) {
  const uint8_t* rest = p;
  line_word next = next_line_word(&r->line, &rest);
  if (!slice_empty(&next.word) || w->value.end != w->word.end || !is_valid_name(&w->value)) return;
  begin_error(r, problem::lone_name);
  report_word(&w->word);
  say(r, "'"_a);
  say_slice(r, &w->word);
  say(r, "' alone on its line says nothing: a label definition ends with a colon ("_a);
  say_slice(r, &w->word);
  say(r, ":)"_a);
  end_error(r);
}

// The width that the line's bytes so far take next, for a label reference
// written there without one (Width_target8 ..), or 0 where they take none
// or it is not known (operand words follow a ModR/M that is to come).
int32_t width_at_end(const instruction* in) {
  const uint8_t* bytes = in->bytes;
  int32_t n = in->byte_count;
  int32_t at = 0;
  for (;;) {
    if (at == n) return 0;
    int32_t length = instruction_length(bytes + at, n - at);
    if (length == 0) break;
    at += length;
  }
  uint8_t padded[Longest_instruction] = {};
  int32_t have = n - at < Longest_instruction ? n - at : Longest_instruction;
  memcpy(padded, bytes + at, static_cast<size_t>(have));
  instruction_decoding d;
  if (decode_instruction(padded, Longest_instruction, &d) == 0) return 0;
  int32_t pos = n - at;
  if (d.displacement_size == 4 && pos == d.displacement_at) return Width_address32;
  if (pos != d.tail_at || d.operand_16) return 0;
  switch (d.form->tail) {
    case Tail_rel8: return Width_target8;
    case Tail_rel32: return d.form->map == Map_one || d.form->map == Map_0f ? Width_target32 : 0;
    case Tail_offset32: return Width_address32;
    case Tail_imm32: return Width_imm32;
    default: return 0;
  }
}

template <bool Place> void read_instruction(pack_run* r, instruction* in, line_word* first, const uint8_t* p);

// The line read again from its start, each word put in its place (Place):
// the places only a line of bytes and widths, or an error, asks for.
void read_placing(pack_run* r, instruction* in, line_word* first) {
  const uint8_t* p = r->line.start;
  read_line_word(&r->line, &p, first);
  start_instruction(in);
  read_instruction<true>(r, in, first, p);
}

// Opcode words first, then operand words, each naming one field: from the
// line's first word on, p just past it; each next word is read into first
// in place, since a copy of the record for each word costs as much as a
// good part of reading the word. With Place, each word is put in its
// place among the line's bytes too.
template <bool Place> void read_instruction(pack_run* r, instruction* in, line_word* first, const uint8_t* p) {
  line_word& w = *first;
  bool operand_seen = false;
  for (; !slice_empty(&w.word); read_line_word(&r->line, &p, &w)) {
    const slice& word = w.word;
    const slice& value = w.value;
    if (*word.start == '"')
      fail_word(r, &word, " is a string literal in an instruction (put it in a data segment under a label)"_a);
    check_plain_word(r, &word);
    int32_t field = operand_field(r, &w);
    if (field == No_field) {
      if (!byte_word_p(&value)) {
        explain_name(r, &w, in->opcode_count == 0, p);
        // "1/foo" means an operand with its name left out, "1" a short byte.
        if (slice_length(&value) == 2 || (slice_length(&value) == 1 && value.end == word.end))
          fail_bad_byte(r, &word, &value);
        // The width says where the word lies among the line's bytes.
        if constexpr (!Place) read_placing(r, in, first);
        begin_error(r, problem::no_operand_name);
        report_word(&word);
        report_value(width_at_end(in));
        say(r, "'"_a);
        say_slice(r, &word);
        say(r, "' has no operand name"_a);
        end_error(r);
      }
      int32_t byte = byte_word_value(&value);
      if (operand_seen) {
        // Bytes after an operand word: a line of bytes and widths alone, or a mistake.
        if (modrm_p(in) || sib_p(in)) fail_word(r, &word, " is an opcode word after an operand word"_a);
        if (in->after_operand.start == nullptr) in->after_operand = word;
        if constexpr (Place) place_word(in, &word, byte, nullptr);
        continue;
      }
      if (value.end != word.end && in->opcode_count > 0 && past_opcode_p(in->opcode, in->opcode_count))
        fail_not_operand_name(r, &w);
      in->opcode[in->opcode_count++] = static_cast<uint8_t>(byte);
      if constexpr (Place) place_word(in, &word, byte, nullptr);
      continue;
    }
    if (in->opcode_count == 0) fail_word(r, &word, " comes before any opcode word"_a);
    operand_seen = true;
    if (modrm_or_sib_field_p(field)) {
      if (in->after_operand.start != nullptr) fail_word(r, &in->after_operand, " is an opcode word after an operand word"_a);
      if (in->twice != No_field) {
        say_field(r, ""_a, in->twice, " given twice"_a);
        end_error(r);
      }
    }
    operand* o = &in->fields[field];
    if (immediate_field_p(field)) {
      o = &in->immediates[in->immediate_count++];
      read_operand(r, &w, field, false, o);
      if constexpr (Place) place_word(in, &word, 0, o);
      continue;
    }
    if (field_width_p(field)) {
      // A displacement given twice is an error but on a line of bytes and
      // widths alone, which may hold several instructions.
      if (given(in, field)) {
        if (modrm_p(in) || sib_p(in)) {
          say_field(r, ""_a, field, " given twice"_a);
          end_error(r);
        }
        if (in->twice == No_field) in->twice = field;
        operand* kept = &in->spares[in->spare_count++];
        *kept = *o;
        for (int32_t i = in->piece_count - 1; i >= 0; i--) {
          if (in->pieces[i].o == o) in->pieces[i].o = kept;
        }
      }
      read_operand(r, &w, field, false, o);
      if constexpr (Place) place_word(in, &word, 0, o);
    } else {
      // Read into its place: a field given twice ends the run just after.
      read_operand(r, &w, field, false, o);
      if (given(in, field)) {
        say_field(r, ""_a, field, " given twice"_a);
        end_error(r);
      }
    }
    in->given |= field_bit(field);
    in->number[field] = in->fields[field].number;
  }
}

// A call or jump takes its target as a displacement of its own width:
// eb and 70-7f as disp8; e8, e9 and 0f 80-0f 8f as disp32.
void check_jump_target(pack_run* r, const instruction* in) {
  int32_t first = in->opcode[0];
  bool short_jump = first == 0xeb || (first & 0xf0) == 0x70;
  bool near_jump = first == 0xe8 || first == 0xe9 || (in->opcode_count >= 2 && first == 0x0f && (in->opcode[1] & 0xf0) == 0x80);
  if (!short_jump && !near_jump) return;
  if (in->immediate_count > 0)
    fail_word(r, &in->immediates[0].word, " is an immediate: a call or jump takes its target as disp8 or disp32, never imm32"_a);
  if (short_jump && given(in, Disp32))
    fail_word(r, &in->fields[Disp32].word, " is too wide: a short jump (eb, 70-7f) takes its target as disp8"_a);
  if (near_jump && given(in, Disp8))
    fail_word(r, &in->fields[Disp8].word, " is too narrow: a call or near jump (e8, e9, 0f 80-0f 8f) takes its target as disp32"_a);
}


// The ModR/M and SIB rules, and the one displacement each mod takes.
void check_addressing(pack_run* r, const instruction* in) {
  bool modrm = modrm_p(in);
  bool sib = sib_p(in);
  if (modrm) {
    if (!given(in, Mod)) fail(r, "missing mod for the ModR/M byte"_a);
    if (!given(in, Rm32)) fail(r, "missing rm32 for the ModR/M byte"_a);
    if (given(in, R32) && given(in, Subop)) fail(r, "r32 and subop both given: the reg field holds one"_a);
  }
  int32_t mod = number(in, Mod);
  int32_t rm = number(in, Rm32);
  if (sib) {
    if (!modrm || rm != 4) fail(r, "base, index or scale without rm32 4: a SIB byte needs rm32 4"_a);
    if (mod == 3) fail(r, "base, index or scale under mod 3: a SIB byte needs mod 0, 1 or 2"_a);
    if (!given(in, Base)) fail(r, "missing base for the SIB byte"_a);
  } else if (modrm && rm == 4 && mod != 3) {
    begin_error(r);
    say(r, "rm32 4 under mod "_a);
    say_digit(r, mod);
    say(r, " without base: rm32 4 takes a SIB byte"_a);
    end_error(r);
  }
  if (given(in, Disp16)) fail(r, "disp16 is never taken: 32-bit addresses take disp8 or disp32"_a);
  if (!modrm) {
    if (given(in, Disp8) && given(in, Disp32)) fail(r, "disp8 and disp32 without a ModR/M byte: at most one displacement"_a);
    return;
  }
  bool absolute = mod == 0 && (rm == 5 || (sib && number(in, Base) == 5));
  int32_t wanted = mod == 1 ? Disp8 : mod == 2 || absolute ? Disp32 : No_field;
  for (int32_t d : Displacements) {
    if (!given(in, d) || d == wanted) continue;
    say_field(r, "unexpected "_a, d, " for mod "_a);
    say_digit(r, mod);
    end_error(r);
  }
  if (wanted == No_field || given(in, wanted)) return;
  say_field(r, "missing "_a, wanted, " for mod "_a);
  say_digit(r, mod);
  if (mod == 0) say(r, rm == 5 ? " and rm32 5"_a : " and base 5"_a);
  end_error(r);
}

// --- the instruction table ---

// "'BYTES'": bytes as byte words, one space between.
void say_bytes(pack_run* r, const uint8_t* bytes, int32_t n) {
  say(r, "'"_a);
  for (int32_t i = 0; i < n; i++) {
    if (i > 0) write_byte_buffered(r->err, ' ');
    write_byte_buffered(r->err, Hex_digit_chars[bytes[i] >> 4]);
    write_byte_buffered(r->err, Hex_digit_chars[bytes[i] & 0xf]);
  }
  say(r, "'"_a);
}

// Ends a message that quotes the line itself, after a colon, in place of
// " in 'LINE'".
[[noreturn]] void end_error_quoting_line(pack_run* r) { end_error_quoting(r, ": '"_a); }

// An instruction being checked: its head, at bytes in the opcode words, and
// the line's operand words (null for a line of bytes alone).
struct table_check {
  const instruction* in;
  const uint8_t* bytes;
  instruction_head head;
};

// "Error: 'HEAD' (MNEMONIC)", or with the instruction's name alone.
void begin_about(pack_run* r, const table_check* c, const instruction_form* f, bool name_only = false) {
  begin_error(r);
  say_bytes(r, c->bytes, c->head.length);
  say(r, " ("_a);
  if (name_only) {
    slice name = form_name(f);
    say_slice(r, &name);
  } else {
    say(r, f->mnemonic);
  }
  say(r, ")"_a);
}

[[noreturn]] void fail_not_an_instruction(pack_run* r, const uint8_t* bytes, int32_t n) {
  begin_error(r);
  say_bytes(r, bytes, n);
  say(r, " is not an instruction of 32-bit mode"_a);
  end_error(r);
}

// A form that operand words cannot give (what says why): its bytes can.
[[noreturn]] void fail_needs_bytes(pack_run* r, const table_check* c, const instruction_form* f, const array* what) {
  if (f != nullptr) {
    begin_about(r, c, f);
  } else {
    begin_error(r);
    say_bytes(r, c->bytes, c->head.length);
  }
  say(r, what);
  say(r, ", which operand words do not give: write its bytes"_a);
  end_error(r);
}

bool group_p(const instruction_form* forms, int32_t count) {
  for (int32_t i = 0; i < count; i++) {
    if (forms[i].reg == Class_subop) return true;
  }
  return false;
}

// "'81' is a group: say which with /subop (0 add, 1 or, ...)", each subop
// named by its first row; subop is the one given that the group lacks, or -1.
[[noreturn]] void fail_group(pack_run* r, const table_check* c, const instruction_form* forms, int32_t count, int32_t subop) {
  begin_error(r);
  say_bytes(r, c->bytes, c->head.length);
  if (subop >= 0) {
    say(r, " is a group without subop "_a);
    say_digit(r, subop);
  } else {
    say(r, " is a group"_a);
  }
  say(r, ": say which with /subop ("_a);
  bool any = false;
  for (int32_t s = 0; s < 8; s++) {
    for (int32_t i = 0; i < count; i++) {
      if (forms[i].reg != Class_subop || forms[i].subop != s) continue;
      if (any) say(r, ", "_a);
      say_digit(r, s);
      say(r, " "_a);
      slice name = form_name(&forms[i]);
      say_slice(r, &name);
      any = true;
      break;
    }
  }
  say(r, ")"_a);
  end_error_quoting_line(r);
}

bool any_takes_modrm_p(const instruction_form* forms, int32_t count, int32_t modrm) {
  for (int32_t i = 0; i < count; i++) {
    if (form_takes_modrm_p(&forms[i], modrm)) return true;
  }
  return false;
}

// Why no row of the head takes this ModR/M byte: a prefix the row does not
// keep, a subop the group lacks, a mod its operand cannot have, or a byte
// no form has.
[[noreturn]] void explain_modrm(pack_run* r, const table_check* c, int32_t modrm) {
  const instruction_head* h = &c->head;
  int32_t count, plain_count;
  const instruction_form* forms = head_forms(h, &count);
  const instruction_form* plain = opcode_forms(h->map, 0, h->opcode, &plain_count);
  if (any_takes_modrm_p(forms, count, modrm) || any_takes_modrm_p(plain, plain_count, modrm))
    fail_not_an_instruction(r, c->bytes, h->length);
  int32_t mod = modrm >> 6, reg = modrm >> 3 & 7;
  const instruction_form* of_reg = nullptr;
  bool memory_only = true, register_only = true;
  for (int32_t i = 0; i < count; i++) {
    if (forms[i].subop >= 0 && forms[i].subop != reg) continue;
    if (of_reg == nullptr) of_reg = &forms[i];
    memory_only = memory_only && forms[i].mode == Mode_memory;
    register_only = register_only && forms[i].mode == Mode_register;
  }
  if (of_reg == nullptr && group_p(forms, count)) fail_group(r, c, forms, count, reg);
  const instruction_form* f = of_reg != nullptr ? of_reg : forms;
  if (of_reg != nullptr && (mod == 3 ? memory_only : register_only)) {
    begin_about(r, c, f, true);
    say(r, mod == 3 ? " takes a memory operand, not mod 3"_a : " takes a register operand, not mod "_a);
    if (mod != 3) say_digit(r, mod);
    end_error(r);
  }
  begin_about(r, c, f);
  say(r, " has no form with the ModR/M byte "_a);
  say_bytes(r, reinterpret_cast<const uint8_t*>(&modrm), 1);
  end_error(r);
}

// The operand fields a row takes after its ModR/M byte (or its opcode), in order.
int32_t tail_fields(const instruction_form* f, bool operand_16, int32_t* fields) {
  int32_t wide = operand_16 ? Imm16 : Imm32;
  switch (f->tail) {
    case Tail_imm8: fields[0] = Imm8; return 1;
    case Tail_imm16: fields[0] = Imm16; return 1;
    case Tail_imm32: fields[0] = wide; return 1;
    case Tail_imm16_imm8: fields[0] = Imm16, fields[1] = Imm8; return 2;
    case Tail_rel8: fields[0] = Disp8; return 1;
    case Tail_rel32:
    case Tail_offset32: fields[0] = Disp32; return 1;
    case Tail_far_pointer: fields[0] = wide, fields[1] = Imm16; return 2;
    default: return 0;
  }
}

void say_field_names(pack_run* r, const int32_t* fields, int32_t count) {
  for (int32_t i = 0; i < count; i++) {
    if (i > 0) say(r, " and "_a);
    say(r, Fields[fields[i]].name);
  }
}

// The immediates (and, with no ModR/M byte, the displacement before them)
// are exactly what the row takes after its ModR/M byte, field by field.
void check_tail(pack_run* r, const table_check* c, const instruction_form* f, bool operand_16) {
  const instruction* in = c->in;
  int32_t wanted[2];
  int32_t wanted_count = tail_fields(f, operand_16, wanted);
  const operand* displacement = nullptr;
  if (!form_has_modrm_p(f) && (given(in, Disp8) || given(in, Disp32)))
    displacement = &in->fields[given(in, Disp8) ? Disp8 : Disp32];
  int32_t before = displacement != nullptr ? 1 : 0;
  int32_t given_count = before + in->immediate_count;
  for (int32_t i = 0; i < given_count && i < wanted_count; i++) {
    const operand* o = i < before ? displacement : &in->immediates[i - before];
    if (o->field == wanted[i]) continue;
    begin_about(r, c, f);
    say(r, " takes "_a);
    say(r, Fields[wanted[i]].name);
    say(r, ", not "_a);
    say(r, Fields[o->field].name);
    end_error_quoting_line(r);
  }
  if (given_count == wanted_count) return;
  begin_about(r, c, f);
  if (given_count < wanted_count) {
    const array* name = Fields[wanted[given_count]].name;
    say(r, name->data()[0] == 'i' ? " needs an "_a : " needs a "_a);
    say(r, name);
  } else if (wanted_count == 0) {
    say(r, " takes no "_a);
    say(r, Fields[(before > 0 ? displacement : &in->immediates[0])->field].name);
  } else {
    say(r, " takes only "_a);
    say_field_names(r, wanted, wanted_count);
  }
  end_error_quoting_line(r);
}

// The processor refuses what d decoded from bytes (its reason), or an
// instruction of more than 15 bytes.
void check_refusal(pack_run* r, const uint8_t* bytes, int32_t head, const instruction_decoding* d) {
  const array* why = processor_refusal(bytes, d);
  if (why == nullptr) return;
  begin_error(r);
  say_bytes(r, bytes, head);
  say(r, " ("_a);
  say(r, d->form->mnemonic);
  say(r, ") "_a);
  say(r, why);
  end_error(r);
}

// The instruction that a head and its operand words make, as the processor
// reads it: at most 15 bytes, none of the encodings it refuses.
void check_processor(pack_run* r, const table_check* c, const instruction_form* f, const instruction* in) {
  constexpr int32_t Longest = 15;  // the processor refuses a longer instruction
  int32_t length = c->head.length + (modrm_p(in) ? 1 : 0) + (sib_p(in) ? 1 : 0);
  for (int32_t d : Displacements) length += given(in, d) ? Fields[d].width : 0;
  for (int32_t i = 0; i < in->immediate_count; i++) length += Fields[in->immediates[i].field].width;
  if (length > Longest) {
    begin_about(r, c, f);
    say(r, " is "_a);
    say_digit(r, length / 10 % 10);
    say_digit(r, length % 10);
    say(r, " bytes long: the processor refuses an instruction of more than 15 (drop prefixes)"_a);
    end_error(r);
  }
  uint8_t bytes[Longest] = {};
  memcpy(bytes, c->bytes, static_cast<size_t>(c->head.length));
  int32_t at = c->head.length;
  if (modrm_p(in)) {
    int32_t reg = given(in, R32) ? number(in, R32) : number(in, Subop);
    bytes[at++] = static_cast<uint8_t>(number(in, Mod) << 6 | reg << 3 | number(in, Rm32));
  }
  if (sib_p(in)) bytes[at] = static_cast<uint8_t>(number(in, Scale) << 6 | (given(in, Index) ? number(in, Index) : 4) << 3 | number(in, Base));
  instruction_decoding d;
  if (decode_instruction(bytes, length, &d) == length) check_refusal(r, bytes, c->head.length, &d);
}

// --- what survey makes of a label reference, and words that say otherwise ---

// Whether survey reads the line as a call or jump with a 32-bit target (its
// first word e8 or e9, or 0f and a word that begins with 8): then it writes
// every /disp32 of the line as a distance from the line's end.
bool line_far_p(const uint8_t* bytes, int32_t n) {
  return n >= 1 && (bytes[0] == 0xe8 || bytes[0] == 0xe9 || (bytes[0] == 0x0f && n >= 2 && (bytes[1] & 0xf0) == 0x80));
}

// A label reference is what survey writes for it: a call's or jump's target
// (target) is its distance from the end of the line, so the instruction
// must end the line (ends) and, as disp32, begin it (leads) on a line that
// survey takes for a call or jump (far); a /disp8 anywhere else would be
// such a distance too, and a /disp32 on such a line.
void check_reference_place(pack_run* r, const operand* o, bool target, bool leads, bool ends, bool far) {
  if (!o->label) return;
  if (target) {
    if (!ends)
      fail_word(r, &o->word, " is a jump's target, which survey measures from the end of the line: the jump must end its line"_a);
    if (o->field == Disp32 && !(leads && far))
      fail_word(r, &o->word,
                " is a target as disp32, which survey measures only on a line that begins with the call or jump "
                "(e8, e9, 0f 80-0f 8f): give the call or jump a line of its own"_a);
    return;
  }
  if (o->field == Disp8)
    fail_word(r, &o->word,
              " is a label as disp8, which survey writes as a distance from the end of the line: only a short "
              "jump's target is that"_a);
  if (o->field == Disp32 && far)
    fail_word(r, &o->word,
              " is a label as disp32 on a line that begins with a call or jump, where survey writes it as a "
              "distance: give it a line of its own"_a);
}

// "c8/imm8 is -0x38 here: 83 sign-extends its byte; write -38/imm8, or 81
// with c8/imm32": the words say 0xc8 and the processor takes -0x38.
void warn_sign_extended(pack_run* r, const operand* o, const instruction_form* f) {
  if (o->field != Imm8 || o->label || o->number < 0x80 || !form_sign_extends_imm8_p(f)) return;
  bool prefix = slice_length(&o->value) >= 2 && o->value.start[0] == '0' && o->value.start[1] == 'x';
  int32_t negative = 0x100 - o->number;
  r->err = begin_warning(problem::sign_extended);
  report_word(&o->word);
  say_slice(r, &o->value);
  say(r, "/imm8 is -0x"_a);
  if (negative >= 0x10) say_hex_digit(r, negative >> 4);
  say_hex_digit(r, negative & 0xf);
  say(r, " here: "_a);
  say_hex_byte(r, f->opcode);
  say(r, " sign-extends its byte; write -"_a);
  if (prefix) say(r, "0x"_a);
  if (negative >= 0x10) say_hex_digit(r, negative >> 4);
  say_hex_digit(r, negative & 0xf);
  say(r, "/imm8, or "_a);
  say_hex_byte(r, f->opcode == 0x83 ? 0x81 : f->opcode == 0x6a ? 0x68 : 0x69);
  say(r, " with "_a);
  say_slice(r, &o->value);
  say(r, "/imm32"_a);
  end_warning();
}

bool general_class_p(uint8_t c) { return c == Class_r32 || c == Class_r16 || c == Class_rv || c == Class_r8; }

// A register named where the operand is register number of class:
// "'0/r32/ebx' names ebx, but r32 0 is eax here: write 0/r32/eax, or
// 3/r32/ebx", or, for a byte register's name where the operand is wider,
// the same said as such. value is the number as written (null for a
// register operand of sigils', said by its %name); renumber: whether
// another number is a fix too (a register operand: r32, or rm32 under
// mod 3). Said apart from the test that the name is the operand's own.
[[gnu::noinline]] void warn_other_register(pack_run* r, const slice* word, const slice* named, const slice* value,
                                           int32_t field, uint8_t register_class, int32_t number, bool operand_16,
                                           bool renumber, const array* expected) {
  uint8_t named_class;
  int32_t named_number;
  if (!register_of_name(named, &named_class, &named_number)) return;
  bool wide = register_class == Class_r32 || register_class == Class_r16 || register_class == Class_rv;
  // r32 is the field's name whatever its width: eax for al is no contradiction, nor ax for eax.
  bool loose = general_class_p(register_class) && (named_class == Class_r32 || named_class == Class_r16);
  if (loose && named_number == number) return;
  bool byte = wide && named_class == Class_r8;
  r->err = begin_warning(byte ? problem::byte_register : problem::register_name);
  report_word(word);
  say(r, "'"_a);
  say_slice(r, word);
  say(r, "' names "_a);
  say_slice(r, named);
  say(r, byte ? ", a byte register, but "_a : ", but "_a);
  if (value == nullptr) {
    say(r, "the operand"_a);
  } else {
    say(r, Fields[field].name);
    say(r, " "_a);
    say_slice(r, value);
  }
  if (byte) {
    say(r, " is 32 bits ("_a);
    say(r, expected);
    say(r, ")"_a);
  } else {
    say(r, " is "_a);
    say(r, expected);
  }
  say(r, ": write "_a);
  if (value == nullptr) {
    say(r, "%"_a);
  } else {
    say_slice(r, value);
    say(r, "/"_a);
    say(r, Fields[field].name);
    say(r, "/"_a);
  }
  say(r, expected);
  bool same_file = named_class == register_class || (register_class == Class_rv && named_class == (operand_16 ? Class_r16 : Class_r32));
  if (renumber && same_file && value != nullptr) {
    say(r, ", or "_a);
    say_digit(r, named_number);
    say(r, "/"_a);
    say(r, Fields[field].name);
    say(r, "/"_a);
    say_slice(r, named);
  }
  if (byte) say(r, "; a byte operand takes the instruction's byte form"_a);
  end_warning();
}

inline void warn_register(pack_run* r, const slice* word, const slice* named, const slice* value, int32_t field,
                          uint8_t register_class, int32_t number, bool operand_16, bool renumber) {
  const array* expected = register_name(register_class, number, operand_16);
  if (expected == nullptr || slice_equal(named, expected)) return;
  warn_other_register(r, word, named, value, field, register_class, number, operand_16, renumber, expected);
}

// The first metadata component of an operand word that names a register.
bool named_register(const operand* o, slice* named) {
  // The components before the first of commentary name fields, not registers.
  if (o->commentary == nullptr) return false;
  const uint8_t* q = o->commentary - 1;
  while (q < o->word.end) {
    const uint8_t* start = ++q;
    while (q < o->word.end && *q != '/') q++;
    slice component{start, q};
    uint8_t c;
    int32_t n;
    if (register_of_name(&component, &c, &n)) {
      *named = component;
      return true;
    }
  }
  return false;
}

// Whether the first component of o's metadata that names no field is the
// name of its own register, of a class whose every name named_register
// knows: then that name is the one it finds, and no warning is due.
bool own_register_named_p(const operand* o, uint8_t register_class, int32_t number, bool operand_16) {
  if (o->commentary == nullptr || register_class < Class_r8 || register_class > Class_xmm) return false;
  const array* expected = register_name(register_class, number, operand_16);
  int32_t n = static_cast<int32_t>(expected->count);
  const uint8_t* q = o->commentary;
  if (o->word.end - q < n || !same_bytes(q, expected->data(), n)) return false;
  return q + n == o->word.end || q[n] == '/';
}

// Whether the rm32 word is sigils' ("0x00000003/rm32"), written for a %name.
bool sigils_register_p(const operand* o) {
  return slice_length(&o->value) == 10 && o->value.start[0] == '0' && o->value.start[1] == 'x';
}

// The register word of sigils' source ("%al"), found in the line the driver
// says the input line came from.
bool source_register(pack_run* r, slice* word, slice* named) {
  slice text;
  auto source_line = r->io->settings->source_line;
  if (source_line == nullptr || !source_line(r->io->line, &text)) return false;
  for (const uint8_t* p = text.start; p < text.end; p++) {
    if (*p != '%' || (p > text.start && p[-1] != ' ' && p[-1] != '\t')) continue;
    const uint8_t* end = p + 1;
    while (end < text.end && *end != ' ' && *end != '\t' && *end != '\r' && *end != '/') end++;
    *named = slice{p + 1, end};
    while (end < text.end && *end != ' ' && *end != '\t' && *end != '\r') end++;
    *word = slice{p, end};
    return true;
  }
  return false;
}

// The warnings of an instruction in operand words, of form f: an imm8 that
// the processor sign-extends, and register names that say another register
// than the numbers give.
void warn_operand_words(pack_run* r, const instruction* in, const instruction_form* f, bool operand_16) {
  for (int32_t i = 0; i < in->immediate_count; i++) warn_sign_extended(r, &in->immediates[i], f);
  if (!modrm_p(in)) return;
  slice named;
  if (given(in, R32) && !own_register_named_p(&in->fields[R32], f->reg, number(in, R32), operand_16) &&
      named_register(&in->fields[R32], &named))
    warn_register(r, &in->fields[R32].word, &named, &in->fields[R32].value, R32, f->reg, number(in, R32), operand_16, true);
  bool register_rm = number(in, Mod) == 3 || f->mode == Mode_register_any;
  const operand* rm = &in->fields[Rm32];
  uint8_t rm_class = register_rm ? f->rm : Class_r32;
  if (named_register(rm, &named)) {
    warn_register(r, &rm->word, &named, &rm->value, Rm32, rm_class, number(in, Rm32), operand_16, register_rm);
  } else if (register_rm && general_class_p(rm_class) && rm_class != Class_r8 && sigils_register_p(rm)) {
    slice word;
    if (source_register(r, &word, &named)) warn_register(r, &word, &named, nullptr, Rm32, rm_class, number(in, Rm32), operand_16, false);
  }
  constexpr int32_t Sib_registers[] = {Base, Index};
  for (int32_t field : Sib_registers) {
    if (given(in, field) && named_register(&in->fields[field], &named))
      warn_register(r, &in->fields[field].word, &named, &in->fields[field].value, field, Class_r32, number(in, field), false, false);
  }
}

// The row that a line's operand words were checked against, whose warnings
// are then said; form is null for a line of whole instructions in bytes.
struct checked_row {
  const instruction_form* form;
  bool operand_16;
};

// The instruction whose head ends the opcode words: the operand words give
// exactly what its row takes, a register never left to a default.
checked_row check_operand_words(pack_run* r, const instruction* in, const uint8_t* bytes, const instruction_head* h) {
  table_check c{in, bytes, *h};
  if (h->map == Map_0f && h->opcode == 0x0f) fail_needs_bytes(r, &c, nullptr, " takes its opcode byte after its operands"_a);
  int32_t count;
  const instruction_form* forms = head_forms(h, &count);
  if (forms == nullptr) fail_not_an_instruction(r, bytes, h->length);
  bool has_modrm = form_has_modrm_p(forms);
  // With no prefix to select another row or to be kept, the head's rows are
  // the opcode's unprefixed ones, and its row is the first that fits.
  bool plain = h->prefix_count == 0;
  if (h->address_16) fail_needs_bytes(r, &c, nullptr, " takes 16-bit addresses under the 67 prefix"_a);
  const instruction_form* f;
  if (has_modrm) {
    if (!modrm_p(in)) {
      begin_about(r, &c, forms);
      say(r, " needs mod and rm32"_a);
      end_error_quoting_line(r);
    }
    bool group = group_p(forms, count);
    if (group && !given(in, Subop)) fail_group(r, &c, forms, count, -1);
    int32_t reg = given(in, R32) ? number(in, R32) : number(in, Subop);
    int32_t modrm = number(in, Mod) << 6 | reg << 3 | number(in, Rm32);
    f = nullptr;
    for (int32_t i = 0; plain && f == nullptr && i < count; i++) {
      if (form_takes_modrm_p(&forms[i], modrm)) f = &forms[i];
    }
    if (!plain) f = find_form(h->map, h->opcode, modrm, h->prefixes, h->last_rep);
    if (f == nullptr) explain_modrm(r, &c, modrm);
    bool register_field = f->reg != Class_subop && f->reg != Class_ignored && f->reg != Class_none;
    if (register_field && !given(in, R32)) {
      begin_about(r, &c, f);
      say(r, given(in, Subop) ? " takes r32, not subop: say which register (for example 0/r32/"_a
                              : " takes r32: say which register (for example 0/r32/"_a);
      say(r, register_name(f->reg, 0, false));
      say(r, ")"_a);
      end_error(r);
    }
    if (f->mode == Mode_register_any && number(in, Mod) != 3) {
      begin_about(r, &c, f, true);
      say(r, " takes a register operand, not mod "_a);
      say_digit(r, number(in, Mod));
      end_error(r);
    }
    if (f->tail == Tail_rel8 || f->tail == Tail_rel32) fail_needs_bytes(r, &c, f, " takes a target after its ModR/M byte"_a);
  } else {
    f = plain ? forms : find_form(h->map, h->opcode, -1, h->prefixes, h->last_rep);
    if (f == nullptr) fail_not_an_instruction(r, bytes, h->length);
    if (modrm_p(in)) {
      begin_about(r, &c, f);
      say(r, " takes no ModR/M byte, so no mod, rm32, r32 or subop"_a);
      end_error_quoting_line(r);
    }
  }
  bool operand_16 = (h->prefixes & Keep_66) != 0 && f->prefix != 0x66;
  if (operand_16 && f->tail == Tail_rel32) fail_needs_bytes(r, &c, f, " takes a 16-bit target under the 66 prefix"_a);
  check_tail(r, &c, f, operand_16);
  check_processor(r, &c, f, in);
  // Its displacement is a target where the row takes no ModR/M byte.
  bool target = !form_has_modrm_p(f) && (f->tail == Tail_rel8 || f->tail == Tail_rel32);
  bool leads = bytes == in->opcode && h->prefix_count == 0;
  bool far = line_far_p(in->opcode, in->opcode_count);
  for (int32_t d : Displacements) {
    if (given(in, d)) check_reference_place(r, &in->fields[d], target, leads, true, far);
  }
  return checked_row{f, operand_16};
}
// " is not a whole instruction: HEAD (MNEMONIC) takes N bytes", after the
// words that were given.
void say_not_whole(pack_run* r, const uint8_t* head_bytes, int32_t head, const instruction_decoding& d,
                   int32_t length) {
  say(r, " is not a whole instruction: "_a);
  say_bytes(r, head_bytes, head);
  say(r, " ("_a);
  say(r, d.form->mnemonic);
  say(r, ") takes "_a);
  if (length >= 10) say_digit(r, length / 10);
  say_digit(r, length % 10);
  say(r, " bytes"_a);
}



// Why n bytes from a head, no operand words after them, are no whole
// instruction: an opcode the table does not hold, too few bytes, or a
// ModR/M byte no row takes.
[[noreturn]] void explain_bytes(pack_run* r, const uint8_t* bytes, int32_t n, const instruction_head* h) {
  table_check c{nullptr, bytes, *h};
  bool suffix = h->map == Map_0f && h->opcode == 0x0f;  // 0f 0f: the opcode byte comes last
  if (suffix) fail_not_an_instruction(r, bytes, n);
  int32_t count;
  if (head_forms(h, &count) == nullptr) fail_not_an_instruction(r, bytes, h->length);
  uint8_t padded[Longest_instruction] = {};
  memcpy(padded, bytes, static_cast<size_t>(n < Longest_instruction ? n : Longest_instruction));
  instruction_decoding d;
  int32_t length = decode_instruction(padded, Longest_instruction, &d);
  if (length > n) {
    begin_error(r);
    say_bytes(r, bytes, n);
    say_not_whole(r, bytes, h->length, d, length);
    end_error(r);
  }
  if (n >= Longest_instruction) {
    begin_error(r);
    say_bytes(r, bytes, h->length);
    say(r, " runs past 15 bytes, the most an instruction may be"_a);
    end_error(r);
  }
  if (opcode_has_modrm(h->map, h->opcode) == 1) explain_modrm(r, &c, bytes[h->length]);
  fail_not_an_instruction(r, bytes, h->length);
}

// The opcode words are whole instructions, the last of them perhaps a head
// alone whose operands the operand words give; a line of bytes alone is
// whole instructions, every one.
checked_row check_against_table(pack_run* r, const instruction* in) {
  bool operands = in->given != 0 || in->immediate_count > 0;
  const uint8_t* bytes = in->opcode;
  int32_t n = in->opcode_count;
  for (int32_t at = 0; at < n;) {
    instruction_head h;
    int32_t head = read_instruction_head(bytes + at, n - at, &h);
    if (head == 0) {
      begin_error(r);
      say_bytes(r, bytes + at, n - at);
      say(r, " is not a whole instruction: no opcode byte follows"_a);
      end_error(r);
    }
    // The common line: one head, its operands in operand words.
    if (at + head == n && operands) return check_operand_words(r, in, bytes + at, &h);
    instruction_decoding d;
    int32_t length = decode_instruction(bytes + at, n - at, &d);
    if (length > 0 && (at + length < n || !operands)) {
      check_refusal(r, bytes + at, head, &d);
      at += length;
      continue;
    }
    if (at + head == n) return check_operand_words(r, in, bytes + at, &h);
    if (!operands) explain_bytes(r, bytes + at, n - at, &h);
    int32_t count;
    const instruction_form* forms = length > 0 ? d.form : head_forms(&h, &count);
    if (forms == nullptr) fail_not_an_instruction(r, bytes + at, head);
    // The row its ModR/M byte names, where the line gives one: ff 35 is push.
    if (length == 0 && at + head < n && form_has_modrm_p(forms)) {
      const instruction_form* of_modrm = find_form(h.map, h.opcode, bytes[at + head], h.prefixes, h.last_rep);
      if (of_modrm != nullptr) forms = of_modrm;
    }
    begin_error(r);
    say_bytes(r, bytes + at, n - at);
    if (length > 0) {
      say(r, " ("_a);
      say(r, forms->mnemonic);
      say(r, ") is a whole instruction already: no operand words follow it"_a);
    } else {
      say(r, " mixes bytes and operand words: give the operands of "_a);
      say_bytes(r, bytes + at, head);
      say(r, " ("_a);
      say(r, forms->mnemonic);
      say(r, ") one way or the other"_a);
    }
    end_error(r);
  }
  return checked_row{nullptr, false};
}

// The most bytes an operand word packs to: its byte words, or its name,
// a slash, its field and a space.
int32_t packed_length(const operand* o) {
  return o->label ? slice_length(&o->value) + 8 : 3 * Fields[o->field].width;
}

// An operand into room already made.
void put_operand(pack_run* r, const operand* o) {
  if (o->label) {
    // A word at a time: the name is followed by its word's slash and field
    // name, and the room by the bytes written after it.
    const array* metadata = Fields[o->field].name;
    int32_t n = slice_length(&o->value);
    uint8_t* to = r->output->data() + r->output->write;
    for (int32_t i = 0; i < n; i += 4) store_word(to + i, load_word(o->value.start + i));
    r->output->write += n;
    put_byte(r, '/');
    put_bytes(r, metadata->data(), static_cast<int32_t>(metadata->count));
    put_byte(r, ' ');
    return;
  }
  uint32_t v = static_cast<uint32_t>(o->number);
  for (int32_t i = 0; i < Fields[o->field].width; i++) put_byte_word(r, static_cast<int32_t>((v >> (8 * i)) & 0xff));
}

// A byte word or an operand, put in room already made (Room) or after a
// look for it.
template <bool Room> void write_byte_word(pack_run* r, int32_t value) {
  if constexpr (Room) {
    put_byte_word(r, value);
  } else {
    emit_byte_word(r, value);
  }
}

template <bool Room> void write_operand(pack_run* r, const operand* o) {
  if constexpr (Room) {
    put_operand(r, o);
  } else {
    emit_operand(r, o);
  }
}

// Opcode bytes, ModR/M, SIB, displacement, then the immediates in input order.
template <bool Room> void write_instruction(pack_run* r, const instruction* in) {
  for (int32_t i = 0; i < in->opcode_count; i++) write_byte_word<Room>(r, in->opcode[i]);
  if (modrm_p(in)) {
    int32_t reg = given(in, R32) ? number(in, R32) : number(in, Subop);
    write_byte_word<Room>(r, number(in, Mod) << 6 | reg << 3 | number(in, Rm32));
  }
  if (sib_p(in)) {
    int32_t index = given(in, Index) ? number(in, Index) : 4;
    write_byte_word<Room>(r, number(in, Scale) << 6 | index << 3 | number(in, Base));
  }
  for (int32_t d : Displacements) {
    if (given(in, d)) write_operand<Room>(r, &in->fields[d]);
  }
  for (int32_t i = 0; i < in->immediate_count; i++) write_operand<Room>(r, &in->immediates[i]);
}

// An instruction line never splits, so where the output has room for the
// most the line may take, its words are put without a look each.
void emit_instruction(pack_run* r, const instruction* in) {
  int32_t most = 3 * (in->opcode_count + 2);
  for (int32_t d : Displacements) most += given(in, d) ? packed_length(&in->fields[d]) : 0;
  for (int32_t i = 0; i < in->immediate_count; i++) most += packed_length(&in->immediates[i]);
  if (r->output->size - r->output->write >= most) {
    write_instruction<true>(r, in);
  } else {
    write_instruction<false>(r, in);
  }
}

// --- lines of bytes and widths alone ---

// Whether the line gives its ModR/M and SIB bytes (if any) as bytes, with
// operand words of a width among them: the form pack writes and survey
// reads ("8b 15 Count/disp32", "c7 05 Flag/disp32 01 00 00 00"). A line
// whose opcode words end at a head, its operands in operand words, and a
// line of bytes alone, are not.
bool flat_line_p(const instruction* in) {
  if (modrm_p(in) || sib_p(in)) return false;
  if (in->after_operand.start != nullptr || in->twice != No_field) return true;
  if (in->given == 0 && in->immediate_count == 0) return false;
  const uint8_t* bytes = in->opcode;
  int32_t n = in->opcode_count;
  for (int32_t at = 0; at < n;) {
    instruction_head h;
    int32_t head = read_instruction_head(bytes + at, n - at, &h);
    if (head == 0 || at + head == n) return false;
    int32_t length = instruction_length(bytes + at, n - at);
    if (length == 0) return true;
    at += length;
  }
  return true;
}

// "'WORDS'": the line's words of pieces [from, to), as written.
void say_pieces(pack_run* r, const instruction* in, int32_t from, int32_t to) {
  slice words{in->pieces[from].word.start, in->pieces[to - 1].word.end};
  say(r, "'"_a);
  say_slice(r, &words);
  say(r, "'"_a);
}

// The first piece at or past byte at.
int32_t piece_at(const instruction* in, int32_t from, int32_t at) {
  while (from < in->piece_count && in->pieces[from].at < at) from++;
  return from;
}

// "Error: 'WORD' stands where 'WORDS' (MNEMONIC) ...": the operand word of
// piece q, in the instruction whose words begin at piece p.
void begin_misplaced(pack_run* r, const instruction* in, int32_t p, int32_t q, const instruction_form* f) {
  begin_error(r);
  report_word(&in->pieces[q].word);
  say(r, "'"_a);
  say_slice(r, &in->pieces[q].word);
  say(r, "' stands where "_a);
  if (q > p) {
    say_pieces(r, in, p, q);
    say(r, " ("_a);
    say(r, f->mnemonic);
    say(r, ")"_a);
  }
}

// Checks each operand word among the bytes of the instruction that begins
// at byte at (piece p), decoded in d (length bytes, of which the line holds
// have): it fills the displacement or an immediate of its width.
void check_placed_words(pack_run* r, const instruction* in, int32_t p, int32_t at, const instruction_decoding* d,
                        int32_t have, bool leads, bool far) {
  const instruction_form* f = d->form;
  int32_t wanted[2];
  int32_t wanted_count = tail_fields(f, d->operand_16 != 0, wanted);
  for (int32_t q = p; q < in->piece_count && in->pieces[q].at < at + have; q++) {
    if (in->pieces[q].o == nullptr) continue;
    const operand* o = in->pieces[q].o;
    int32_t pos = in->pieces[q].at - at;
    int32_t field = No_field;
    bool target = false;
    if (d->displacement_size > 0 && pos == d->displacement_at) {
      field = d->displacement_size == 1 ? Disp8 : d->displacement_size == 2 ? Disp16 : Disp32;
    }
    for (int32_t i = 0, next = d->tail_at; i < wanted_count && field == No_field; next += Fields[wanted[i]].width, i++) {
      if (pos != next) continue;
      field = wanted[i];
      target = f->tail == Tail_rel8 || f->tail == Tail_rel32;
    }
    if (field == No_field) {
      begin_misplaced(r, in, p, q, f);
      if (q == p) {
        say(r, "an instruction begins: an opcode byte goes first"_a);
      } else if (pos == d->modrm_at) {
        say(r, " has its ModR/M byte: a byte word goes there"_a);
      } else if (pos == d->sib_at) {
        say(r, " has its SIB byte: a byte word goes there"_a);
      } else if (pos < d->displacement_at || (d->displacement_size == 0 && pos < d->tail_at)) {
        say(r, " has an opcode byte: a byte word goes there"_a);
      } else {
        say(r, " has no displacement or immediate that begins there"_a);
      }
      end_error(r);
    }
    if (o->field != field) {
      begin_misplaced(r, in, p, q, f);
      say(r, " takes "_a);
      say(r, Fields[field].name);
      if (target && immediate_field_p(o->field)) say(r, ": a call or jump takes its target as disp8 or disp32, never imm32"_a);
      end_error(r);
    }
    check_reference_place(r, o, target, leads, at + d->length == in->byte_count, far);
    warn_sign_extended(r, o, f);
  }
}

// A line of bytes and widths alone is whole instructions, each operand word
// filling a displacement or an immediate of its width.
void check_flat(pack_run* r, const instruction* in) {
  const uint8_t* bytes = in->bytes;
  int32_t n = in->byte_count;
  // survey reads the first two words: a label as the second is no 8x byte.
  bool second_label = in->piece_count > 1 && in->pieces[1].o != nullptr && in->pieces[1].o->label;
  bool far = line_far_p(bytes, n) && !(bytes[0] == 0x0f && second_label);
  const instruction_form* previous_form = nullptr;
  for (int32_t at = 0, p = 0, previous = 0; at < n; previous = p) {
    p = piece_at(in, p, at);
    instruction_head h;
    int32_t head = read_instruction_head(bytes + at, n - at, &h);
    int32_t inside = piece_at(in, p + 1, at + 1);
    if (in->pieces[p].o != nullptr || (inside < in->piece_count && in->pieces[inside].at < at + (head > 0 ? head : n - at) &&
                                       in->pieces[inside].o != nullptr)) {
      int32_t q = in->pieces[p].o != nullptr ? p : inside;
      begin_error(r);
      report_word(&in->pieces[q].word);
      if (q == p && previous_form != nullptr) {
        say_pieces(r, in, previous, p);
        say(r, " ("_a);
        say(r, previous_form->mnemonic);
        say(r, ") is a whole instruction already: no operand words follow it"_a);
      } else {
        say(r, "'"_a);
        say_slice(r, &in->pieces[q].word);
        say(r, "' stands where an opcode byte goes"_a);
      }
      end_error(r);
    }
    if (head == 0) {
      begin_error(r);
      say_pieces(r, in, p, in->piece_count);
      say(r, " is not a whole instruction: no opcode byte follows"_a);
      end_error(r);
    }
    int32_t count;
    if (head_forms(&h, &count) == nullptr) fail_not_an_instruction(r, bytes + at, head);
    // Decoded as if the line went on, to tell an instruction cut short.
    uint8_t padded[Longest_instruction] = {};
    int32_t have = n - at < Longest_instruction ? n - at : Longest_instruction;
    memcpy(padded, bytes + at, static_cast<size_t>(have));
    instruction_decoding d;
    int32_t length = decode_instruction(padded, Longest_instruction, &d);
    if (length == 0) explain_bytes(r, bytes + at, n - at, &h);
    check_placed_words(r, in, p, at, &d, length < have ? length : have, at == 0 && h.prefix_count == 0, far);
    if (length > n - at) {
      begin_error(r);
      say_pieces(r, in, p, in->piece_count);
      say_not_whole(r, bytes + at, head, d, length);
      end_error(r);
    }
    at += length;
    previous_form = d.form;
  }
}

// The line's words in the order written, each as survey reads it.
void emit_flat(pack_run* r, const instruction* in) {
  for (int32_t i = 0; i < in->piece_count; i++) {
    const piece& w = in->pieces[i];
    if (w.o == nullptr) {
      emit_byte_word(r, in->bytes[w.at]);
    } else {
      emit_operand(r, w.o);
    }
  }
}

// --- instruction shapes already checked ---

// What the checks of a line that is not flat read: its opcode bytes, the
// fields it gives with the numbers of its ModR/M and SIB fields, the widths
// of its immediates, and which displacements and immediates are labels. Two
// lines of one shape pass or fail the same checks, against the same row; a
// line whose shape does not fit these words is checked every time.
struct instruction_shape {
  uint32_t word[4];
};

constexpr int32_t Shaped_opcode_bytes = 8;
constexpr int32_t Shaped_immediates = 3;

bool shape_of(const instruction* in, instruction_shape* s) {
  int32_t n = in->opcode_count;
  if (n < 1 || n > Shaped_opcode_bytes || in->immediate_count > Shaped_immediates) return false;
  // The opcode bytes as two words, with the bytes past them (another
  // line's) masked off.
  uint32_t keep = n >= 4 ? 0xffffffffu : (1u << (8 * n)) - 1;
  s->word[0] = load_word(in->opcode) & keep;
  s->word[1] = n <= 4 ? 0 : load_word(in->opcode + 4) & (n == 8 ? 0xffffffffu : (1u << (8 * (n - 4))) - 1);
  uint32_t w = static_cast<uint32_t>(n) | static_cast<uint32_t>(in->immediate_count) << 4;
  for (int32_t i = 0; i < in->immediate_count; i++) {
    const operand* o = &in->immediates[i];
    w |= static_cast<uint32_t>(o->field - Imm8 + 1) << (6 + 3 * i) | (o->label ? 4u : 0u) << (6 + 3 * i);
  }
  if (given(in, Disp8) && in->fields[Disp8].label) w |= 1u << 15;
  if (given(in, Disp32) && in->fields[Disp32].label) w |= 1u << 16;
  s->word[2] = w;
  // The ModR/M and SIB numbers are in range, each within its bits.
  s->word[3] = in->given | static_cast<uint32_t>(number(in, Mod)) << 13 | static_cast<uint32_t>(number(in, Rm32)) << 15 |
               static_cast<uint32_t>(number(in, R32)) << 18 | static_cast<uint32_t>(number(in, Subop)) << 21 |
               static_cast<uint32_t>(number(in, Base)) << 24 | static_cast<uint32_t>(number(in, Index)) << 27 |
               static_cast<uint32_t>(number(in, Scale)) << 30;
  return true;
}

// The shapes that passed every check, with the row each was checked
// against, in one slot a shape: a program repeats a few shapes often.
struct checked_shape {
  instruction_shape shape;  // word[2] 0: an empty slot
  checked_row row;
};

constexpr int32_t Checked_shape_bits = 9;
constinit checked_shape Checked_shapes[1 << Checked_shape_bits]{};

checked_shape* shape_slot(const instruction_shape* s) {
  uint32_t h = s->word[0] * 0x9e3779b1u ^ s->word[1] * 0x85ebca77u ^ s->word[2] * 0xc2b2ae3du ^ s->word[3] * 0x27d4eb2fu;
  return &Checked_shapes[(h ^ h >> 15) & ((1u << Checked_shape_bits) - 1)];
}

bool same_shape_p(const instruction_shape* a, const instruction_shape* b) {
  return a->word[0] == b->word[0] && a->word[1] == b->word[1] && a->word[2] == b->word[2] && a->word[3] == b->word[3];
}

// A line whose shape was kept is no flat line (that too its shape says)
// and passes every check; any other is checked, and its shape kept if it
// passes.
void pack_instruction(pack_run* r, line_word* first, const uint8_t* p) {
  instruction* in = &Line_instruction;
  start_instruction(in);
  read_instruction<false>(r, in, first, p);
  instruction_shape s{};
  bool shaped = in->after_operand.start == nullptr && in->twice == No_field && shape_of(in, &s);
  checked_shape* slot = shaped ? shape_slot(&s) : nullptr;
  checked_row row;
  if (slot != nullptr && same_shape_p(&slot->shape, &s)) {
    row = slot->row;
  } else {
    if (flat_line_p(in)) {
      read_placing(r, in, first);
      check_flat(r, in);
      emit_flat(r, in);
      return;
    }
    check_jump_target(r, in);
    check_addressing(r, in);
    row = check_against_table(r, in);
    if (slot != nullptr) *slot = checked_shape{s, row};
  }
  if (row.form != nullptr) warn_operand_words(r, in, row.form, row.operand_16);
  emit_instruction(r, in);
}

// --- data lines ---

int32_t escaped_byte(int32_t c) {
  switch (c) {
    case 'n': return '\n';
    case 't': return '\t';
    case 'r': return '\r';
    case '0': return 0;
    case '\\': return '\\';
    case '"': return '"';
    default: return -1;
  }
}

[[noreturn]] void fail_unclosed(pack_run* r, const slice* word) {
  fail_word(r, word, " is an unclosed string literal"_a);
}

// The literal's bytes as byte words; it takes no metadata.
void emit_string(pack_run* r, const slice* word) {
  const uint8_t* p = word->start + 1;
  for (;;) {
    if (p >= word->end) fail_unclosed(r, word);
    int32_t c = *p++;
    if (c == '"') break;
    if (c == '\\') {
      if (p >= word->end) fail_unclosed(r, word);
      c = escaped_byte(*p);
      if (c < 0) {
        slice escape{p - 1, p + 1};
        begin_error(r);
        report_word(word);
        say(r, "'"_a);
        say_slice(r, word);
        say(r, "' has an unknown escape '"_a);
        say_slice(r, &escape);
        say(r, "' (the escapes are \\n \\t \\r \\0 \\\\ \\\")"_a);
        end_error(r);
      }
      p++;
    }
    emit_byte_word(r, c);
  }
  if (p == word->end) return;
  if (*p == '/') fail_word(r, word, " is a string literal with metadata: a string takes none"_a);
  fail_word(r, word, " has text after its closing quote"_a);
}

// Each word becomes bytes by its width, little-endian; a label stands only
// with imm32 and is passed on. From the line's first word on, p just past
// it, each next word read into first.
void pack_data(pack_run* r, line_word* first, const uint8_t* p) {
  line_word& w = *first;
  if (*w.word.start != '"' && w.named == 0 && slice_length(&w.value) > 2) check_lone_name(r, &w, p);
  for (; !slice_empty(&w.word); read_line_word(&r->line, &p, &w)) {
    const slice& word = w.word;
    const slice& value = w.value;
    if (*word.start == '"') {
      emit_string(r, &word);
      continue;
    }
    // Two hex digits alone: a byte, which no other check refuses.
    if (word.end - word.start == 2 && w.value.end == word.end && byte_word_p(&value)) {
      emit_byte_word(r, byte_word_value(&value));
      continue;
    }
    check_plain_word(r, &word);
    int32_t field = operand_field(r, &w);
    if (modrm_or_sib_field_p(field)) fail_word(r, &word, " names a ModR/M or SIB field, which data does not take"_a);
    if (field == No_field && slice_length(&value) <= 2) {
      if (!byte_word_p(&value)) fail_bad_byte(r, &word, &value);
      emit_byte_word(r, byte_word_value(&value));  // a byte in range, no label: nothing more to check
      continue;
    }
    operand o;
    read_operand(r, &w, field, true, &o);
    if (field == No_field) {
      emit_byte_word(r, o.number);
    } else {
      emit_operand(r, &o);
    }
  }
}

// --- lines ---

// The next line of in, newline included, into line; 0 at the end of input.
// A run of bytes at a time, with the checks a byte at a time would make.
int32_t read_input_line(pack_run* r, buffered_fd* in, stream* line) {
  line->write = 0;
  line->read = 0;
  stream* b = &in->buffer;
  for (;;) {
    if (b->read >= b->write) {
      if (read_byte_buffered(in) == Eof) return line->write;
      b->read--;  // the refill's first byte, taken back: it is copied below
    }
    if (line->write == 0) r->io->line++;
    if (line->write >= line->size) {
      r->line = slice{line->data(), line->data() + line->write};
      fail(r, "line over 4096 bytes, newline included"_a);
    }
    if (move_line_run(b, line)) return line->write;
  }
}

// The next line of in, newline included, as a slice; false at the end of
// input. A line whose newline is already in in's buffer (within 4096 bytes)
// is taken where it lies; any other is gathered in line by read_input_line,
// and a last line without newline gets one past its end, in line's spare
// byte, as the separator that ends its last word.
bool next_input_line(pack_run* r, buffered_fd* in, stream* line, slice* next) {
  if (take_buffered_line(in, Pack_line_capacity, next)) {
    r->io->line++;
    return true;
  }
  int32_t length = read_input_line(r, in, line);
  line->data()[length] = '\n';
  *next = slice{line->data(), line->data() + length};
  return length > 0;
}

// The line as it is quoted and as a header is written: no newline, no trailing CR.
slice line_content(slice s) {
  if (s.end > s.start && s.end[-1] == '\n') s.end--;
  if (s.end > s.start && s.end[-1] == '\r') s.end--;
  return s;
}

// Whether a code line's first word carries /opaque: the line is the bytes
// of one instruction that the table does not describe, taken as they are.
bool opaque_p(const line_word* first) {
  if (*first->word.start != '"') return first->opaque;  // its components were read
  const array* mark = "/opaque"_a;
  int32_t n = static_cast<int32_t>(mark->count);
  for (const uint8_t* q = first->value.end; q + n <= first->word.end; q++) {
    if (*q == '/' && same_bytes(q, mark->data(), n) && (q + n == first->word.end || q[n] == '/')) return true;
  }
  return false;
}

// An opaque line: byte words only, passed on as bytes; each read into first.
void pack_opaque(pack_run* r, line_word* first, const uint8_t* p) {
  line_word& w = *first;
  for (; !slice_empty(&w.word); read_line_word(&r->line, &p, &w)) {
    if (*w.word.start == '"' || operand_field(r, &w) != No_field)
      fail_word(r, &w.word, " is not a byte word: a line marked /opaque holds byte words only"_a);
    if (!byte_word_p(&w.value)) fail_bad_byte(r, &w.word, &w.value);
    emit_byte_word(r, byte_word_value(&w.value));
  }
}

// One input line: a header or a label as it is, an instruction or data
// line packed; a blank or comment line gives nothing.
void pack_line(pack_run* r, bool* in_code) {
  const uint8_t* p = r->line.start;
  line_word first;
  read_line_word(&r->line, &p, &first);
  if (slice_empty(&first.word)) return;
  if (header_mark_p(&first.word)) {
    line_word name = next_line_word(&r->line, &p);
    *in_code = slice_equal(&name.word, "code"_a);
    emit_slice(r, &r->line);
    finish_output_line(r);
    return;
  }
  if (*first.word.start != '"' && is_label_p(&first.word)) {
    line_word rest = next_line_word(&r->line, &p);
    if (!slice_empty(&rest.word)) fail_word(r, &rest.word, " follows a label definition: a label stands alone on its line"_a);
    slice space = slice_of_array(" "_a);
    emit_slice(r, &first.word);
    emit_slice(r, &space);
    finish_output_line(r);
    if (Running_stage != nullptr) Running_stage->labels++;
    return;
  }
  if (*in_code && opaque_p(&first)) {
    pack_opaque(r, &first, p);
  } else if (*in_code) {
    pack_instruction(r, &first, p);
  } else {
    r->splits = true;
    pack_data(r, &first, p);
    r->splits = false;
  }
  finish_output_line(r);
}

// What the lines' loop keeps where a refused line's trap finds it: the
// output and origins as they were before the line, and the segment and
// the input given back so far.
struct lines_state {
  int32_t output_before;
  int32_t origins_before;
  bool in_code;
  const uint8_t* kept_from;
};

// Packs the lines from in; run: the run whose line trap is armed, held
// off while a line is read (null: no trap).
void pack_lines(pack_run* r, buffered_fd* in, stream* line, bool give_back, stage_io* run, lines_state* state) {
  void** armed = run != nullptr ? run->line_trap.resume : nullptr;
  slice next;
  for (;;) {
    if (run != nullptr) run->line_trap.resume = nullptr;
    // An input read in place that no one reads again is given back a few
    // pages at a time, behind the lines already packed.
    const uint8_t* read_to = in->buffer.data() + in->buffer.read;
    if (give_back && read_to - state->kept_from >= Give_back_step) {
      give_back_pages(state->kept_from, read_to);
      state->kept_from = read_to - (reinterpret_cast<uint32_t>(read_to) & (Give_back_step - 1));
    }
    if (!next_input_line(r, in, line, &next)) return;
    if (run != nullptr) run->line_trap.resume = armed;
    r->line = line_content(next);
    state->output_before = r->output->write;
    if (r->origins != nullptr) state->origins_before = r->origins->write;
    pack_line(r, &state->in_code);
  }
}

}  // namespace

void kova_pack(stage_io* io) {
  buffered_fd* in = io->in;
  buffered_fd* out = io->out;
  io->line = 0;
  stream_of<Pack_line_capacity + 1> line_storage;  // and a spare byte for a separator
  stream* line = &line_storage.s;
  line->size = Pack_line_capacity;
  pack_run r{fresh_output(io), nullptr, slice{nullptr, nullptr}, 0, false, io, io->settings->origins};
  // Lines before any header are instructions.
  lines_state state{0, 0, true, in->buffer.data()};
  const bool give_back = io->settings->give_back_input && in_place_p(in);
  // Where every error is asked for, a refused line leaves nothing behind
  // and the next is packed: the trap for a line's error is armed once for
  // all the lines, and again after each refused line, but held off while a
  // line is read, whose error (a line over 4096 bytes) ends the run.
  stage_io* run = Running_stage;
  if (run == nullptr || !run->settings->every_error) {
    pack_lines(&r, in, line, give_back, nullptr, &state);
  } else {
    while (call_trapped(run->line_trap, [&] { pack_lines(&r, in, line, give_back, run, &state); }) != 0) {
      r.output->write = state.output_before;
      r.line_start = state.output_before;
      r.splits = false;
      if (r.origins != nullptr) r.origins->write = state.origins_before;
    }
  }
  stop_if_reported();
  flush(out);
  if (!(out->t.is_stream() && r.output == out->t.s)) write_stream(out->t, r.output);
}

}  // namespace kova
