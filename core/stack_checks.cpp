// The stack's self-checks. Only sigils carries them, so they live apart
// from the stack's code, which every program links.
#include "core/stack.h"

namespace kova {

namespace {

using check_stack = stack_of<8>;

int32_t word(check_stack& s, int32_t index) { return *reinterpret_cast<int32_t*>(s.bytes + 4 * index); }

}  // namespace

// The top may lie beyond the size before a clear; the clear still empties it.
KOVA_CHECK(test_clear_stack) {
  check_stack s;
  s.s.top = 20;
  *reinterpret_cast<int32_t*>(s.bytes) = 0x35;
  *reinterpret_cast<int32_t*>(s.bytes + 4) = 0x34;
  clear_stack(&s.s);
  check_ints_equal(s.s.top, 0, "F - test-clear-stack: top"_a);
  check_ints_equal(s.s.size, 8, "F - test-clear-stack: size"_a);
  check_ints_equal(word(s, 0), 0, "F - test-clear-stack: data[0..3]"_a);
  check_ints_equal(word(s, 1), 0, "F - test-clear-stack: data[4..7]"_a);
}

KOVA_CHECK(test_push) {
  check_stack s;
  clear_stack(&s.s);
  push(&s.s, 0x42);
  check_ints_equal(s.s.top, 4, "F - test-push: top"_a);
  check_ints_equal(s.s.size, 8, "F - test-push: size"_a);
  check_ints_equal(word(s, 0), 0x42, "F - test-push: data[0..3]"_a);
  check_ints_equal(word(s, 1), 0, "F - test-push: data[4..7]"_a);
}

// A pop leaves its slot zero again.
KOVA_CHECK(test_pop) {
  check_stack s;
  clear_stack(&s.s);
  push(&s.s, 0x42);
  check_ints_equal(pop(&s.s), 0x42, "F - test-pop: result"_a);
  check_ints_equal(s.s.top, 0, "F - test-pop: top"_a);
  check_ints_equal(s.s.size, 8, "F - test-pop: size"_a);
  check_ints_equal(word(s, 0), 0, "F - test-pop: data[0..3]"_a);
}

KOVA_CHECK(test_top) {
  check_stack s;
  clear_stack(&s.s);
  push(&s.s, 0x42);
  check_ints_equal(top(&s.s), 0x42, "F - test-top: result"_a);
  check_ints_equal(s.s.top, 4, "F - test-top: top"_a);
}

}  // namespace kova
