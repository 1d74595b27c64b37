// The second pass of survey, on the tables alone: image offsets and final
// addresses. A segment keeps the page its header names and takes the place
// in that page from its file offset, as the loader needs; whether segments
// then collide is a separate test, run before any output.
#include "core/fixtures.h"
#include "core/number_text.h"
#include "core/tables.h"
#include "core/trace.h"
#include "survey/check_support.h"
#include "survey/lines.h"
#include "survey/survey.h"
#include "survey/trace_writers.h"

namespace kova {

namespace {

// The payload is reached through lookup rather than read from the handle directly; every name in
// this file's messages and table searches comes through here.
const array* name_of(handle h) { return reinterpret_cast<const array*>(lookup(h)); }

// The index is not checked, so callers keep i below segment_count. The pointer goes straight into
// the table's bytes, so a write through it changes the row itself.
segment_row* segment_at(stream* segments, int32_t i) {
  return reinterpret_cast<segment_row*>(segments->data() + i * Segment_row_size);
}

// Compares identity, not text. Two handles to equal names may differ here, which costs
// compute_addresses only another search by name.
bool same_handle(handle a, handle b) { return a.alloc_id == b.alloc_id && a.payload == b.payload; }

// The write index counts bytes, so this holds only while the table contains whole rows.
int32_t segment_count(stream* segments) { return segments->write / Segment_row_size; }

// The last byte's address; only for a segment that holds bytes.
uint32_t last_address(const segment_row* row) { return row->start_address + (row->size - 1); }

// Both ends are inclusive, as the last byte's address is printed and not the one after it. The row
// must hold bytes, or last_address would fall one below the start.
void write_segment_extent(buffered_fd* err, const segment_row* row) {
  write_int32_hex_buffered(err, static_cast<int32_t>(row->start_address));
  write_buffered(err, " to "_a);
  write_int32_hex_buffered(err, static_cast<int32_t>(last_address(row)));
}

// The row earlier in the table comes as a, so its header line is the one reported and b's is given
// as the other line.
[[noreturn]] void reject_overlap(stream* segments, const segment_row* a, const segment_row* b) {
  buffered_fd* err = begin_error(problem::segments_overlap, "segments '"_a);
  report_line(segment_header_line(segments, a));
  report_other_line(segment_header_line(segments, b));
  write_buffered(err, name_of(a->name));
  write_buffered(err, "' and '"_a);
  write_buffered(err, name_of(b->name));
  write_buffered(err, "' share memory pages: '"_a);
  write_buffered(err, name_of(a->name));
  write_buffered(err, "' runs from "_a);
  write_segment_extent(err, a);
  write_buffered(err, ", '"_a);
  write_buffered(err, name_of(b->name));
  write_buffered(err, "' from "_a);
  write_segment_extent(err, b);
  end_error(err);
}

// Prints the size instead of a last address, because that address has wrapped: 0xfffff074 with
// 0xf8d bytes would seem to end at 0.
[[noreturn]] void reject_past_end(stream* segments, const segment_row* row) {
  buffered_fd* err = begin_error(problem::segment_past_top, "segment '"_a);
  report_line(segment_header_line(segments, row));
  write_buffered(err, name_of(row->name));
  write_buffered(err, "' runs past the end of memory: it starts at "_a);
  write_int32_hex_buffered(err, static_cast<int32_t>(row->start_address));
  write_buffered(err, " and holds "_a);
  write_int32_hex_buffered(err, static_cast<int32_t>(row->size));
  write_buffered(err, " bytes"_a);
  end_error(err);
}

}  // namespace

// Segments are finished before any label, since a label's address is built on its segment's final
// start. Run it once per table: file offsets are updated in place, and a second run would add the
// header size again.
void compute_addresses(stream* segments, stream* labels) {
  int32_t count = segment_count(segments);
  uint32_t header_size = Elf_header_size + Program_header_size * program_header_count(segments);
  for (int32_t i = 0; i < count; i++) {
    segment_row* row = segment_at(segments, i);
    // Offsets arrive counted from the first segment's bytes, and the headers precede those in the
    // image. This must happen before the next line, which takes the in-page part from the final
    // offset.
    row->file_offset += header_size;
    // With three segments the headers take 0x94 bytes, so start 0x2018 at offset 5 gets file
    // offset 0x99 and address 0x2000 | 0x99 = 0x2099. The low bits of the requested address
    // (0x018) are dropped.
    row->start_address = (row->start_address & ~(Page_size - 1)) | (row->file_offset & (Page_size - 1));
    trace_sssns("segment '"_a, name_of(row->name), "' starts at address "_a,
                static_cast<int32_t>(row->start_address), "."_a);
  }
  // Labels stand in the order of their lines, so most share the segment of
  // the label before them, and its row.
  handle known{0, nullptr};
  segment_row* segment = nullptr;
  for (int32_t at = 0; at < labels->write; at += Label_row_size) {
    auto* label = reinterpret_cast<label_row*>(labels->data() + at);
    // The null test forces a search for the first label, whatever its handle holds. Labels out of
    // order still get the right segment, at the price of more searches.
    if (segment == nullptr || !same_handle(label->segment, known)) {
      segment = segment_row_of(get(segments, name_of(label->segment), Segment_row_size, "segment table"_a));
      known = label->segment;
    }
    label->address = segment->start_address + label->segment_offset;
    trace_sssns("label '"_a, name_of(label->name), "' is at address "_a, static_cast<int32_t>(label->address),
                "."_a);
  }
}

// Needs the addresses compute_addresses leaves. The first loop must clear every segment before
// pairs are compared, since a wrapped last address would make the page ranges below meaningless.
// Of several collisions, the first pair in table order is reported.
void ensure_segments_apart(stream* segments) {
  int32_t count = segment_count(segments);
  for (int32_t i = 0; i < count; i++) {
    const segment_row* a = segment_at(segments, i);
    // An empty segment occupies no page. Without this skip, size - 1 would wrap and put its last
    // address below its start, which the next test would take for running past the end.
    if (a->size == 0) continue;
    // Unsigned addition wraps past 0xffffffff, so a sum below the start means overflow. 0xfffff074
    // with 0xf8c bytes ends exactly at 0xffffffff and passes; one byte more wraps to 0.
    if (last_address(a) < a->start_address) reject_past_end(segments, a);
  }
  for (int32_t i = 0; i < count; i++) {
    const segment_row* a = segment_at(segments, i);
    if (a->size == 0) continue;
    for (int32_t j = i + 1; j < count; j++) {
      const segment_row* b = segment_at(segments, j);
      if (b->size == 0) continue;
      // The loader maps whole pages, so segments collide as soon as they
      // share one, even when their bytes do not meet.
      uint32_t a_first = a->start_address / Page_size, a_last = last_address(a) / Page_size;
      uint32_t b_first = b->start_address / Page_size, b_last = last_address(b) / Page_size;
      // Two inclusive ranges meet when each begins no later than the other ends. From 0x1074,
      // 0xf8c bytes end at 0x1fff, in page 1, clear of a segment in page 2; 0xf8d bytes end at
      // 0x2000 and share that page.
      if (a_first <= b_last && b_first <= a_last) reject_overlap(segments, a, b);
    }
  }
}

// --- self-checks ---

KOVA_CHECK(test_compute_addresses) {
  wipe_trace();
  stream* segments = make_segment_table();
  stream* labels = make_label_table();
  handle a = heap_name("a"_a), b = heap_name("b"_a);
  add_segment_row(segments, a, 0x1000, 0, 5);
  add_segment_row(segments, b, 0x2018, 5, 1);
  // The odd start 0x5444 shows that only its page survives: the offset 6 + 0x94 makes it 0x509a.
  add_segment_row(segments, heap_name("c"_a), 0x5444, 6, 0xc);
  add_label_row(labels, heap_name("l1"_a), a, 3, 0);
  add_label_row(labels, heap_name("l2"_a), b, 0, 0);
  compute_addresses(segments, labels);
  check_trace_includes("segment 'a' starts at address 0x00001094."_a, "F - test-compute-addresses/0"_a);
  check_trace_includes("segment 'b' starts at address 0x00002099."_a, "F - test-compute-addresses/1"_a);
  check_trace_includes("segment 'c' starts at address 0x0000509a."_a, "F - test-compute-addresses/2"_a);
  check_trace_includes("label 'l1' is at address 0x00001097."_a, "F - test-compute-addresses/3"_a);
  check_trace_includes("label 'l2' is at address 0x00002099."_a, "F - test-compute-addresses/4"_a);
  check_ints_equal(labels->write, 2 * Label_row_size, "F - test-compute-addresses/maintains-labels-write-index"_a);
}

// Addresses only: that segment a's bytes run into b's page is for
// ensure-segments-apart to find.
KOVA_CHECK(test_compute_addresses_large_segments) {
  wipe_trace();
  stream* segments = make_segment_table();
  stream* labels = make_label_table();
  handle a = heap_name("a"_a);
  add_segment_row(segments, a, 0x1000, 0, 0x5604);
  add_segment_row(segments, heap_name("b"_a), 0x2018, 0x5604, 1);
  add_label_row(labels, heap_name("l1"_a), a, 3, 0);
  compute_addresses(segments, labels);
  check_trace_includes("segment 'a' starts at address 0x00001074."_a, "F - test-compute-addresses-large-segments/0"_a);
  // Two segments make 0x74 bytes of headers, so b's file offset is 0x5678. Only its low 0x678 goes
  // into the address; the rest spans whole pages.
  check_trace_includes("segment 'b' starts at address 0x00002678."_a, "F - test-compute-addresses-large-segments/1"_a);
  check_trace_includes("label 'l1' is at address 0x00001077."_a, "F - test-compute-addresses-large-segments/3"_a);
}

namespace {

// Segments with final addresses: two of them, x and y.
struct apart_case {
  uint32_t x_start, x_size, y_start, y_size;
  const array* expected_error;  // null: accepted
  const array* name;
};

// The sizes 0xf8c and 0xf8d sit on either side of a page boundary, once against a neighbouring
// segment and once against the top of memory.
constexpr apart_case Apart_cases[] = {
    {0x1074, 0x5604, 0x2678, 1,
     "Error: segments 'x' and 'y' share memory pages: 'x' runs from 0x00001074 to 0x00006677, "
     "'y' from 0x00002678 to 0x00002678\n"_a,
     "F - test-ensure-segments-apart-large-segments"_a},
    {0x09000074, 0x88a1, 0x0a000915, 0x538d, nullptr, "F - test-ensure-segments-apart-distant-pages"_a},
    {0x1074, 0xf8c, 0x2000, 1, nullptr, "F - test-ensure-segments-apart-adjacent-pages"_a},
    {0x1074, 0xf8d, 0x2001, 1,
     "Error: segments 'x' and 'y' share memory pages: 'x' runs from 0x00001074 to 0x00002000, "
     "'y' from 0x00002001 to 0x00002001\n"_a,
     "F - test-ensure-segments-apart-last-byte-in-next-page"_a},
    {0x1074, 4, 0x1900, 4,
     "Error: segments 'x' and 'y' share memory pages: 'x' runs from 0x00001074 to 0x00001077, "
     "'y' from 0x00001900 to 0x00001903\n"_a,
     "F - test-ensure-segments-apart-one-page"_a},
    {0x1074, 0x10, 0x1078, 0, nullptr, "F - test-ensure-segments-apart-empty-segment"_a},
    {0xfffff074, 0xf8c, 0x1000, 1, nullptr, "F - test-ensure-segments-apart-up-to-the-top"_a},
    {0x1074, 1, 0xfffff074, 0xf8d,
     "Error: segment 'y' runs past the end of memory: it starts at 0xfffff074 and holds 0x00000f8d bytes\n"_a,
     "F - test-ensure-segments-apart-past-the-top"_a},
};

// A stage function receives only its stage_io, so the table under test is handed over through this
// variable, set before each run.
constinit stream* Apart_segments = nullptr;
void ensure_apart_stage(stage_io*) { ensure_segments_apart(Apart_segments); }

}  // namespace

KOVA_CHECK(test_ensure_segments_apart) {
  for (const apart_case& c : Apart_cases) {
    stream* segments = make_segment_table();
    add_segment_row(segments, heap_name("x"_a), c.x_start, 0, c.x_size);
    add_segment_row(segments, heap_name("y"_a), c.y_start, 0, c.y_size);
    // Cleared for each case, because the whole stream is compared with the expected message.
    wipe_stream(Fixture_error_stream);
    Apart_segments = segments;
    bool finished = run_fixture_stage(ensure_apart_stage);
    if (c.expected_error == nullptr) {
      check_ints_equal(finished, 1, c.name);
    } else {
      // A rejected case must both stop the stage and produce exactly this text; either one alone
      // fails the check.
      check_ints_equal(!finished && stream_data_equal(Fixture_error_stream, c.expected_error), 1, c.name);
    }
  }
}

}  // namespace kova
