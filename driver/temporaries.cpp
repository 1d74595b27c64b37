// The process's way out. A signal handler finds the temporaries through
// Way_out, so it is the one global of a build the driver keeps: a pointer,
// the record itself in program_main's frame.
#include "driver/temporaries.h"

namespace kova {

namespace {

// Read by the signal handler: a global, not a build's field.
constinit way_out* Way_out = nullptr;

void remove_on_signal(int32_t signal) {
  remove_unfinished_outputs();
  end_by_signal(signal);
}

}  // namespace

void take_way_out(way_out* w, stream* message) {
  for (temporary& t : w->temporaries) t.pending = false;
  w->message = message;
  Way_out = w;
}

way_out* process_way_out() { return Way_out; }

temporary* temporary_of(int32_t i) { return &Way_out->temporaries[i]; }

void remove_temporaries_on_signals() {
  catch_signal(Sigint, remove_on_signal);
  catch_signal(Sigterm, remove_on_signal);
  catch_signal(Sighup, remove_on_signal);
}

void remove_unfinished_outputs() {
  if (Way_out == nullptr) return;
  for (temporary& t : Way_out->temporaries) {
    if (t.pending) unlink_file(t.name.bytes);
    t.pending = false;
  }
}

}  // namespace kova
