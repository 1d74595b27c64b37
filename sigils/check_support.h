// Helpers for the table-driven self-checks of sigils: each row carries its
// check's name, and the failure message ("F - ", the name, a suffix) is put
// together when the comparison is made, so a table needs no literal per row
// and suffix.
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

// check_ints_equal with the message "F - " name suffix.
void check_ints_equal_named(int32_t actual, int32_t expected, const array* name, const array* suffix);

}  // namespace kova
