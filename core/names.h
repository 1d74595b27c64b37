// Near names: how far a misspelt name is from the names a program or the
// notation knows, so that a message can offer the one meant. Names are
// short, so the distance is worked out in full for each candidate.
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

}  // namespace kova
