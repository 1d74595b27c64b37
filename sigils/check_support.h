// Rows for the table-driven self-checks of sigils: each row carries its
// check's printed name, and check_ints_equal_named (core/runtime.h) puts the
// failure message together, so a table needs no literal per row and suffix.
#pragma once
#include "core/slices.h"

namespace kova {

// Rows of table-driven checks: an input, what it should give, the check's
// printed name.
struct int_case {
  const array* input;
  int32_t expected;
  const array* name;
};
struct text_case {
  const array* input;
  const array* expected;
  const array* name;
};

}  // namespace kova
