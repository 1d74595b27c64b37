// kova index: the program as one JSON document. The labels, references and
// segment headers are read from the sources themselves, word by word, so a
// program that does not build still has them; the addresses, bytes and
// kinds come from the layout survey decided, when there is one. The JSON is
// written by hand into a buffer of one size, written out whenever it fills:
// the document of the largest program kova builds would not fit in memory.
#include "driver/index.h"

#include "core/instructions.h"
#include "core/notation.h"
#include "core/number_text.h"
#include "core/scanning.h"
#include "driver/labels.h"
#include "driver/library.h"
#include "driver/output_files.h"
#include "driver/pipeline.h"
#include "driver/reports.h"
#include "driver/system.h"
#include "sigils/registers.h"

namespace kova {

namespace {

// A name where the user wrote it: a label's definition or a reference.
struct occurrence {
  slice name;
  int32_t line;   // in the joined sources
  int32_t start;  // byte columns in the line, from 0, end exclusive
  int32_t end;
  int32_t next;   // the next occurrence of the same name, -1 after the last
  bool definition;
};

// A segment header where the user wrote it: the segment's name.
struct header_place {
  slice name;
  int32_t line;
  int32_t start;
  int32_t end;
};

// Every name and header of the sources, and the names told apart: name k's
// occurrences run from first[k] along next.
struct source_scan {
  occurrence* occurrences;
  int32_t count;
  header_place* headers;
  int32_t header_count;
  int32_t* first;  // per name
  int32_t* last;
  int32_t name_count;
  int32_t* slots;  // name number + 1, 0 for an empty slot
  uint32_t mask;
};

// The name number of occurrence i's name, a new one where it is the first.
void file_by_name(source_scan* x, int32_t i) {
  occurrence& o = x->occurrences[i];
  uint32_t at = slice_hash(&o.name) & x->mask;
  while (x->slots[at] != 0) {
    int32_t k = x->slots[at] - 1;
    if (slices_equal_p(&x->occurrences[x->first[k]].name, &o.name)) {
      x->occurrences[x->last[k]].next = i;
      x->last[k] = i;
      return;
    }
    at = (at + 1) & x->mask;
  }
  int32_t k = x->name_count++;
  x->slots[at] = k + 1;
  x->first[k] = x->last[k] = i;
}

bool blank_p(uint8_t c) { return c == ' ' || c == '\t' || c == '\r'; }

// A word's metadata, from its first '/' on.
const uint8_t* metadata_start(const uint8_t* p, const uint8_t* end) { return skip_chars_not_matching_in_slice(p, end, '/'); }

// The next word of a source line from *p on, as the stages split a line:
// at blanks, a string literal whole whatever it holds (a line holds no
// newline, so core's whitespace is the line's blanks); empty at its end.
slice next_line_word(const uint8_t** p, const uint8_t* end) {
  const uint8_t* w = skip_chars_matching_whitespace_in_slice(*p, end);
  const uint8_t* q = w < end && *w == '"' ? skip_string_in_slice(w, end) : w;
  *p = skip_chars_not_matching_whitespace_in_slice(q, end);
  return slice{const_cast<uint8_t*>(w), const_cast<uint8_t*>(*p)};
}

bool holds_byte_p(const uint8_t* p, const uint8_t* end, uint8_t c) {
  for (; p < end; p++) {
    if (*p == c) return true;
  }
  return false;
}

// The names and header of one source line, joined line n. Words are split at
// blanks; a string literal is one word whatever it holds; a word that starts
// with '#' begins a comment; %reg and *(...) name registers only.
void scan_line(source_scan* x, const slice* line, int32_t n) {
  const uint8_t* p = line->start;
  const uint8_t* end = line->end;
  int32_t word_number = 0;
  bool header = false;
  bool in_expression = false;
  auto note = [&](const uint8_t* from, const uint8_t* to, bool definition) {
    if (x->occurrences == nullptr) {  // counting
      x->count++;
      return;
    }
    occurrence& o = x->occurrences[x->count];
    o = occurrence{slice{from, to}, n, static_cast<int32_t>(from - line->start),
                   static_cast<int32_t>(to - line->start), -1, definition};
    file_by_name(x, x->count++);
  };
  for (;;) {
    slice word = next_line_word(&p, end);
    if (slice_empty(&word)) break;
    const uint8_t* w = word.start;
    int32_t number = word_number++;
    if (*w == '#') break;
    if (*w == '"') continue;
    if (in_expression) {
      in_expression = !holds_byte_p(w, p, ')');
      continue;
    }
    if (number == 0 && slice_equal(&word, "=="_a)) {
      header = true;
    } else if (header) {
      if (number == 1 && x->headers == nullptr) x->header_count++;
      if (number == 1 && x->headers != nullptr)
        x->headers[x->header_count++] = header_place{word, n, static_cast<int32_t>(w - line->start),
                                                     static_cast<int32_t>(p - line->start)};
    } else if (*w == '%') {
      continue;
    } else if (*w == '*') {
      if (p - w > 1 && w[1] == '(') {
        in_expression = !holds_byte_p(w, p, ')');
        continue;
      }
      slice name{w + 1, metadata_start(w + 1, p)};
      if (is_valid_name(&name) && register_name_p(&name) == 0) note(name.start, name.end, false);
    } else if (number == 0 && is_label_p(&word) && p - w > 1) {
      note(w, p - 1, true);
    } else {
      slice value{w, metadata_start(w, p)};
      if (is_valid_name(&value)) note(value.start, value.end, false);
    }
  }
}

void scan_sources(const stream* sources, source_scan* x) {
  // Counted first, then noted: the tables take what the sources hold, so
  // that the index fits wherever kova build's own tables do.
  x->occurrences = nullptr;
  x->headers = nullptr;
  x->count = x->header_count = x->name_count = 0;
  int32_t n = 0;
  slice line;
  while (nth_line_after(sources, &n, &line)) scan_line(x, &line, n);
  int32_t names = x->count + 1;
  x->occurrences = static_cast<occurrence*>(allocate_block(&Heap, static_cast<uint32_t>(names) * sizeof(occurrence)));
  x->headers = static_cast<header_place*>(
      allocate_block(&Heap, static_cast<uint32_t>(x->header_count + 1) * sizeof(header_place)));
  x->first = static_cast<int32_t*>(allocate_block(&Heap, static_cast<uint32_t>(names) * 2 * sizeof(int32_t)));
  x->last = x->first + names;
  uint32_t slots = 16;
  while (slots < 2u * static_cast<uint32_t>(names)) slots <<= 1;
  x->slots = static_cast<int32_t*>(allocate_block(&Heap, slots * sizeof(int32_t)));
  x->mask = slots - 1;
  x->count = x->header_count = x->name_count = 0;
  n = 0;
  while (nth_line_after(sources, &n, &line)) scan_line(x, &line, n);
}

// --- word classes ---

// The class of a value as the stages read it: a name where it may be one, a
// byte where it is two hex digits, else a number (which pack may refuse).
const array* value_class(const slice* value) {
  if (is_valid_name(value)) return "label-reference"_a;
  if (value->end - value->start == 2 && hex_digit_p(value->start[0]) && hex_digit_p(value->start[1])) return "byte"_a;
  return "number"_a;
}

// Each word of one source line in pieces, each piece given to note with its
// class: the value of a word, each of its metadata components, a register,
// a string literal, a comment, a header's "==" and its name and address.
// Words split as scan_line splits them; within "*(...)" the registers and
// numbers are pieces, the operators none.
template <typename F> void classify_line(const slice* line, F&& note) {
  const uint8_t* p = line->start;
  const uint8_t* end = line->end;
  while (end > p && end[-1] == '\r') end--;
  // Each metadata component from a '/' on to to, a '/' at each start.
  auto metadata = [&](const uint8_t* from, const uint8_t* to) {
    from = metadata_start(from, to);
    while (from < to) {
      const uint8_t* component = from + 1;
      from = metadata_start(component, to);
      if (from > component) note(component, from, "metadata"_a);
    }
  };
  int32_t word_number = 0;
  bool header = false;
  while (p < end) {
    p = skip_chars_matching_whitespace_in_slice(p, end);
    if (p == end) break;
    const uint8_t* w = p;
    int32_t number = word_number++;
    if (*w == '#') {
      note(w, end, "comment"_a);
      return;
    }
    if (*w == '"') {
      for (p++; p < end && *p != '"'; p++) {
        if (*p == '\\' && p + 1 < end) p++;
      }
      if (p == end) {
        note(w, end, "string"_a);  // unclosed: the line's end ends it
        return;
      }
      note(w, ++p, "string"_a);
      const uint8_t* tail = p;
      p = skip_chars_not_matching_whitespace_in_slice(p, end);
      metadata(tail, p);
      continue;
    }
    if (*w == '*' && p + 1 < end && w[1] == '(') {
      // To the first ')' of the line, as sigils reads it, then the word's end.
      const uint8_t* close = skip_until_close_paren_in_slice(w, end);
      for (const uint8_t* q = w + 2; q < close;) {
        const uint8_t* run = q;
        while (q < close && ((*q >= '0' && *q <= '9') || (*q >= 'a' && *q <= 'z') || (*q >= 'A' && *q <= 'Z'))) q++;
        if (q == run) {
          q++;
          continue;
        }
        slice token{run, q};
        bool hex = true;
        const uint8_t* digits = run[0] == '0' && q - run > 1 && run[1] == 'x' ? run + 2 : run;
        for (const uint8_t* d = digits; d < q; d++) hex = hex && hex_digit_p(*d);
        if (q - run == 3 && register_name_p(&token)) {
          note(run, q, "register"_a);
        } else if (hex) {
          note(run, q, "number"_a);
        }
      }
      p = skip_chars_not_matching_whitespace_in_slice(close, end);
      metadata(close, p);
      continue;
    }
    p = skip_chars_not_matching_whitespace_in_slice(p, end);
    slice word{const_cast<uint8_t*>(w), const_cast<uint8_t*>(p)};
    if (number == 0 && slice_equal(&word, "=="_a)) {
      header = true;
      note(w, p, "header"_a);
    } else if (*w == '%' || *w == '*') {
      // Shorthand wherever it stands: sigils rewrites it before any header is read.
      slice name{w + 1, metadata_start(w + 1, p)};
      if (!slice_empty(&name)) {
        note(name.start, name.end, *w == '%' || register_name_p(&name) ? "register"_a : value_class(&name));
      }
      metadata(name.end, p);
    } else if (header && number == 1) {
      note(w, p, "segment"_a);
    } else if (header && number == 2) {
      note(w, p, "number"_a);
    } else if (*w == '+' || *w == '<') {
      continue;  // an operator outside "*(...)", which sigils refuses
    } else if (number == 0 && is_label_p(&word) && p - w > 1) {
      note(w, p - 1, "label-definition"_a);
    } else {
      const uint8_t* v = w;
      while (v < p && *v == '/') v++;  // leading slashes: separators before the value
      slice value{v, metadata_start(v, p)};
      if (!slice_empty(&value)) note(value.start, value.end, value_class(&value));
      metadata(value.end, p);
    }
  }
}

// --- writing JSON ---

// The document being made: the buffer it is made in, where a full buffer
// is written before more goes in (-1: nowhere), and a report's message,
// made there one at a time.
struct document {
  stream* out;
  int32_t spill_fd;
  stream* message;
};

void put(document* doc, const array* a) { write(target(doc->out), a); }

constexpr int32_t Document_buffer_bytes = 0x400000;  // the document gathered, 4 MiB at a time
constexpr int32_t Piece_bytes = 0x400;                // more than a place, a key or a line's fields take
constexpr int32_t String_chunk = 0x1000;              // a string's bytes escaped at a time

// Room for n more bytes in the document's buffer: what it holds is written
// out first where it has less. Every piece the document is made of asks
// first, so that a document of any size is made in a buffer of one size.
void make_room(document* doc, int32_t n) {
  if (doc->out->size - doc->out->write >= n) return;
  if (doc->spill_fd >= 0 && doc->out->write > 0) {
    write_all(doc->spill_fd, doc->out->data(), doc->out->write, Standard_output);
    doc->out->write = 0;
  }
  if (doc->out->size - doc->out->write < n) fail("the index's buffer cannot take one piece of it"_a);
}

void put_unsigned(document* doc, uint32_t value) {
  uint8_t digits[10];
  int32_t count = 0;
  do {
    digits[count++] = static_cast<uint8_t>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) append_byte(doc->out, digits[--count]);
}

void put_int(document* doc, int32_t value) {
  if (value < 0) {
    append_byte(doc->out, '-');
    put_unsigned(doc, 0u - static_cast<uint32_t>(value));
    return;
  }
  put_unsigned(doc, static_cast<uint32_t>(value));
}

void put_string(document* doc, const uint8_t* s, int32_t n) {
  make_room(doc, Piece_bytes);
  append_byte(doc->out, '"');
  // A piece at a time (each byte is at most six escaped), cut where no
  // UTF-8 sequence is split.
  for (int32_t at = 0; at < n;) {
    int32_t end = n - at > String_chunk ? at + String_chunk : n;
    for (int32_t back = 0; back < 3 && end < n && end > at + 1 && (s[end] & 0xc0) == 0x80; back++) end--;
    make_room(doc, 6 * (end - at) + Piece_bytes);
    append_json_string_body(doc->out, s + at, end - at);
    at = end;
  }
  append_byte(doc->out, '"');
}

void put_slice(document* doc, const slice* s) { put_string(doc, s->start, static_cast<int32_t>(s->end - s->start)); }

void put_array(document* doc, const array* a) { put_string(doc, a->data(), static_cast<int32_t>(a->count)); }

// ",\"key\":" (the comma left out for the first field, first true).
void put_key(document* doc, const array* key, bool first = false) {
  if (!first) append_byte(doc->out, ',');
  put_string(doc, key->data(), static_cast<int32_t>(key->count));
  append_byte(doc->out, ':');
}

// Before an element of one of the document's lists: a comma after the
// first, and a line of its own, so the document reads (and diffs) by line.
void put_element_start(document* doc, bool first) {
  make_room(doc, Piece_bytes);
  if (!first) append_byte(doc->out, ',');
  put(doc, "\n  "_a);
}

// ",\n\"key\":" for a field of the document itself.
void put_field(document* doc, const array* key, bool first = false) {
  if (!first) append_byte(doc->out, ',');
  append_byte(doc->out, '\n');
  put_key(doc, key, true);
}

// "file":F,"line":L,"start":S,"end":E for joined line n, or file null and
// line 0 where n is not in a source.
void put_place(build* b, document* doc, int32_t n, int32_t start, int32_t end) {
  make_room(doc, Piece_bytes);
  int32_t line_in_file = 0;
  const source_file* f = n > 0 ? locate(b->sources, b->source_count, n, &line_in_file) : nullptr;
  put_key(doc, "file"_a, true);
  if (f == nullptr) {
    put(doc, "null"_a);
    line_in_file = start = end = 0;
  } else {
    put_int(doc, static_cast<int32_t>(f - b->sources));
  }
  put_key(doc, "line"_a);
  put_int(doc, line_in_file);
  put_key(doc, "start"_a);
  put_int(doc, start);
  put_key(doc, "end"_a);
  put_int(doc, end);
}

// Joined line n without its line end; empty when there is none.
slice source_line(build* b, int32_t n) {
  slice line{nullptr, nullptr};
  if (n > 0 && nth_line(b->road.sources, n, &line, &b->sources_cursor)) {
    while (line.end > line.start && line.end[-1] == '\r') line.end--;
  }
  return line;
}

// Where a report's word stands in its line, or the whole line.
void word_columns(build* b, int32_t n, const slice* word, int32_t* start, int32_t* end) {
  slice line = source_line(b, n);
  *start = 0;
  *end = static_cast<int32_t>(line.end - line.start);
  int32_t w = word->start != nullptr ? static_cast<int32_t>(word->end - word->start) : 0;
  if (w == 0) return;
  for (int32_t at = 0; at + w <= *end; at++) {
    slice here{line.start + at, line.start + at + w};
    if (slices_equal_p(&here, word)) {
      *start = at;
      *end = at + w;
      return;
    }
  }
}

constexpr int32_t Message_capacity = 0x10000;  // one report's words, past any a stage makes

stream* message_of(document* doc, build* b, const stage& s, const diagnostic& d) {
  stream* m = doc->message;
  m->write = 0;
  write_report_message(b, s, d, m);
  while (m->write > 0 && m->data()[m->write - 1] == '\n') m->write--;
  return m;
}

// A source that is not text as the document's one diagnostic, where kova
// build says it: at the NUL byte's line and column, else at the file's
// first line.
void put_source_problem(build* b, document* doc, const source_problem& p) {
  int32_t line = 1, start = 0, end = 0;
  slice first;
  if (p.fault == source_fault::nul &&
      nth_line(b->road.sources, b->sources[p.file].first_line, &first, &b->sources_cursor)) {
    const uint8_t* at = first.start;
    const uint8_t* line_start = at;
    for (int32_t i = 0; i < p.offset; i++, at++) {
      if (*at == '\n') line++, line_start = at + 1;
    }
    start = static_cast<int32_t>(at - line_start);
    end = start + 1;
  }
  put_element_start(doc, true);
  put(doc, "{\"file\":"_a);
  put_int(doc, p.file);
  put_key(doc, "line"_a);
  put_int(doc, line);
  put_key(doc, "start"_a);
  put_int(doc, start);
  put_key(doc, "end"_a);
  put_int(doc, end);
  put(doc, ",\"severity\":\"error\",\"stage\":\"source\""_a);
  stream_of<200> why;
  write_source_problem(p, &why.s);
  put_key(doc, "message"_a);
  put_string(doc, why.s.data(), why.s.write);
  append_byte(doc->out, '}');
}

void put_diagnostics(build* b, document* doc, const build_reports* x, const source_problem& problem) {
  put_field(doc, "diagnostics"_a);
  append_byte(doc->out, '[');
  if (problem.fault != source_fault::none) put_source_problem(b, doc, problem);
  for (int32_t i = 0; i < x->count; i++) {
    const build_report& r = x->reports[i];
    const diagnostic& d = r.d;
    int32_t n = r.place;
    int32_t start, end;
    word_columns(b, n, &d.word, &start, &end);
    put_element_start(doc, i == 0 && problem.fault == source_fault::none);
    append_byte(doc->out, '{');
    put_place(b, doc, n, start, end);
    bool warning = d.severity == severity::warning && !b->warnings.as_errors;
    put_key(doc, "severity"_a);
    put(doc, warning ? "\"warning\""_a : "\"error\""_a);
    const array* kind = d.severity == severity::warning ? warning_name(d.kind) : nullptr;
    if (kind != nullptr) {
      put_key(doc, "kind"_a);
      put_array(doc, kind);
    }
    put_key(doc, "stage"_a);
    put_array(doc, r.from->name);
    stream* m = message_of(doc, b, *r.from, d);
    put_key(doc, "message"_a);
    put_string(doc, m->data(), m->write);
    append_byte(doc->out, '}');
  }
  append_byte(doc->out, ']');
  put_field(doc, "more"_a);
  put_int(doc, x->errors + x->warnings - x->count);
}

void put_hex_address(document* doc, uint32_t address) {
  append_byte(doc->out, '"');
  for (int32_t shift = 24; shift >= 0; shift -= 8) append_byte_hex(doc->out, static_cast<int32_t>(address >> shift));
  append_byte(doc->out, '"');
}

void put_segments(build* b, document* doc, const source_scan* x, bool built) {
  put_field(doc, "segments"_a);
  append_byte(doc->out, '[');
  // Built: the image's segments, in its order. Otherwise each name the
  // headers give, once, in the order first written.
  int32_t count = built ? b->layout.segment_count : x->header_count;
  bool any = false;
  for (int32_t i = 0; i < count; i++) {
    const slice* name = built ? &b->layout.segments[i].name : &x->headers[i].name;
    bool seen = false;
    for (int32_t j = 0; !built && j < i; j++) seen = seen || slices_equal_p(&x->headers[j].name, name);
    if (seen) continue;
    put_element_start(doc, !any);
    any = true;
    append_byte(doc->out, '{');
    put_key(doc, "name"_a, true);
    put_slice(doc, name);
    if (built) {
      const layout_segment& seg = b->layout.segments[i];
      put_key(doc, "address"_a);
      put_hex_address(doc, seg.address);
      put_key(doc, "size"_a);
      put_unsigned(doc, seg.size);
      put_key(doc, "flags"_a);
      put(doc, seg.code ? "\"r-x\""_a : "\"rw-\""_a);
    }
    put_key(doc, "headers"_a);
    append_byte(doc->out, '[');
    bool first = true;
    for (int32_t j = 0; j < x->header_count; j++) {
      const header_place& h = x->headers[j];
      if (!slices_equal_p(&h.name, name)) continue;
      if (!first) append_byte(doc->out, ',');
      first = false;
      append_byte(doc->out, '{');
      put_place(b, doc, h.line, h.start, h.end);
      append_byte(doc->out, '}');
    }
    put(doc, "]}"_a);
  }
  append_byte(doc->out, ']');
}

const array* kind_name(label_kind k) {
  switch (k) {
    case label_kind::function:
      return "\"function\""_a;
    case label_kind::local:
      return "\"local\""_a;
    case label_kind::object:
      break;
  }
  return "\"object\""_a;
}

void put_locations(build* b, document* doc, const source_scan* x, int32_t k, bool definitions) {
  append_byte(doc->out, '[');
  bool first = true;
  for (int32_t i = x->first[k]; i >= 0; i = x->occurrences[i].next) {
    const occurrence& o = x->occurrences[i];
    if (o.definition != definitions) continue;
    if (!first) append_byte(doc->out, ',');
    first = false;
    append_byte(doc->out, '{');
    put_place(b, doc, o.line, o.start, o.end);
    append_byte(doc->out, '}');
  }
  append_byte(doc->out, ']');
}

void put_labels(build* b, document* doc, const source_scan* x, const label_set* labels, bool built) {
  put_field(doc, "labels"_a);
  append_byte(doc->out, '[');
  for (int32_t k = 0; k < x->name_count; k++) {
    const slice* name = &x->occurrences[x->first[k]].name;
    put_element_start(doc, k == 0);
    append_byte(doc->out, '{');
    put_key(doc, "name"_a, true);
    put_slice(doc, name);
    const label_symbol* s = built ? find_label(labels, name) : nullptr;
    if (s != nullptr) {
      put_key(doc, "address"_a);
      put_hex_address(doc, s->address);
      put_key(doc, "kind"_a);
      put(doc, kind_name(s->kind));
      if (s->segment >= 0) {
        put_key(doc, "segment"_a);
        put_slice(doc, &b->layout.segments[s->segment].name);
      }
    }
    put_key(doc, "definitions"_a);
    put_locations(b, doc, x, k, true);
    put_key(doc, "references"_a);
    put_locations(b, doc, x, k, false);
    append_byte(doc->out, '}');
  }
  append_byte(doc->out, ']');
}

// A line's "bytes" as "xx xx", and in code its instruction's row, where
// the table decodes one.
void put_bytes_and_row(document* doc, const uint8_t* bytes, int32_t count, bool code) {
  make_room(doc, 3 * count + Piece_bytes);
  put_key(doc, "bytes"_a);
  append_byte(doc->out, '"');
  for (int32_t b = 0; b < count; b++) {
    if (b > 0) append_byte(doc->out, ' ');
    append_byte_hex(doc->out, bytes[b]);
  }
  append_byte(doc->out, '"');
  instruction_decoding decoding;
  if (code && decode_instruction(bytes, count, &decoding) > 0) {
    put_key(doc, "mnemonic"_a);
    put_array(doc, decoding.form->mnemonic);
    put_key(doc, "meaning"_a);
    put_array(doc, decoding.form->meaning);
  }
}

// Every line of pack's text that holds bytes, at the source line it came
// from, with its instruction's row where it is code the table decodes.
void put_lines(build* b, document* doc) {
  put_field(doc, "lines"_a);
  append_byte(doc->out, '[');
  bool any = false;
  for (int32_t i = 0; i < b->layout.line_count; i++) {
    const layout_line& pl = b->layout.lines[i];
    if (pl.kind != line_kind::bytes || pl.size <= 0) continue;
    int32_t n = source_line_of(b, 2, i + 1);
    if (n <= 0) continue;
    const uint8_t* bytes = layout_bytes_at(&b->layout, pl.segment, pl.address, pl.size);
    if (bytes == nullptr) continue;
    slice text = source_line(b, n);
    put_element_start(doc, !any);
    any = true;
    append_byte(doc->out, '{');
    put_place(b, doc, n, 0, static_cast<int32_t>(text.end - text.start));
    put_key(doc, "address"_a);
    put_hex_address(doc, pl.address);
    put_bytes_and_row(doc, bytes, pl.size, pl.segment < 0 || b->layout.segments[pl.segment].code);
    append_byte(doc->out, '}');
  }
  append_byte(doc->out, ']');
}

// Whether line of pack's text is bytes alone ("bb 06 00 00 00 "): no label,
// header or reference that survey had yet to lay out; count gets them.
bool packed_bytes_p(const slice* line, int32_t* count) {
  *count = 0;
  for (const uint8_t* p = line->start; p < line->end;) {
    while (p < line->end && blank_p(*p)) p++;
    if (p == line->end) break;
    if (line->end - p < 2 || !hex_digit_p(p[0]) || !hex_digit_p(p[1]) || (line->end - p > 2 && !blank_p(p[2]))) {
      return false;
    }
    p += 2;
    ++*count;
  }
  return *count > 0;
}

// Where the build failed after pack: each line of pack's text that is bytes
// alone, at the source line it came from, with its instruction's row in
// the segment named code. No address: survey laid none out.
void put_packed(build* b, document* doc) {
  put_field(doc, "packed"_a);
  append_byte(doc->out, '[');
  bool any = false;
  bool code = false;
  int32_t n = 0;
  slice line;
  uint8_t bytes[Line_capacity];
  while (nth_line_after(b->road.packed, &n, &line)) {
    if (line.end - line.start >= 2 && line.start[0] == '=' && line.start[1] == '=') {
      slice rest{line.start + 2, line.end};
      while (rest.start < rest.end && blank_p(*rest.start)) rest.start++;
      code = rest.end - rest.start >= 4 && rest.start[0] == 'c' && rest.start[1] == 'o' && rest.start[2] == 'd' &&
             rest.start[3] == 'e' && (rest.end - rest.start == 4 || blank_p(rest.start[4]));
      continue;
    }
    int32_t count = 0;
    if (!packed_bytes_p(&line, &count) || count > Line_capacity) continue;
    int32_t source = source_line_of(b, 2, n);
    if (source <= 0) continue;
    int32_t k = 0;
    for (const uint8_t* p = line.start; k < count; p++) {
      if (blank_p(*p)) continue;
      bytes[k++] = static_cast<uint8_t>(Hex_digit_values.of[p[0]] << 4 | Hex_digit_values.of[p[1]]);
      p++;
    }
    slice text = source_line(b, source);
    put_element_start(doc, !any);
    any = true;
    append_byte(doc->out, '{');
    put_place(b, doc, source, 0, static_cast<int32_t>(text.end - text.start));
    put_bytes_and_row(doc, bytes, count, code);
    append_byte(doc->out, '}');
  }
  append_byte(doc->out, ']');
}

// Each source line that holds words: its file and line, and each piece of
// its words as [start, end, class].
void put_words(build* b, document* doc) {
  put_field(doc, "words"_a);
  append_byte(doc->out, '[');
  bool any = false;
  int32_t n = 0;
  slice line;
  while (nth_line_after(b->road.sources, &n, &line)) {
    bool first = true;
    classify_line(&line, [&](const uint8_t* from, const uint8_t* to, const array* word_class) {
      if (first) {
        int32_t line_in_file = 0;
        const source_file* f = locate(b->sources, b->source_count, n, &line_in_file);
        put_element_start(doc, !any);
        any = true;
        put(doc, "{\"file\":"_a);
        put_int(doc, static_cast<int32_t>(f - b->sources));
        put_key(doc, "line"_a);
        put_int(doc, line_in_file);
        put_key(doc, "classes"_a);
        append_byte(doc->out, '[');
      } else {
        append_byte(doc->out, ',');
      }
      first = false;
      append_byte(doc->out, '[');
      put_int(doc, static_cast<int32_t>(from - line.start));
      append_byte(doc->out, ',');
      put_int(doc, static_cast<int32_t>(to - line.start));
      append_byte(doc->out, ',');
      put_array(doc, word_class);
      append_byte(doc->out, ']');
    });
    if (!first) put(doc, "]}"_a);
  }
  append_byte(doc->out, ']');
}

// A contract's text: each comment line without its blanks before the '#',
// the '#' and one space after it; lines joined by newlines.
void put_contract(document* doc, const slice* contract) {
  append_byte(doc->out, '"');
  bool first = true;
  for (const uint8_t* p = contract->start; p < contract->end;) {
    const uint8_t* eol = p;
    while (eol < contract->end && *eol != '\n') eol++;
    const uint8_t* next = eol < contract->end ? eol + 1 : eol;
    while (eol > p && eol[-1] == '\r') eol--;
    while (p < eol && blank_p(*p)) p++;
    if (p < eol && *p == '#') p++;
    if (p < eol && *p == ' ') p++;
    make_room(doc, 6 * static_cast<int32_t>(eol - p) + Piece_bytes);
    if (!first) put(doc, "\\n"_a);
    first = false;
    append_json_string_body(doc->out, p, static_cast<int32_t>(eol - p));
    p = next;
  }
  append_byte(doc->out, '"');
}

// Every label the libraries chosen define, taken or not: its name, library,
// member, line there, whether the member was taken, and its contract.
void put_library(document* doc, const library_label* labels, int32_t count) {
  put_field(doc, "library"_a);
  append_byte(doc->out, '[');
  for (int32_t i = 0; i < count; i++) {
    const library_label& l = labels[i];
    put_element_start(doc, i == 0);
    append_byte(doc->out, '{');
    put_key(doc, "name"_a, true);
    put_slice(doc, &l.name);
    put_key(doc, "library"_a);
    put_string(doc, reinterpret_cast<const uint8_t*>(l.library), kernel_string_length(l.library));
    put_key(doc, "member"_a);
    put_string(doc, reinterpret_cast<const uint8_t*>(l.path), kernel_string_length(l.path));
    put_key(doc, "line"_a);
    put_int(doc, l.line);
    put_key(doc, "taken"_a);
    put(doc, l.taken ? "true"_a : "false"_a);
    put_key(doc, "contract"_a);
    put_contract(doc, &l.contract);
    append_byte(doc->out, '}');
  }
  append_byte(doc->out, ']');
}

// The document's buffer: in a mapping of its own, apart from the Heap that
// holds the build's tables and the scan's.
stream* document_stream() {
  int32_t refusal = 0;
  stream* s = map_text(Document_buffer_bytes, &refusal);
  if (s == nullptr) fail_on_memory(Document_buffer_bytes, "for the index"_a, nullptr, refusal);
  return s;
}

}  // namespace

void append_json_string_body(stream* out, const uint8_t* s, int32_t n) {
  for (int32_t i = 0; i < n; i++) {
    uint8_t c = s[i];
    if (c == '"' || c == '\\') {
      append_byte(out, '\\');
      append_byte(out, c);
    } else if (c == '\n') {
      write(target(out), "\\n"_a);
    } else if (c == '\t') {
      write(target(out), "\\t"_a);
    } else if (c < 0x20 || c == 0x7f) {
      write(target(out), "\\u00"_a);
      append_byte_hex(out, c);
    } else if (c < 0x80) {
      append_byte(out, c);
    } else {
      // A well-formed UTF-8 sequence is copied whole; any other byte (a
      // stray continuation, an overlong form, a surrogate, past U+10FFFF, a
      // sequence cut short) is U+FFFD, one for each such byte. The second
      // byte's range is what rules out the overlong, surrogate and too
      // large forms.
      int32_t length = c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
      uint8_t low = c == 0xe0 ? 0xa0 : c == 0xf0 ? 0x90 : 0x80;
      uint8_t high = c == 0xed ? 0x9f : c == 0xf4 ? 0x8f : 0xbf;
      bool whole = length > 0 && i + length <= n && s[i + 1] >= low && s[i + 1] <= high;
      for (int32_t j = 2; whole && j < length; j++) whole = (s[i + j] & 0xc0) == 0x80;
      if (!whole) {
        write(target(out), "\\ufffd"_a);
        continue;
      }
      append_bytes(out, s + i, length);
      i += length - 1;
    }
  }
}

stream* index_document(build* b, bool flat, const source_problem& problem, int32_t spill_fd) {
  source_scan scan;
  scan_sources(b->road.sources, &scan);
  build_reports reports{nullptr, 0, 0, 0};
  // The addresses of kova build: with the stack's header. A source that is
  // not text is not built, as kova build refuses it.
  build_choices c{flat, false, true, true, {nullptr, 0}};
  bool built = problem.fault == source_fault::none && try_build_image(b, c, &reports) && b->layout_read;
  build_reports* failed = &reports;
  label_set labels{nullptr, 0, nullptr, 0};
  if (built) gather_labels(&b->layout, &labels);
  handle message;
  new_stream(&Heap, Message_capacity, 1, &message);
  document made{document_stream(), spill_fd, reinterpret_cast<stream*>(lookup(message))};
  document* doc = &made;
  int32_t library_count = 0;
  const library_label* library = library_labels(b, &library_count);
  bool packed = !built && b->road.packed != nullptr;
  append_byte(doc->out, '{');
  put_field(doc, "version"_a, true);
  put_int(doc, Index_format_version);
  put_field(doc, "built"_a);
  put(doc, built ? "true"_a : "false"_a);
  put_field(doc, "sources"_a);
  append_byte(doc->out, '[');
  for (int32_t i = 0; i < b->source_count; i++) {
    put_element_start(doc, i == 0);
    put_string(doc, reinterpret_cast<const uint8_t*>(b->sources[i].path), kernel_string_length(b->sources[i].path));
  }
  append_byte(doc->out, ']');
  if (built) {
    put_field(doc, "entry"_a);
    put_hex_address(doc, b->layout.entry);
  }
  put_diagnostics(b, doc, failed, problem);
  put_segments(b, doc, &scan, built);
  put_labels(b, doc, &scan, &labels, built);
  put_words(b, doc);
  if (built) put_lines(b, doc);
  if (packed) put_packed(b, doc);
  if (library_count > 0) put_library(doc, library, library_count);
  put(doc, "\n}\n"_a);
  return doc->out;
}

stream* groups_document() {
  // Each row takes at most its words and a few fields; the table's words are
  // plain ASCII, so none grows when escaped.
  int64_t bytes = 0x1000;
  for (int32_t i = 0; i < Instruction_form_count; i++) {
    bytes += 96 + Instruction_forms[i].mnemonic->count + Instruction_forms[i].meaning->count;
  }
  document made{new_text_stream(static_cast<int32_t>(bytes)), -1, nullptr};
  document* doc = &made;
  append_byte(doc->out, '{');
  put_field(doc, "version"_a, true);
  put_int(doc, Index_format_version);
  put_field(doc, "groups"_a);
  append_byte(doc->out, '[');
  bool any = false;
  for (int32_t i = 0; i < Instruction_form_count;) {
    const instruction_form& f = Instruction_forms[i];
    int32_t end = i + 1;
    while (end < Instruction_form_count && Instruction_forms[end].map == f.map &&
           Instruction_forms[end].prefix == f.prefix && Instruction_forms[end].opcode == f.opcode) {
      end++;
    }
    if (f.reg != Class_subop) {
      i = end;
      continue;
    }
    put_element_start(doc, !any);
    any = true;
    put(doc, "{\"opcode\":\""_a);
    if (f.prefix != 0) {
      append_byte_hex(doc->out, f.prefix);
      append_byte(doc->out, ' ');
    }
    if (f.map != Map_one) put(doc, "0f "_a);
    if (f.map == Map_0f38) put(doc, "38 "_a);
    if (f.map == Map_0f3a) put(doc, "3a "_a);
    append_byte_hex(doc->out, f.opcode);
    put(doc, "\",\"subops\":["_a);
    // A subop's first row speaks for it (a few differ by mod or r/m).
    int32_t written = 0;
    for (int32_t subop = 0; subop < 8; subop++) {
      for (int32_t j = i; j < end; j++) {
        const instruction_form& g = Instruction_forms[j];
        if (g.subop != subop) continue;
        if (written++ > 0) append_byte(doc->out, ',');
        append_byte(doc->out, '{');
        put_key(doc, "subop"_a, true);
        put_int(doc, subop);
        slice name = form_name(&g);
        put_key(doc, "name"_a);
        put_slice(doc, &name);
        put_key(doc, "mnemonic"_a);
        put_array(doc, g.mnemonic);
        put_key(doc, "meaning"_a);
        put_array(doc, g.meaning);
        append_byte(doc->out, '}');
        break;
      }
    }
    put(doc, "]}"_a);
    i = end;
  }
  put(doc, "]\n}\n"_a);
  return doc->out;
}

// Quotes, backslashes and control bytes are escaped; well-formed UTF-8
// passes whole, and each byte of anything else becomes U+FFFD.
KOVA_CHECK(test_json_string_escapes) {
  struct escape_case {
    const array* in;
    const array* expected;
    const array* name;
  };
  const escape_case cases[] = {
      {"a\"b\\c"_a, "a\\\"b\\\\c"_a, "test-json-quote-and-backslash"_a},
      {"x\ny\t\x01\x7f"_a, "x\\ny\\t\\u0001\\u007f"_a, "test-json-control-bytes"_a},
      {"caf\xc3\xa9 \xe2\x86\x92"_a, "caf\xc3\xa9 \xe2\x86\x92"_a, "test-json-utf8-whole"_a},
      {"a\xff\xc3"_a, "a\\ufffd\\ufffd"_a, "test-json-stray-bytes"_a},
      {"\xed\xa0\x80|\xed\x9f\xbf"_a, "\\ufffd\\ufffd\\ufffd|\xed\x9f\xbf"_a, "test-json-surrogate"_a},
      {"\xf4\x90\x80\x80|\xf4\x8f\xbf\xbf"_a, "\\ufffd\\ufffd\\ufffd\\ufffd|\xf4\x8f\xbf\xbf"_a,
       "test-json-past-10ffff"_a},
      {"\xc0\xaf\xe0\x80\xaf\xf0\x80\x80\xaf"_a, "\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd"_a,
       "test-json-overlong"_a},
      {"\xe0\xa0\x80\xf0\x90\x80\x80"_a, "\xe0\xa0\x80\xf0\x90\x80\x80"_a, "test-json-shortest-forms"_a},
      {"\xe2\x86"_a, "\\ufffd\\ufffd"_a, "test-json-cut-short"_a},
  };
  for (const escape_case& c : cases) {
    stream_of<96> out;
    append_json_string_body(&out.s, c.in->data(), static_cast<int32_t>(c.in->count));
    check_ints_equal_named(stream_data_equal(&out.s, c.expected), 1, c.name, ""_a);
  }
}

// Each piece of a line's words as "class:text" and a space: what a word is
// by its first bytes, its length and its value, as the stages read it.
KOVA_CHECK(test_word_classes) {
  struct class_case {
    const array* line;
    const array* expected;
    const array* name;
  };
  const class_case cases[] = {
      {"  b8/copy-to-eax ffffffff/imm32 a/imm32 0a/imm32 -4/disp8 zz 1x"_a,
       "byte:b8 metadata:copy-to-eax label-reference:ffffffff metadata:imm32 label-reference:a metadata:imm32 "
       "byte:0a metadata:imm32 number:-4 metadata:disp8 number:zz number:1x "_a,
       "test-word-classes-numbers-and-names"_a},
      {"Loop: 8b %ecx/foo *ecx *Table *ab //x/y + <<2"_a,
       "label-definition:Loop byte:8b register:ecx metadata:foo register:ecx label-reference:Table byte:ab "
       "label-reference:x metadata:y "_a,
       "test-word-classes-labels-and-registers"_a},
      {"8b *(ebp + edx<<2 - 0x8)/disp32 0/r32 # a \"comment\""_a,
       "byte:8b register:ebp register:edx number:2 number:0x8 metadata:disp32 number:0 metadata:r32 "
       "comment:# a \"comment\" "_a,
       "test-word-classes-expression-and-comment"_a},
      {"== code 0x09000000 # the code\r"_a, "header:== segment:code number:0x09000000 comment:# the code "_a,
       "test-word-classes-header"_a},
      {"== %eax *Foo"_a, "header:== register:eax label-reference:Foo "_a, "test-word-classes-shorthand-in-a-header"_a},
      {"\"a \\\" b\"/imm32 \"open # 8b\r"_a, "string:\"a \\\" b\" metadata:imm32 string:\"open # 8b "_a,
       "test-word-classes-strings"_a},
  };
  for (const class_case& c : cases) {
    stream_of<256> out;
    slice line = slice_of_array(c.line);
    classify_line(&line, [&](const uint8_t* from, const uint8_t* to, const array* word_class) {
      append_bytes(&out.s, word_class->data(), static_cast<int32_t>(word_class->count));
      append_byte(&out.s, ':');
      append_bytes(&out.s, from, static_cast<int32_t>(to - from));
      append_byte(&out.s, ' ');
    });
    check_ints_equal_named(stream_data_equal(&out.s, c.expected), 1, c.name, ""_a);
  }
}

}  // namespace kova
