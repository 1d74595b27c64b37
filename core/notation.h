// Notation words: a word is a value and slash-separated metadata ("4/imm32",
// "3/mod/direct"); these predicates classify words in place, through slices,
// and give the width that a word's metadata assigns it.
#pragma once
#include "core/slices.h"

namespace kova {

// Whether one of the word's metadata components (never its value) is name.
int32_t has_metadata(const slice* word, const array* name);
// Whether a value may be a name (a label) rather than a number: not empty,
// not two bytes (one byte as two hex digits), not beginning with '-' or a
// digit. Inline, as is_label_p: stages ask it of word after word.
inline int32_t is_valid_name(const slice* value) {
  if (slice_empty(value) || value->end - value->start == 2) return 0;
  uint8_t first = *value->start;
  return first != '-' && !(first >= '0' && first <= '9') ? 1 : 0;
}
// Whether the word ends in ':'.
inline int32_t is_label_p(const slice* word) { return !slice_empty(word) && word->end[-1] == ':' ? 1 : 0; }
// 4 for imm32/disp32, else 2 for imm16/disp16, else 1.
int32_t slice_width(const slice* word);
int32_t compute_width(const array* word);

}  // namespace kova
