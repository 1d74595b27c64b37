// The trace writers: each adds one line to the Trace from five pieces, and
// the letters of its name say their kinds (s an array, l a slice, n a number
// written as "0x" and eight hex digits). The surveys log their layout with them.
#pragma once
#include "core/slices.h"

namespace kova {

void trace_sssns(const array* a, const array* b, const array* c, int32_t n, const array* e);
void trace_slsls(const array* a, const slice* b, const array* c, const slice* d, const array* e);
void trace_slsns(const array* a, const slice* b, const array* c, int32_t n, const array* e);
void trace_slsss(const array* a, const slice* b, const array* c, const array* d, const array* e);

}  // namespace kova
