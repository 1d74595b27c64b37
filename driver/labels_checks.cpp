// The self-checks of a build's labels: survey's record and pack's text,
// walked for the same program, give the same labels. They stand in a file
// of their own, linked after the driver's other rooms, so that they move
// none of the code a build runs (its peak memory counts the pages of code
// it touches).
#include "core/fixtures.h"
#include "driver/labels.h"
#include "flat-survey/flat_survey.h"
#include "survey/check_support.h"
#include "survey/records.h"
#include "survey/survey.h"

namespace kova {

namespace {

// A call in every form a line of pack's text can take, read from survey's
// record and from the text: the same labels, and the kinds each walk must
// give. A name after slashes, or with more than /disp32 after it, makes no
// function (the text walk takes the word's bytes up to its first slash);
// a line with a comment or a tab is one that survey read word by word, and
// only a line whose first word is e8 followed by a space is a call's.
constexpr auto Labels_fixture =
    "== code 0x09000000 \n"
    "Entry: \n"
    "e8 ahead/disp32 \n"
    "behind: \n"
    "c3 \n"
    "e8 behind/disp32 \n"
    "e8 //slashed/disp32 \n"
    "e8 doubled/disp32/disp32 \n"
    "e8 commented/disp32 # a comment\n"
    "e8\ttabbed/disp32 \n"
    "e8 00 00 00 00 e8 second/disp32 \n"
    "e9 jumped/disp32 \n"
    "eb jumped/disp8 \n"
    "b8 moved/disp32 \n"
    "e8 Message/disp32 \n"
    "ahead: \n"
    "slashed: \n"
    "doubled: \n"
    "commented: \n"
    "tabbed: \n"
    "second: \n"
    "jumped: \n"
    "moved: \n"
    "c3 \n"
    "== data 0x0a000000 \n"
    "Message: \n"
    "00 \n"_a;

bool same_label_p(const label_symbol& a, const label_symbol& b) {
  return slices_equal_p(&a.name, &b.name) && a.line == b.line && a.address == b.address &&
         a.segment == b.segment && a.kind == b.kind && a.size == b.size && a.kept == b.kept;
}

const array* kind_word(label_kind kind) {
  switch (kind) {
    case label_kind::function:
      return "function"_a;
    case label_kind::local:
      return "local"_a;
    case label_kind::object:
      break;
  }
  return "object"_a;
}

}  // namespace

KOVA_CHECK(test_labels_from_the_record_as_from_the_text) {
  struct labels_case {
    stage_function stage;
    bool flat;
    const array* kinds;
    const array* name;
  };
  const labels_case cases[] = {
      {kova_survey, false,
       "Entry:function behind:function ahead:function slashed:local doubled:local commented:function "
       "tabbed:local second:function jumped:local moved:local Message:object "_a,
       "test-labels-of-survey"_a},
      // All of a flat image runs: a data label that a call names is a function.
      {flat::kova_survey, true,
       "Entry:function behind:function ahead:function slashed:local doubled:local commented:function "
       "tabbed:local second:function jumped:local moved:local Message:function "_a,
       "test-labels-of-flat-survey"_a},
  };
  for (const labels_case& c : cases) {
    fill_fixture_run(Labels_fixture);
    stream_of<1024> image;
    stream_of<64 * sizeof(image_line)> lines;
    image_sink sink = byte_sink(&image.s, &lines.s);
    stream* table = nullptr;
    stage_settings settings{};
    settings.image = &sink;
    settings.strict_labels = true;
    settings.label_table = &table;
    bool finished = run_fixture_stage(c.stage, &settings);
    const survey_record* record = complete_record(&sink);
    layout l;
    bool read = finished && record != nullptr && read_layout(&lines.s, record->text, &image.s, c.flat, &l);
    check_ints_equal_named(read, 1, c.name, "/built"_a);
    if (!read) continue;
    l.labels = table;
    l.label_row_size = c.flat ? Flat_label_row_size : Label_row_size;
    label_set text;
    gather_labels(&l, &text);
    gather_build_labels(&l, record);
    const label_set* noted = l.gathered;
    bool same = noted->count == text.count;
    for (int32_t i = 0; same && i < text.count; i++) same = same_label_p(noted->labels[i], text.labels[i]);
    check_ints_equal_named(same, 1, c.name, "/same"_a);
    // The record's names are its table's keys, not words of the text.
    const uint8_t* start = record->text->data();
    bool from_table = noted->count > 0;
    for (int32_t i = 0; i < noted->count; i++) {
      const uint8_t* name = noted->labels[i].name.start;
      from_table = from_table && (name < start || name >= start + record->text->write);
    }
    check_ints_equal_named(from_table, 1, c.name, "/from-the-record"_a);
    stream_of<256> kinds;
    for (int32_t i = 0; i < noted->count; i++) {
      const label_symbol& s = noted->labels[i];
      append_bytes(&kinds.s, s.name.start, static_cast<int32_t>(s.name.end - s.name.start));
      append_byte(&kinds.s, ':');
      const array* word = kind_word(s.kind);
      append_bytes(&kinds.s, word->data(), static_cast<int32_t>(word->count));
      append_byte(&kinds.s, ' ');
    }
    check_ints_equal_named(stream_data_equal(&kinds.s, c.kinds), 1, c.name, "/kinds"_a);
  }
}

}  // namespace kova
