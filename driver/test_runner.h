// kova test FILE...: the user's own routines tested. Every label in code
// that begins with "test-" is a test routine; the sources are built with
// the runner's entry (lib/kova/test-entry.kova) in place of an Entry of
// their own, and each test runs in a process of its own, from the same
// image, told its address. The checks it calls write records to a
// descriptor the runner opens for it; kova-std(7) gives their form.
#pragma once
#include "driver/build.h"
#include "driver/library.h"

namespace kova {

struct test_choices {
  const char* filter;  // --filter: only the tests whose names hold it; null: all
  int32_t timeout;     // --timeout: seconds a test may take, 10 by default
  bool verbose;        // --verbose: each test named as it runs
};

constexpr int32_t Default_test_timeout = 10;

// Builds sources with libraries and the runner's entry, runs each test
// chosen, reports each check and failure on descriptor 2 and then "N
// passed, N failed", and exits with 1 when any failed (or none was found);
// the build's warnings are treated as chosen.
[[noreturn]] void run_tests(char** sources, int32_t source_count, const library_choices& libraries,
                            const test_choices& c, const warning_choices& warnings);

}  // namespace kova
