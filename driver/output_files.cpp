// The build's output files. Each is first written whole to a file created
// exclusively under a random name beside its path, so that no name can be
// planted ahead of it and a failure (a full disk, the file-size limit, a
// signal) removes it and leaves what was there before; only when every
// output is written are they renamed into place. The name holds the
// build's process id, so a later build can tell one left by SIGKILL.
#include "driver/output_files.h"

#include "core/number_text.h"
#include "driver/reports.h"
#include "driver/system.h"
#include "driver/temporaries.h"

namespace kova {

namespace {

constexpr int32_t Output_capacity = Temporary_capacity;  // the executable and the listing
constexpr int32_t Temporary_random_bytes = 8;
constexpr int32_t Open_temporary = 01 | 0100 | 0200 | 0400000 | 02000000;  // write, create, exclusive, no link, close on exec
constexpr int32_t Open_write_existing = 01 | 04000 | 02000000;          // write, without blocking, close on exec
constexpr int32_t Open_no_link = 0400000;                                // not through a link at the last component

void append_to_path(path* p, const char* s, int32_t n) {
  if (p->length + n >= Path_capacity) fail("a path of 4096 bytes or more"_a);
  for (int32_t i = 0; i < n; i++) p->bytes[p->length++] = s[i];
  p->bytes[p->length] = 0;
}
void append_to_path(path* p, const char* s) { append_to_path(p, s, kernel_string_length(s)); }

// The folder shown's last component is in (".", where it names none), into
// directory; that last component.
const char* last_component(const char* shown, path* directory) {
  int32_t slash = kernel_string_length(shown) - 1;
  while (slash >= 0 && shown[slash] != '/') slash--;
  directory->length = 0;
  if (slash < 0) {
    append_to_path(directory, ".");
  } else {
    append_to_path(directory, shown, slash == 0 ? 1 : slash);
  }
  return shown + slash + 1;
}

// What a path names, for telling two paths apart: the file itself where it
// exists, else its directory and its last component.
struct identity {
  bool exists;
  file_status file;       // the file, links followed; or its directory
  const char* last;       // the last component, when the file does not exist
  int32_t last_length;
};

bool same_identity_p(const identity& a, const identity& b) {
  if (a.exists != b.exists || !same_file_p(a.file, b.file)) return false;
  if (a.exists) return true;
  if (a.last_length != b.last_length) return false;
  for (int32_t i = 0; i < a.last_length; i++) {
    if (a.last[i] != b.last[i]) return false;
  }
  return true;
}

// What shown names, following links (follow) or as the entry at the path
// itself, which is what a file renamed over it replaces.
identity identity_of(const char* shown, bool follow) {
  identity id{false, {}, nullptr, 0};
  if (status_of_path(shown, follow, &id.file) == 0) {
    id.exists = true;
    return id;
  }
  path directory;
  id.last = last_component(shown, &directory);
  id.last_length = kernel_string_length(id.last);
  // A directory that cannot be looked at leaves the spelling alone to go by.
  if (status_of_path(directory.bytes, true, &id.file) < 0) id.file = file_status{0, 0, 0, 0, 0, 0, 0};
  return id;
}

// How an output reaches its path.
enum class route { rename, through };

// Whether shown is, exactly, the name of an open descriptor: /dev/stdout,
// /dev/stderr, /dev/fd/N or /proc/self/fd/N. Only such a name, as typed, is
// written to what the descriptor holds; a link is judged by what it is,
// never by its text.
bool typed_descriptor_p(const char* shown) {
  static constexpr const char* Whole_names[] = {"/dev/stdout", "/dev/stderr"};
  for (const char* name : Whole_names) {
    int32_t i = 0;
    while (name[i] != 0 && shown[i] == name[i]) i++;
    if (name[i] == 0 && shown[i] == 0) return true;
  }
  static constexpr const char* Numbered[] = {"/dev/fd/", "/proc/self/fd/"};
  for (const char* prefix : Numbered) {
    int32_t i = 0;
    while (prefix[i] != 0 && shown[i] == prefix[i]) i++;
    if (prefix[i] != 0) continue;
    int32_t digits = 0;
    while (shown[i] >= '0' && shown[i] <= '9') i++, digits++;
    if (digits > 0 && digits < 10 && shown[i] == 0) return true;
  }
  return false;
}

// A typed descriptor name, and a device or FIFO at the path itself, are
// written through; anything else (a regular file, a link whatever it leads
// to) is replaced by a file renamed over it. here: what the path held.
route route_of(const output_file& o, file_status* here) {
  *here = file_status{0, 0, 0, 0, 0, 0, 0};
  if (typed_descriptor_p(o.shown)) return route::through;
  if (status_of_path(o.shown, false, here) < 0) return route::rename;
  if (stream_file_p(*here)) return route::through;
  if (directory_p(*here)) fail_on_file("cannot write"_a, o.shown, -21);
  return route::rename;
}
route route_of(const output_file& o) {
  file_status here;
  return route_of(o, &here);
}

// Files beside shown named as write_temporary names them, by a build whose
// process is gone (one ended by SIGKILL leaves its temporary file): those
// of this user that are regular files are removed.
struct stale_search {
  const char* prefix;  // shown's last component, then ".kova-"
  int32_t prefix_length;
};
void remove_if_stale(int32_t directory, const char* name, void* context) {
  const stale_search* s = static_cast<const stale_search*>(context);
  if (!left_by_gone_process_p(name, s->prefix, s->prefix_length, Temporary_random_bytes)) return;
  file_status found;
  if (status_at(directory, name, &found) == 0 && regular_file_p(found) && found.owner == own_user())
    remove_at(directory, name, false);
}
void remove_stale_temporaries(const char* shown) {
  path directory, prefix;
  prefix.length = 0;
  append_to_path(&prefix, last_component(shown, &directory));
  append_to_path(&prefix, ".kova-");
  int32_t fd = open_directory(directory.bytes);
  if (fd < 0) return;  // writing the file will say why
  stale_search search{prefix.bytes, prefix.length};
  each_directory_entry(fd, remove_if_stale, &search);
  close_fd(fd);
}

// "cannot write 'shown': reason", and for a write past the file-size limit
// the limit itself.
[[noreturn]] void fail_to_write(const char* shown, int32_t negative_errno) {
  fail_on_file("cannot write"_a, shown, negative_errno);
}

int32_t write_bytes(int32_t fd, const stream* bytes) {
  const uint8_t* data = const_cast<stream*>(bytes)->data();
  int32_t next = 0;
  while (next < bytes->write) {
    int32_t written = write_fd(fd, data + next, bytes->write - next);
    if (written == Eintr) continue;
    if (written < 0) return written;
    next += written;
  }
  return 0;
}

// o written whole to a new file beside its path.
void write_temporary(const output_file& o, temporary* t) {
  int32_t fd = Eexist;
  for (int32_t attempt = 0; attempt < 16 && fd == Eexist; attempt++) {
    t->name.length = 0;
    append_to_path(&t->name, o.shown);
    append_to_path(&t->name, ".kova-");
    stream_of<16 + 2 * Temporary_random_bytes> mark;
    if (!write_run_mark(&mark.s, Temporary_random_bytes)) fail("no random bytes to name a temporary file by"_a);
    append_to_path(&t->name, reinterpret_cast<const char*>(mark.s.data()), mark.s.write);
    fd = open_file(t->name.bytes, Open_temporary, o.mode);
  }
  if (fd < 0) fail_to_write(o.shown, fd);
  t->pending = true;
  int32_t written = write_bytes(fd, o.bytes);
  int32_t closed = close_fd(fd);
  if (written < 0) fail_to_write(o.shown, written);
  if (closed < 0) fail_to_write(o.shown, closed);
}

[[noreturn]] void fail_changed(const char* shown) {
  say("kova: cannot write '"_a);
  say_string(shown);
  say("': it changed while kova was writing it\n"_a);
  finish_report(1);
}

// o written into what its path names: the device or FIFO that was there
// (here) when it was looked at, or what the descriptor it names holds.
// Opened without blocking, so that a FIFO no process reads is an error
// rather than a wait for ever; written waiting for room as usual.
void write_through(const output_file& o, const file_status& here) {
  bool descriptor = typed_descriptor_p(o.shown);
  int32_t fd = open_file(o.shown, Open_write_existing | (descriptor ? 0 : Open_no_link), 0);
  if (fd == Enxio && !descriptor && fifo_p(here)) {
    say("kova: cannot write '"_a);
    say_string(o.shown);
    say("': no process has the FIFO open for reading\n"_a);
    finish_report(1);
  }
  if (fd == Eloop && !descriptor) fail_changed(o.shown);
  if (fd < 0) fail_to_write(o.shown, fd);
  file_status s;
  int32_t looked = status_of_fd(fd, &s);
  if (looked < 0) fail_to_write(o.shown, looked);
  // What was looked at is what is written: anything else was swapped in.
  if (!descriptor && (!same_file_p(s, here) || !stream_file_p(s))) fail_changed(o.shown);
  if (regular_file_p(s)) truncate_fd(fd);
  int32_t waiting = clear_nonblocking(fd);
  if (waiting < 0) fail_to_write(o.shown, waiting);
  int32_t written = write_bytes(fd, o.bytes);
  int32_t closed = close_fd(fd);
  if (written < 0) fail_to_write(o.shown, written);
  if (closed < 0) fail_to_write(o.shown, closed);
}

// "kova: the output 'A' is the source 'B' (the same file); ...", status 1.
[[noreturn]] void fail_on_source(const output_file& o, const char* source) {
  say("kova: the "_a);
  say(o.what);
  say(" '"_a);
  say_string(o.shown);
  say("' is the source '"_a);
  say_string(source);
  say("' (the same file); give the "_a);
  say(o.what);
  say(" another name with "_a);
  say(o.option);
  say(Line_end);
  finish_report(1);
}

}  // namespace

bool default_output(const char* source, path* out) {
  int32_t length = kernel_string_length(source);
  int32_t base = 0;
  for (int32_t i = 0; i < length; i++) {
    if (source[i] == '/') base = i + 1;
  }
  int32_t dot = -1;
  for (int32_t i = base + 1; i < length; i++) {
    if (source[i] == '.') dot = i;
  }
  if (dot < 0) return false;
  out->length = 0;
  append_to_path(out, source, dot);
  return true;
}

void check_outputs_apart(const output_file* outputs, int32_t count, char* const* sources, int32_t source_count) {
  // Two outputs clash where one file would replace the other: at the same
  // entry. Written through a device or a pipe, both simply go there.
  identity entries[Output_capacity];
  for (int32_t i = 0; i < count; i++) {
    entries[i] = identity_of(outputs[i].shown, false);
    for (int32_t j = 0; j < i; j++) {
      if (!same_identity_p(entries[i], entries[j]) || route_of(outputs[i]) == route::through) continue;
      say("kova: the "_a);
      say(outputs[i].what);
      say(" '"_a);
      say_string(outputs[i].shown);
      say("' and the "_a);
      say(outputs[j].what);
      say(" '"_a);
      say_string(outputs[j].shown);
      say("' are the same file; a build writes each to a file of its own\n"_a);
      finish_report(1);
    }
    // A source is never replaced nor written, however the output's path
    // leads to it.
    identity file = identity_of(outputs[i].shown, true);
    if (!file.exists) continue;
    for (int32_t k = 0; k < source_count; k++) {
      file_status source;
      if (status_of_path(sources[k], true, &source) < 0) continue;  // reading it will say why
      if (!same_file_p(source, file.file)) continue;
      fail_on_source(outputs[i], sources[k]);
    }
  }
}

void write_outputs(const output_file* outputs, int32_t count) {
  // A write past the file-size limit fails with EFBIG, to be reported,
  // instead of ending kova with a temporary file left behind.
  catch_signal(Sigxfsz, nullptr);
  remove_temporaries_on_signals();
  route routes[Output_capacity];
  file_status found[Output_capacity];
  for (int32_t i = 0; i < count; i++) routes[i] = route_of(outputs[i], &found[i]);
  for (int32_t i = 0; i < count; i++) {
    if (routes[i] != route::rename) continue;
    remove_stale_temporaries(outputs[i].shown);
    write_temporary(outputs[i], temporary_of(i));
  }
  for (int32_t i = 0; i < count; i++) {
    if (routes[i] == route::through) write_through(outputs[i], found[i]);
  }
  for (int32_t i = 0; i < count; i++) {
    if (routes[i] != route::rename) continue;
    int32_t renamed = rename_file(temporary_of(i)->name.bytes, outputs[i].shown);
    if (renamed < 0) fail_to_write(outputs[i].shown, renamed);
    temporary_of(i)->pending = false;
  }
}

void write_all(int32_t fd, const uint8_t* bytes, int32_t n, const char* shown) {
  int32_t next = 0;
  while (next < n) {
    int32_t written = write_fd(fd, bytes + next, n - next);
    if (written == Eintr) continue;
    if (written < 0) fail_on_file("cannot write"_a, shown, written);
    next += written;
  }
}

}  // namespace kova
