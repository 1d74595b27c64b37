// Notation words: a word is a value and slash-separated metadata ("4/imm32",
// "3/mod/direct"); these predicates classify words in place, through slices,
// and give the width that a word's metadata assigns it.
#pragma once
#include "core/slices.h"

namespace kova {

// Whether one of the word's metadata components (never its value) is name.
int32_t has_metadata(const slice* word, const array* name);
// Whether a value may be a name (a label) rather than a number.
int32_t is_valid_name(const slice* value);
// Whether the word ends in ':'.
int32_t is_label_p(const slice* word);
// 4 for imm32/disp32, else 2 for imm16/disp16, else 1.
int32_t slice_width(const slice* word);
int32_t compute_width(const array* word);

}  // namespace kova
