// Scenarios of the probe program: each is one path that ends the process (an
// overflow, a failed lookup), run by name as "probe NAME" and checked as a
// golden case, since a self-check cannot survive it.
#pragma once
#include "core/runtime.h"
#include "core/streams.h"

namespace kova {

struct scenario_record {
  const array* name;
  void (*run)();
};

}  // namespace kova

// KOVA_SCENARIO(function, "name") { ... } registers a scenario.
#define KOVA_SCENARIO(function, name_text)                                \
  static void function();                                                 \
  [[gnu::used, gnu::section("kova_scenarios")]] static const              \
      ::kova::scenario_record function##_record{name_text##_a, &function}; \
  static void function()
