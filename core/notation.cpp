// Notation words: a word's value is its first slash-separated token and the
// tokens after it are its metadata. Each query rescans the word in place
// rather than splitting it once into a record: words are short, and a
// slice into the line is all any caller holds.
#include "core/notation.h"

#include "core/scanning.h"

namespace kova {

namespace {

// Calls f(start, end) on each metadata component of word in order, the value
// (the first slash-separated token) not being one, until f says true.
template <class F> bool any_component(const slice* word, F f) {
  const uint8_t* p = word->start;
  const uint8_t* end = word->end;
  while (p < end && *p == '/') p++;
  while (p < end && *p != '/') p++;
  for (;;) {
    while (p < end && *p == '/') p++;
    if (p >= end) return false;
    const uint8_t* component = p;
    while (p < end && *p != '/') p++;
    if (f(component, p)) return true;
  }
}

bool component_is(const uint8_t* start, const uint8_t* end, const array* name) {
  return static_cast<uint32_t>(end - start) == name->count && memcmp(start, name->data(), name->count) == 0;
}

}  // namespace

int32_t has_metadata(const slice* word, const array* name) {
  return any_component(word, [&](const uint8_t* start, const uint8_t* end) { return component_is(start, end, name); })
             ? 1
             : 0;
}

// One walk over the components: a 4-byte name anywhere wins over a 2-byte
// one, as trying the names in width order would find.
int32_t slice_width(const slice* word) {
  int32_t width = 1;
  bool four = any_component(word, [&](const uint8_t* start, const uint8_t* end) {
    if (component_is(start, end, "imm32"_a) || component_is(start, end, "disp32"_a)) return true;
    if (component_is(start, end, "imm16"_a) || component_is(start, end, "disp16"_a)) width = 2;
    return false;
  });
  return four ? 4 : width;
}

int32_t compute_width(const array* word) {
  slice s = slice_of_array(word);
  return slice_width(&s);
}

}  // namespace kova

// --- self-checks ---

namespace kova {

namespace {

struct metadata_case {
  const array* name;
  const array* word;
  const array* component;
  int32_t expected;
};

constexpr metadata_case Metadata_cases[] = {
    {"F - test-has-metadata-true"_a, "ab/imm32"_a, "imm32"_a, 1},
    {"F - test-has-metadata-false"_a, "ab/c"_a, "d"_a, 0},
    {"F - test-has-metadata-ignore-name"_a, "a/b"_a, "a"_a, 0},
    {"F - test-has-metadata-multiple-true"_a, "a/b/c"_a, "c"_a, 1},
    {"F - test-has-metadata-multiple-false"_a, "a/b/c"_a, "d"_a, 0},
    {"F - test-has-metadata-double-slash"_a, "a//b"_a, "b"_a, 1},
    {"F - test-has-metadata-trailing-slash"_a, "xyz/"_a, ""_a, 0},
    {"F - test-has-metadata-leading-slash-is-value"_a, "/imm32"_a, "imm32"_a, 0},
    {"F - test-has-metadata-whole-component"_a, "a/imm32"_a, "imm3"_a, 0},
};

struct word_answer_case {
  const array* name;
  const array* text;
  int32_t expected;
};

constexpr word_answer_case Name_cases[] = {
    {"F - test-is-valid-name-digit-prefix"_a, "34"_a, 0},
    {"F - test-is-valid-name-negative-prefix"_a, "-0x34"_a, 0},
    {"F - test-is-valid-name-0x-prefix"_a, "0x34"_a, 0},
    {"F - test-is-valid-name-starts-with-pre-digit"_a, "/03"_a, 1},
    {"F - test-is-valid-name-starts-with-post-digit"_a, "q34"_a, 1},
    {"F - test-is-valid-name-starts-with-digit"_a, "3ab"_a, 0},
    {"F - test-is-valid-name-all-hex-letters"_a, "abcd"_a, 1},
    {"F - test-is-valid-name-two-characters"_a, "xy"_a, 0},
    {"F - test-is-valid-name-empty"_a, ""_a, 0},
};

constexpr word_answer_case Label_cases[] = {
    {"F - test-is-label?:true"_a, "AAA:"_a, 1},
    {"F - test-is-label?:false"_a, "AAA"_a, 0},
    {"F - test-is-label?:empty"_a, ""_a, 0},
};

constexpr word_answer_case Width_cases[] = {
    {"F - test-compute-width: 0x2/imm8"_a, "0x2/imm8"_a, 1},
    {"F - test-compute-width: 4/imm16"_a, "4/imm16"_a, 2},
    {"F - test-compute-width: 4/imm32"_a, "4/imm32"_a, 4},
    {"F - test-compute-width: foo/disp8"_a, "foo/disp8"_a, 1},
    {"F - test-compute-width: foo/disp16"_a, "foo/disp16"_a, 2},
    {"F - test-compute-width: foo/disp32"_a, "foo/disp32"_a, 4},
    {"F - test-compute-width: 45 (no metadata)"_a, "45"_a, 1},
    {"F - test-compute-width: 4/imm16/disp32"_a, "4/imm16/disp32"_a, 4},
};

}  // namespace

KOVA_CHECK(test_has_metadata) {
  for (const metadata_case& c : Metadata_cases) {
    slice word = slice_of_array(c.word);
    check_ints_equal(has_metadata(&word, c.component), c.expected, c.name);
  }
}

KOVA_CHECK(test_is_valid_name) {
  for (const word_answer_case& c : Name_cases) {
    slice value = slice_of_array(c.text);
    check_ints_equal(is_valid_name(&value), c.expected, c.name);
  }
}

KOVA_CHECK(test_is_label_p) {
  for (const word_answer_case& c : Label_cases) {
    slice word = slice_of_array(c.text);
    check_ints_equal(is_label_p(&word), c.expected, c.name);
  }
}

KOVA_CHECK(test_compute_width) {
  for (const word_answer_case& c : Width_cases) check_ints_equal(compute_width(c.text), c.expected, c.name);
}

}  // namespace kova
