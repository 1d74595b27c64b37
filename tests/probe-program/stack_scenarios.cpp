// Scenarios of the stack: overrun and both underruns of an 8-byte stack.
#include "core/stack.h"
#include "tests/probe-program/scenario.h"

namespace kova {

// Two values fill it; the third push has no room.
KOVA_SCENARIO(push_full, "push-full") {
  stack_of<8> s;
  clear_stack(&s.s);
  push(&s.s, 1);
  push(&s.s, 2);
  push(&s.s, 3);
}

KOVA_SCENARIO(pop_empty, "pop-empty") {
  stack_of<8> s;
  clear_stack(&s.s);
  push(&s.s, 1);
  pop(&s.s);
  pop(&s.s);
}

KOVA_SCENARIO(top_empty, "top-empty") {
  stack_of<8> s;
  clear_stack(&s.s);
  top(&s.s);
}

}  // namespace kova
