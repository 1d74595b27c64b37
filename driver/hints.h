// The hints of kova's messages: the nearest name to a misspelt one, and text
// from a user's file made safe to show on a terminal.
#pragma once
#include "core/slices.h"

namespace kova {

// The edit distance of a and b (an insertion, a deletion, a change or a swap
// of two neighbours counting 1), or limit + 1 when it is more than limit.
int32_t edit_distance(const slice* a, const slice* b, int32_t limit);

// The nearest of the count names to word, at most 2 edits away (the first
// such in order among equals), or -1 when none is that near. A name equal
// to word is not near: it is the word itself.
int32_t nearest_name(const slice* word, const slice* names, int32_t count);

constexpr int32_t Shown_line_capacity = 160;  // bytes of a quoted line shown before "..."

// Appends text to out as a terminal may show it: a control byte (and DEL)
// as \xNN, a backslash as it is; past limit bytes of text, "..." ends it
// (limit 0: no cut).
void append_shown(stream* out, const uint8_t* text, int32_t n, int32_t limit);

}  // namespace kova
