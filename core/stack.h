// A bounded last-in, first-out stack of 32-bit values in a caller's block:
// top (bytes in use), size (capacity in bytes), then the data. Overrun and
// underrun are fatal with fixed messages, never silent.
#pragma once
#include "core/buffered.h"

namespace kova {

struct stack {
  int32_t top;
  int32_t size;
  uint8_t* data() { return reinterpret_cast<uint8_t*>(this + 1); }
};
static_assert(sizeof(stack) == 8);

template <int32_t N> struct stack_of {
  stack s{0, N};
  uint8_t bytes[N]{};
};

void clear_stack(stack* s);
// Full: "error: push: no space left" through Stderr, status 1.
void push(stack* s, int32_t value);
// Empty: "error: pop: nothing left in stack".
int32_t pop(stack* s);
// Empty: "error: top: nothing left in stack".
int32_t top(stack* s);

}  // namespace kova
