// Text from a user's file made safe to show on a terminal, for kova's
// messages (the nearest name to a misspelt one is core/names.h's).
#pragma once
#include "core/slices.h"

namespace kova {

constexpr int32_t Shown_line_capacity = 160;  // bytes of a quoted line shown before "..."

// Appends text to out as a terminal may show it: a control byte (and DEL)
// as \xNN, a backslash as it is; past limit bytes of text, "..." ends it
// (limit 0: no cut).
void append_shown(stream* out, const uint8_t* text, int32_t n, int32_t limit);

}  // namespace kova
