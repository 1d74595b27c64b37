// The temporary files not yet renamed into place. A signal handler finds
// them here, so they are the one global the driver keeps of a build.
#include "driver/temporaries.h"

namespace kova {

namespace {

// Read by the signal handler: a global, not a build's field.
constinit temporary Temporaries[Temporary_capacity]{};

void remove_on_signal(int32_t signal) {
  remove_unfinished_outputs();
  end_by_signal(signal);
}

}  // namespace

temporary* temporary_of(int32_t i) { return &Temporaries[i]; }

void remove_temporaries_on_signals() {
  catch_signal(Sigint, remove_on_signal);
  catch_signal(Sigterm, remove_on_signal);
  catch_signal(Sighup, remove_on_signal);
}

void remove_unfinished_outputs() {
  for (temporary& t : Temporaries) {
    if (t.pending) unlink_file(t.name.bytes);
    t.pending = false;
  }
}

}  // namespace kova
