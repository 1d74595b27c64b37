// The probe: a test-only program built like the others, which runs the one
// scenario that argument 1 names. An unknown name is an error of its own.
#include "tests/probe-program/scenario.h"

extern "C" {
[[gnu::weak]] extern const kova::scenario_record __start_kova_scenarios[];
[[gnu::weak]] extern const kova::scenario_record __stop_kova_scenarios[];
}

namespace kova {

constinit const bool Program_maps_trace = true;

void program_main() {
  if (Argc > 1) {
    for (const scenario_record* s = __start_kova_scenarios; s != __stop_kova_scenarios; s++) {
      if (kernel_string_matches_p(Argv[1], s->name)) {
        s->run();
        exit(0);
      }
    }
  }
  fatal("probe: no such scenario\n"_a);
}

}  // namespace kova
