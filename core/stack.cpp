// The bounded stack: each operation checks its bound before it touches the
// data, and a popped slot is zeroed again, so the data beyond top is always
// clear. The failures are reported as program errors.
#include "core/stack.h"
#include "core/diagnostics.h"

namespace kova {

namespace {

int32_t& slot(stack* s, int32_t offset) { return *reinterpret_cast<int32_t*>(s->data() + offset); }

[[noreturn]] void stack_error(const array* message) { report(problem::other, message); }

}  // namespace

void clear_stack(stack* s) {
  s->top = 0;
  uint8_t* d = s->data();
  for (int32_t i = 0; i < s->size; i++) d[i] = 0;
}

void push(stack* s, int32_t value) {
  if (s->size - s->top < 4) stack_error("error: push: no space left"_a);
  slot(s, s->top) = value;
  s->top += 4;
}

int32_t pop(stack* s) {
  if (s->top <= 0) stack_error("error: pop: nothing left in stack"_a);
  s->top -= 4;
  int32_t value = slot(s, s->top);
  slot(s, s->top) = 0;
  return value;
}

int32_t top(stack* s) {
  if (s->top <= 0) stack_error("error: top: nothing left in stack"_a);
  return slot(s, s->top - 4);
}

}  // namespace kova
