// assort: gathers the lines of like-named segments under the first header of
// each name, in order of first appearance, and drops comment and blank lines.
// The whole input is held on the Heap before anything is written, one fixed
// 3 MiB stream per segment, so a failure never leaves partial output behind.
#include "core/byte_scan.h"
#include "core/fixtures.h"
#include "core/limits.h"
#include "core/scanning.h"
#include "core/tables.h"
#include "assort/assort.h"

namespace kova {


namespace {

constexpr int32_t Segment_row_size = 16;  // name handle, then stream handle
constexpr int32_t Segment_table_capacity = Driver_segment_count * Segment_row_size;  // the filter's uses Segment_capacity rows
static_assert(sizeof(handle) + sizeof(handle) == Segment_row_size);

// Content outside any segment would be lost, so it ends the run: the line is
// quoted without its final newline (any other byte, a CR included, as is).
[[noreturn]] void report_content_before_header(stream* line) {
  slice quoted{line->data(), line->data() + line->write};
  if (quoted.end > quoted.start && quoted.end[-1] == '\n') quoted.end--;
  buffered_fd* err = begin_report(problem::content_before_header, "Error: "_a);
  write_buffered(err, "content before the first segment header"_a);
  end_report_body();
  write_buffered(err, ": '"_a);
  write_slice_buffered(err, &quoted);
  write_buffered(err, "'\n"_a);
  end_report();
}

enum class line_sort { content, dropped, other };

// What a line is by the byte its first word begins with: a blank or comment
// line is dropped; a '=' may begin a header, which the word reader tells.
line_sort sort_of(const slice* line) {
  const uint8_t* p = line->start;
  while (p < line->end && (*p == ' ' || *p == '\t' || *p == '\r')) p++;
  if (p == line->end || *p == '\n' || *p == '#') return line_sort::dropped;
  return *p == '=' ? line_sort::other : line_sort::content;
}

// Where each kept line came from, in input order: the input line's number,
// a word a line, and its segment's row, a byte a line (a table of 64 rows
// and a 256 MiB input leave no room for both in one word). Lines leave in
// segment order, so the origins are put in that order once all are read.
struct kept_lines {
  stream* lines;
  stream* rows;
};
static_assert(Driver_segment_count <= 256);

void note_kept_line(kept_lines* kept, int32_t segment_row, int32_t line_number) {
  if (kept == nullptr) return;
  append_bytes(kept->lines, reinterpret_cast<const uint8_t*>(&line_number), 4);
  uint8_t row = static_cast<uint8_t>(segment_row);
  append_bytes(kept->rows, &row, 1);
}

// note_kept_line for the count lines from first on, all of one row.
void note_kept_lines(kept_lines* kept, int32_t segment_row, int32_t first, int32_t count) {
  if (kept == nullptr) return;
  stream* lines = kept->lines;
  stream* rows = kept->rows;
  if (lines->size - lines->write < 4 * count || rows->size - rows->write < count) {
    // Short of room, each line is noted as it would be alone, up to the one
    // that does not fit.
    for (int32_t i = 0; i < count; i++) note_kept_line(kept, segment_row, first + i);
    return;
  }
  uint8_t* words = lines->data() + lines->write;
  for (int32_t i = 0; i < count; i++) store_word(words + 4 * i, static_cast<uint32_t>(first + i));
  lines->write += 4 * count;
  memset(rows->data() + rows->write, segment_row, static_cast<size_t>(count));
  rows->write += count;
}

// Whether a line that begins with c is surely a content line: one that
// begins otherwise (a blank, a comment, '=') is for the line reader to sort.
constexpr struct content_start_table {
  bool is[256];
  constexpr content_start_table() : is{} {
    for (int32_t c = 0; c < 256; c++) is[c] = true;
    is[' '] = is['\t'] = is['\r'] = is['\n'] = is['#'] = is['='] = false;
  }
} Content_start;

// The end of the run of whole lines from p, a line start, that are content
// lines surely, each at most Line_capacity bytes with its newline, and how
// many they are. The first line's first byte has been looked at already.
const uint8_t* content_run_end_by_lines(const uint8_t* p, const uint8_t* end, int32_t* lines) {
  int32_t n = 0;
  for (;;) {
    const uint8_t* newline = find_newline(p, end - p < Line_capacity ? end : p + Line_capacity);
    if (newline == nullptr) break;
    n++;
    p = newline + 1;
    if (p >= end || !Content_start.is[*p]) break;
  }
  *lines = n;
  return p;
}

// The same, the newlines found thirty-two bytes a step; each newline's
// next byte is then looked up in the table.
[[gnu::target("sse2")]] const uint8_t* content_run_end_wide(const uint8_t* p, const uint8_t* end, int32_t* lines) {
  const byte_lanes newline = lanes_of('\n');
  const uint8_t* line_start = p;
  const uint8_t* q = p;
  int32_t n = 0;
  for (; end - q >= 2 * Lane_bytes; q += 2 * Lane_bytes) {
    uint32_t breaks = lane_bits(reinterpret_cast<byte_lanes>(load_lanes(q) == newline)) |
                      lane_bits(reinterpret_cast<byte_lanes>(load_lanes(q + Lane_bytes) == newline)) << Lane_bytes;
    for (; breaks != 0; breaks &= breaks - 1) {
      const uint8_t* next = q + __builtin_ctz(breaks) + 1;
      if (next - line_start > Line_capacity) goto too_long;
      n++;
      line_start = next;
      if (next >= end || !Content_start.is[*next]) {
        *lines = n;
        return line_start;
      }
    }
    if (q + 2 * Lane_bytes - line_start > Line_capacity) break;
  }
too_long:
  // What is left, or a line too long (which ends the run before it there).
  int32_t more = 0;
  const uint8_t* run_end = content_run_end_by_lines(line_start, end, &more);
  *lines = n + more;
  return run_end;
}

const uint8_t* content_run_end(const uint8_t* p, const uint8_t* end, int32_t* lines) {
  return Wide_scans ? content_run_end_wide(p, end, lines) : content_run_end_by_lines(p, end, lines);
}

// The kept lines' origins, segment by segment in table order, to origins:
// each line goes straight to its place after the lines of the rows before
// its own, and keeps its order within its row.
void write_origins(const kept_lines* kept, stream* origins) {
  int32_t next[Driver_segment_count] = {};
  const uint8_t* rows = kept->rows->data();
  int32_t count = kept->rows->write;
  for (int32_t i = 0; i < count; i++) next[rows[i]]++;
  int32_t before = 0;
  for (int32_t& n : next) {
    int32_t here = n;
    n = before;
    before += here;
  }
  const uint8_t* lines = kept->lines->data();
  uint8_t* to = origins->data() + origins->write;
  for (int32_t i = 0; i < count; i++) store_word(to + 4 * next[rows[i]]++, load_word(lines + 4 * i));
  origins->write += 4 * count;
}

// Where kept lines go when the whole input lies in place: each run of
// them that follows on in the input within one segment is noted where it
// lies, and the runs of each segment are chained in input order, so the
// output is copied a run at a time once all are read. A line that does not
// lie in place (a last one without its newline) is kept in spill.
struct line_run {
  const uint8_t* start;
  int32_t length;
  int32_t next;  // the segment's next run, or -1
};
struct segment_filing {
  stream* runs;       // line_run records
  stream* spill;      // lines copied out of the input
  int32_t first[Driver_segment_count];
  int32_t last[Driver_segment_count];
  const uint8_t* end; // where the run filed last ends
  int32_t row;        // its segment's row
};

line_run* run_at(const segment_filing* f, int32_t i) { return reinterpret_cast<line_run*>(f->runs->data()) + i; }

void file_run(segment_filing* f, int32_t row, const uint8_t* bytes, int32_t n) {
  if (bytes == f->end && row == f->row) {
    run_at(f, f->last[row])->length += n;
  } else {
    int32_t i = f->runs->write / static_cast<int32_t>(sizeof(line_run));
    line_run run{bytes, n, -1};
    append_bytes(f->runs, reinterpret_cast<const uint8_t*>(&run), sizeof run);
    if (f->first[row] < 0) {
      f->first[row] = i;
    } else {
      run_at(f, f->last[row])->next = i;
    }
    f->last[row] = i;
  }
  f->end = bytes + n;
  f->row = row;
}

// A kept line into its segment's stream, or, with a filing, into its runs:
// where it lies in the input (in_place), or copied to the spill.
inline void file_line(segment_filing* f, stream* segment, int32_t row, const uint8_t* in_place, const uint8_t* bytes,
                      int32_t n) {
  if (f == nullptr) {
    append_bytes(segment, bytes, n);
    return;
  }
  if (in_place == nullptr) {
    in_place = f->spill->data() + f->spill->write;
    append_bytes(f->spill, bytes, n);
  }
  file_run(f, row, in_place, n);
}

}  // namespace

// Files every kept line of in, byte for byte, as filing says (null: into the
// stream of its segment, of segment_capacity bytes); with kept, notes where
// each came from.
void collect_segments(stage_io* io, stream* segments, uint32_t segment_capacity, segment_filing* filing,
                      kept_lines* kept) {
  buffered_fd* in = io->in;
  stream_of<Line_capacity> line_storage;
  stream* line = &line_storage.s;
  stream* current = nullptr;
  int32_t current_row = 0;
  int32_t& line_number = io->line;
  line_number = 0;
  stream* buffer = &in->buffer;
  for (;;) {
    line_number++;
    // With a filing, the content lines that follow on in the input buffer
    // go to the current segment as one run, noted all at once.
    if (filing != nullptr && current != nullptr && buffer->read < buffer->write &&
        Content_start.is[buffer->data()[buffer->read]]) {
      const uint8_t* from = buffer->data() + buffer->read;
      int32_t lines = 0;
      const uint8_t* run_end = content_run_end(from, buffer->data() + buffer->write, &lines);
      if (lines > 0) {
        int32_t length = static_cast<int32_t>(run_end - from);
        file_line(filing, current, current_row, from, from, length);
        note_kept_lines(kept, current_row, line_number, lines);
        buffer->read += length;
        line_number += lines - 1;
        continue;
      }
    }
    // Only the bytes up to the write index are ever read, so the old line
    // need not be zeroed.
    line->write = 0;
    line->read = 0;
    slice whole;
    const uint8_t* in_place = nullptr;  // where the line lies in the input, when it does
    if (take_buffered_line(in, Line_capacity, &whole)) {
      // Most lines go from the input buffer straight to their segment.
      line_sort sort = sort_of(&whole);
      if (sort == line_sort::dropped) continue;
      int32_t length = static_cast<int32_t>(whole.end - whole.start);
      if (sort == line_sort::content && current != nullptr) {
        file_line(filing, current, current_row, whole.start, whole.start, length);
        note_kept_line(kept, current_row, line_number);
        continue;
      }
      memcpy(line->data(), whole.start, static_cast<size_t>(length));
      line->write = length;
      in_place = whole.start;
    } else {
      read_line_buffered(in, line);
      if (line->write == 0) return;
      // A copied line is sorted by its first byte the same way.
      slice copied{line->data(), line->data() + line->write};
      line_sort sort = sort_of(&copied);
      if (sort == line_sort::dropped) continue;
      if (sort == line_sort::content && current != nullptr) {
        file_line(filing, current, current_row, nullptr, line->data(), line->write);
        note_kept_line(kept, current_row, line_number);
        continue;
      }
    }
    slice word;
    next_word_or_string(line, &word);
    if (slice_empty(&word)) continue;
    if (word.start[0] == '#') continue;
    if (slice_equal(&word, "=="_a)) {
      slice name;
      next_word_or_string(line, &name);
      handle* segment = reinterpret_cast<handle*>(get_or_insert_slice(segments, &name, Segment_row_size, &Heap, problem::too_many_segments));
      current_row = static_cast<int32_t>((reinterpret_cast<uint8_t*>(segment) - segments->data()) / Segment_row_size);
      if (segment->alloc_id != 0) {
        current = reinterpret_cast<stream*>(lookup(*segment));
        continue;
      }
      // A new segment keeps its header line as its first line (a filing
      // keeps its lines elsewhere: the stream only marks it as met).
      new_stream(&Heap, filing != nullptr ? 0 : segment_capacity, 1, segment);
      current = reinterpret_cast<stream*>(lookup(*segment));
    }
    if (current == nullptr) report_content_before_header(line);
    file_line(filing, current, current_row, in_place, line->data(), line->write);
    note_kept_line(kept, current_row, line_number);
  }
}

// The driver's way, over an input that lies whole in place and an output
// that is a stream: the runs of kept lines noted where they lie, then copied
// to the output segment by segment in table order, a run at a time. No
// segment is held apart, and no line is copied twice. lines is at least
// the count of kept lines.
constexpr int32_t Give_back_step = 0x10000;  // a run copied, and given back, 64 KiB at a time

namespace {

// Whether the runs, laid one after another in output order from the
// input's start, each land at or before where they lie in the input: then
// moving them down in that order overwrites only bytes already moved or
// dropped (a run later in the output starts past the end of every earlier
// one's new place). A run outside the input (the spill's) says no.
bool runs_move_down(const segment_filing* f, const stream* segments, const uint8_t* in_start, const uint8_t* in_end) {
  const uint8_t* to = in_start;
  for (int32_t row = 0; row < segments->write / Segment_row_size; row++) {
    for (int32_t i = f->first[row]; i >= 0; i = run_at(f, i)->next) {
      const line_run* run = run_at(f, i);
      if (run->start < in_start || run->start + run->length > in_end || to > run->start) return false;
      to += run->length;
    }
  }
  return true;
}

}  // namespace

void place_segments(stage_io* io, stream* segments, kept_lines* kept, int32_t lines) {
  segment_filing filing{};
  handle h;
  allocate_raw_record(&Heap, sizeof(stream) + static_cast<uint32_t>(lines) * sizeof(line_run), &h);
  filing.runs = reinterpret_cast<stream*>(lookup(h));
  *filing.runs = stream{0, 0, lines * static_cast<int32_t>(sizeof(line_run))};
  stream_of<Line_capacity> spill;
  filing.spill = &spill.s;
  for (int32_t row = 0; row < Driver_segment_count; row++) filing.first[row] = -1;
  filing.row = -1;
  collect_segments(io, segments, 0, &filing, kept);
  stream* out = io->out->t.s;
  const uint8_t* in_start = io->in->buffer.data();
  const uint8_t* in_end = in_start + io->in->buffer.write;
  if (io->settings->over_input != nullptr && runs_move_down(&filing, segments, in_start, in_end)) {
    // The text is the input's own stream, its runs moved down in place:
    // none is copied to fresh pages, and one already in place stays.
    uint8_t* to = io->in->buffer.data();
    for (int32_t row = 0; row < segments->write / Segment_row_size; row++) {
      for (int32_t i = filing.first[row]; i >= 0; i = run_at(&filing, i)->next) {
        const line_run* run = run_at(&filing, i);
        if (to != run->start) memmove(to, run->start, static_cast<size_t>(run->length));
        to += run->length;
      }
    }
    io->in->buffer.write = static_cast<int32_t>(to - io->in->buffer.data());
    io->in->buffer.read = 0;
    *io->settings->over_input = true;
    return;
  }
  for (int32_t row = 0; row < segments->write / Segment_row_size; row++) {
    for (int32_t i = filing.first[row]; i >= 0; i = run_at(&filing, i)->next) {
      const line_run* run = run_at(&filing, i);
      // Runs do not overlap: the pages inside one are no other's (the
      // spill's line is not the input's), so they are given back as the
      // run is copied, a piece at a time.
      bool give_back = io->settings->give_back_input && run->start >= in_start && run->start < in_end;
      for (int32_t at = 0; at < run->length; at += Give_back_step) {
        int32_t n = run->length - at < Give_back_step ? run->length - at : Give_back_step;
        append_bytes(out, run->start + at, n);
        if (give_back) give_back_pages(at == 0 ? run->start : run->start + at, run->start + at + n);
      }
    }
  }
}

// Writes every segment's lines to out in table order, then flushes out.
void dump_segments(buffered_fd* out, stream* segments) {
  uint8_t* rows = segments->data();
  for (int32_t offset = 0; offset < segments->write; offset += Segment_row_size) {
    handle* segment = reinterpret_cast<handle*>(rows + offset + sizeof(handle));
    write_stream_data(out, reinterpret_cast<stream*>(lookup(*segment)));
  }
  flush(out);
}

void kova_assort(stage_io* io) {
  stream_of<Segment_table_capacity> segments_storage;
  stream* segments = &segments_storage.s;
  int32_t rows = io->settings->segment_count > Segment_capacity ? io->settings->segment_count : Segment_capacity;
  segments->size = (rows < Driver_segment_count ? rows : Driver_segment_count) * Segment_row_size;
  wipe_stream(segments);
  stream* origins = io->settings->origins;
  kept_lines noted{nullptr, nullptr};
  kept_lines* kept = nullptr;
  if (origins != nullptr) {
    // No more lines are kept than the origins' room, a word each.
    uint32_t room = static_cast<uint32_t>(origins->size - origins->write);
    handle h;
    new_stream(&Heap, room, 1, &h);
    noted.lines = reinterpret_cast<stream*>(lookup(h));
    new_stream(&Heap, room / 4, 1, &h);
    noted.rows = reinterpret_cast<stream*>(lookup(h));
    kept = &noted;
  }
  if (io->settings->in_place && in_place_p(io->in) && io->out->t.is_stream() && kept != nullptr) {
    place_segments(io, segments, kept, kept->lines->size / 4);
  } else {
    collect_segments(io, segments, Assort_segment_capacity, nullptr, kept);
    dump_segments(io->out, segments);
  }
  if (kept != nullptr) write_origins(kept, origins);
}

namespace {

// One expected output line and the label of its comparison.
struct assort_case {
  const array* line;
  const array* message;
};

// What test-kova-assort's 14-line program assorts into.
constexpr assort_case Assorted_lines[] = {
    {"== code 0x09000000"_a, "F - test-kova-assort/0"_a},
    {"1"_a, "F - test-kova-assort/1"_a},
    {"2 3 # comment 4 inline with other contents"_a, "F - test-kova-assort/2"_a},
    {"6 7"_a, "F - test-kova-assort/3"_a},
    {"8 9"_a, "F - test-kova-assort/4"_a},
    {"10 11"_a, "F - test-kova-assort/5"_a},
    {"== data 0x0a000000"_a, "F - test-kova-assort/6"_a},
    {"4 5/imm32"_a, "F - test-kova-assort/7"_a},
};

}  // namespace

KOVA_CHECK(test_kova_assort) {
  prepare_fixture_run(
      "# comment 1\n"
      "  # comment 2 indented\n"
      "== code 0x09000000\n"
      "# comment 3 inside a segment\n"
      "1\n"
      "\n"
      "2 3 # comment 4 inline with other contents\n"
      "== data 0x0a000000\n"
      "4 5/imm32\n"
      "== code\n"
      "6 7\n"
      "8 9\n"
      "== code\n"
      "10 11\n"_a);
  run_fixture_stage(kova_assort);
  for (const assort_case& c : Assorted_lines) check_next_stream_line_equal(Fixture_output_stream, c.line, c.message);
}

// The report goes to the run's sink and stops the run, so a caller can
// survive it.
KOVA_CHECK(test_kova_assort_stops_on_content_before_header) {
  prepare_fixture_run("# fine\n5 6\n== code\n"_a);
  check_ints_equal(run_fixture_stage(kova_assort), 0, "F - test-kova-assort-stops-on-content-before-header: status"_a);
  check_stream_data_equal(Fixture_error_stream, "Error: content before the first segment header: '5 6'\n"_a,
                          "F - test-kova-assort-stops-on-content-before-header: message"_a);
  check_stream_data_equal(Fixture_output_stream, ""_a,
                          "F - test-kova-assort-stops-on-content-before-header: no output"_a);
}

namespace {

// A run's end and its lines, for a text from its start.
struct run_case {
  const array* text;
  int32_t end;
  int32_t lines;
  const array* name;
};

constexpr run_case Run_cases[] = {
    {"a\nb c\n"_a, 6, 2, "test-content-run-end/all"_a},
    {"a\n#c\nb\n"_a, 2, 1, "test-content-run-end/comment"_a},
    {"a\n\nb\n"_a, 2, 1, "test-content-run-end/blank"_a},
    {"a\n b\n"_a, 2, 1, "test-content-run-end/indented"_a},
    {"a\n\rb\n"_a, 2, 1, "test-content-run-end/carriage-return"_a},
    {"a\n== x\n"_a, 2, 1, "test-content-run-end/header"_a},
    {"a\n=b\n"_a, 2, 1, "test-content-run-end/equals"_a},
    {"a\nb"_a, 2, 1, "test-content-run-end/last-without-newline"_a},
    {"ab"_a, 0, 0, "test-content-run-end/no-newline"_a},
};

// Lines of length (newline included) 1 + (x % 40), now and then one too
// long for the line buffer or beginning with a byte of another sort.
void fill_run_text(uint8_t* text, int32_t n) {
  uint32_t x = 7;
  int32_t i = 0;
  while (i < n) {
    x = x * 1103515245u + 12345u;
    uint32_t r = x >> 16;
    int32_t length = r % 97 == 0 ? Line_capacity + static_cast<int32_t>(r % 3) - 1 : 1 + static_cast<int32_t>(r % 40);
    for (int32_t k = 0; k < length && i < n; k++, i++) {
      text[i] = k == length - 1 ? '\n' : k == 0 && r % 53 == 0 ? '#' : static_cast<uint8_t>('a' + (r + k) % 26);
    }
  }
}

}  // namespace

KOVA_CHECK(test_content_run_end) {
  for (const run_case& c : Run_cases) {
    const uint8_t* text = c.text->data();
    int32_t lines = -1;
    const uint8_t* end = content_run_end(text, text + c.text->count, &lines);
    check_ints_equal_named(static_cast<int32_t>(end - text), c.end, c.name, ": end"_a);
    check_ints_equal_named(lines, c.lines, c.name, ": lines"_a);
  }
}

// Both forms end a run at the same line and count the same lines, from
// every line start, where a line is as long as the line buffer holds and
// one byte longer.
KOVA_CHECK(test_content_run_end_forms_agree) {
  constexpr int32_t N = 12 * Line_capacity;
  static uint8_t text[N];
  fill_run_text(text, N);
  bool same = true;
  if (Wide_scans) {
    for (int32_t from = 0; from < N; from++) {
      if (from > 0 && text[from - 1] != '\n') continue;
      const int32_t ends[] = {N, N - 1, from + 40, from + Line_capacity};
      for (int32_t to : ends) {
        if (to > N) continue;
        int32_t wide_lines = -1, lines = -2;
        const uint8_t* wide = content_run_end_wide(text + from, text + to, &wide_lines);
        same = same && wide == content_run_end_by_lines(text + from, text + to, &lines) && wide_lines == lines;
      }
    }
  }
  check_ints_equal(same ? 1 : 0, 1, "F - test-content-run-end-forms-agree"_a);
}

}  // namespace kova
