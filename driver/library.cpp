// Libraries linked by what a program calls. Every member's labels go into
// one hash table; the program's words are read once for the names they
// use, and each member that defines one is taken, its own words read in
// turn. Names are read from the words as the user wrote them, before any
// stage runs, so a member's choice never depends on what a stage makes of
// the text: a word's value (before its first '/', a leading '*' dropped)
// names a label wherever a member defines it.
#include "driver/library.h"

#include "core/allocation.h"
#include "core/scanning.h"
#include "driver/origins.h"
#include "driver/pipeline.h"
#include "driver/reports.h"
#include "driver/system.h"

namespace kova {

struct member {
  char* path;
  stream* text;
  const char* library;  // its -l name
  bool taken;
};

struct defined_label {
  const uint8_t* name;  // null: an empty row
  int32_t length;
  int32_t member;
  int32_t line;  // in the member
};

// The members of the libraries a build reads, and the labels they define
// (a table of mask + 1 rows, found by hash): read with its sources, and kept
// in the build for kova index.
struct library_set {
  member* members;
  int32_t count;
  defined_label* defined;
  uint32_t mask;
};

namespace {

constexpr int32_t Folder_capacity = 4096;        // a library's folder or a member's path, with its NUL
constexpr int32_t Directory_chunk = 0x8000;      // getdents64's buffer
constexpr int32_t Sys_getdents64 = 220;
constexpr int32_t Open_directory = 0200000 | 02000000;  // read only, a directory, closed on exec
constexpr int32_t Open_read_large = 0100000;

char* heap_string(const char* a, const char* b, const char* c) {
  int32_t n = kernel_string_length(a) + kernel_string_length(b) + kernel_string_length(c);
  char* s = static_cast<char*>(allocate_block(&Heap, static_cast<uint32_t>(n + 1)));
  int32_t at = 0;
  const char* parts[] = {a, b, c};
  for (const char* part : parts)
    for (; *part != 0; part++) s[at++] = *part;
  s[at] = 0;
  return s;
}

bool directory_at_p(const char* path) {
  file_status s;
  return status_of_path(path, true, &s) == 0 && directory_p(s);
}

// The folder of the library name: the first -L folder that holds it, else
// the installed one.
char* library_folder(const library_choices& c, const char* name) {
  for (int32_t i = 0; i < c.folder_count; i++) {
    char* path = heap_string(c.folders[i], "/", name);
    if (directory_at_p(path)) return path;
  }
  char installed[Folder_capacity];
  if (installed_folder(installed, Folder_capacity)) {
    char* path = heap_string(installed, "/", name);
    if (directory_at_p(path)) return path;
  }
  say("kova: no library '"_a);
  say_string(name);
  say("' (-l looks for a folder of that name in each -L folder, then in "_a);
  if (installed[0] != 0) {
    say_string(installed);
  } else {
    say("kova's own lib/kova"_a);
  }
  say(")\n"_a);
  finish_report(1);
}

bool ends_with_kova_p(const char* s) {
  int32_t n = kernel_string_length(s);
  return n > 5 && s[n - 5] == '.' && s[n - 4] == 'k' && s[n - 3] == 'o' && s[n - 2] == 'v' && s[n - 1] == 'a';
}

bool same_path_text_p(const char* a, const char* b) {
  while (*a != 0 && *a == *b) a++, b++;
  return *a == *b;
}

bool string_before_p(const char* a, const char* b) {
  while (*a != 0 && *a == *b) a++, b++;
  return static_cast<uint8_t>(*a) < static_cast<uint8_t>(*b);
}

// The whole file at path, with a newline after a last line that lacks one.
stream* read_member(const char* path) {
  int32_t fd = open_file(path, Open_read_large, 0);
  if (fd < 0) fail_on_file("cannot read"_a, path, fd);
  file_status status;
  if (status_of_fd(fd, &status) != 0 || status.size > 0x1000000) fail_on_file("cannot read"_a, path, -27);
  stream* s = new_text_stream(static_cast<int32_t>(status.size) + 1);
  int32_t read = read_to_end(fd, s);
  close_fd(fd);
  if (read < 0) fail_on_file("cannot read"_a, path, read);
  if (newlines_in_text(s->data(), s->data() + s->write) < 0) {
    say_string(path);
    say(": error: not a text file (a NUL byte in it)\n"_a);
    finish_report(1);
  }
  if (s->write > 0 && s->data()[s->write - 1] != '\n' && s->write < s->size) s->data()[s->write++] = '\n';
  return s;
}

// The members of the library in folder, in the order of their names, added
// to l->members (whose room the caller made).
void add_members(library_set* l, const char* folder, const char* library) {
  int32_t fd = open_file(folder, Open_directory, 0);
  if (fd < 0) fail_on_file("cannot read the library"_a, folder, fd);
  int32_t first = l->count;
  uint8_t* chunk = static_cast<uint8_t*>(allocate_block(&Heap, Directory_chunk));
  for (;;) {
    int32_t n = syscall3(Sys_getdents64, fd, reinterpret_cast<int32_t>(chunk), Directory_chunk);
    if (n < 0) fail_on_file("cannot read the library"_a, folder, n);
    if (n == 0) break;
    for (int32_t at = 0; at < n;) {
      uint16_t record = static_cast<uint16_t>(chunk[at + 16] | chunk[at + 17] << 8);
      const char* name = reinterpret_cast<const char*>(chunk + at + 19);
      at += record;
      if (!ends_with_kova_p(name) || name[0] == '.') continue;
      char* path = heap_string(folder, "/", name);
      file_status s;
      if (status_of_path(path, true, &s) != 0 || !regular_file_p(s)) continue;
      // In order of their names: the image does not depend on the folder's order.
      int32_t i = l->count++;
      while (i > first && string_before_p(path, l->members[i - 1].path)) {
        l->members[i] = l->members[i - 1];
        i--;
      }
      l->members[i] = member{path, nullptr, library, false};
    }
  }
  close_fd(fd);
}

// The entries a folder holds at most: a generous bound on the members.
int32_t entries_at_most(const char* folder) {
  int32_t fd = open_file(folder, Open_directory, 0);
  if (fd < 0) return 0;
  int32_t count = 0;
  uint8_t* chunk = static_cast<uint8_t*>(allocate_block(&Heap, Directory_chunk));
  for (;;) {
    int32_t n = syscall3(Sys_getdents64, fd, reinterpret_cast<int32_t>(chunk), Directory_chunk);
    if (n <= 0) break;
    for (int32_t at = 0; at < n; at += chunk[at + 16] | chunk[at + 17] << 8) count++;
  }
  close_fd(fd);
  return count;
}

bool blank_p(uint8_t c) { return c == ' ' || c == '\t' || c == '\r'; }

// Each label line's name (def) and each word's value (ref) of the text.
template <typename D, typename R> void scan_words(const uint8_t* p, const uint8_t* end, D def, R ref) {
  int32_t line = 0;
  while (p < end) {
    line++;
    const uint8_t* eol = p;
    while (eol < end && *eol != '\n') eol++;
    // A line holds no newline: core's whitespace is its blanks.
    const uint8_t* q = skip_chars_matching_whitespace_in_slice(p, eol);
    bool header = eol - q >= 2 && q[0] == '=' && q[1] == '=';
    for (bool first = true; !header && q < eol; first = false) {
      q = skip_chars_matching_whitespace_in_slice(q, eol);
      if (q == eol || *q == '#') break;
      if (*q == '"') {
        q = skip_string_in_slice(q, eol);
        continue;
      }
      const uint8_t* w = q;
      q = skip_chars_not_matching_whitespace_in_slice(q, eol);
      if (first && q[-1] == ':') {
        def(w, static_cast<int32_t>(q - w - 1), line);
        continue;
      }
      if (*w == '*') w++;
      const uint8_t* v = skip_chars_not_matching_in_slice(w, q, '/');
      if (v > w) ref(w, static_cast<int32_t>(v - w));
    }
    p = eol + 1;
  }
}

uint32_t name_hash(const uint8_t* s, int32_t n) {
  uint32_t h = 2166136261u;
  for (int32_t i = 0; i < n; i++) h = (h ^ s[i]) * 16777619u;
  return h;
}

bool same_name_p(const defined_label& d, const uint8_t* s, int32_t n) {
  if (d.length != n) return false;
  for (int32_t i = 0; i < n; i++)
    if (d.name[i] != s[i]) return false;
  return true;
}

// The row of the name, or the empty row where it would go.
defined_label* find_row(library_set* l, const uint8_t* s, int32_t n) {
  for (uint32_t i = name_hash(s, n) & l->mask;; i = (i + 1) & l->mask) {
    defined_label* d = &l->defined[i];
    if (d->name == nullptr || same_name_p(*d, s, n)) return d;
  }
}

void say_member_place(library_set* l, int32_t m, int32_t line) {
  say_string(l->members[m].path);
  say(":"_a);
  say_decimal(line);
}

void index_member_labels(library_set* l) {
  // The definitions themselves counted, as the scan finds them.
  int32_t definitions = 0;
  for (int32_t m = 0; m < l->count; m++) {
    const uint8_t* p = l->members[m].text->data();
    scan_words(
        p, p + l->members[m].text->write, [&](const uint8_t*, int32_t, int32_t) { definitions++; },
        [](const uint8_t*, int32_t) {});
  }
  uint32_t rows = 16;
  while (rows < 2u * static_cast<uint32_t>(definitions) + 16) rows <<= 1;
  l->defined = static_cast<defined_label*>(allocate_block(&Heap, rows * sizeof(defined_label)));
  for (uint32_t i = 0; i < rows; i++) l->defined[i].name = nullptr;
  l->mask = rows - 1;
  for (int32_t m = 0; m < l->count; m++) {
    const uint8_t* p = l->members[m].text->data();
    scan_words(
        p, p + l->members[m].text->write,
        [&](const uint8_t* s, int32_t n, int32_t line) {
          defined_label* d = find_row(l, s, n);
          if (d->name == nullptr) {
            *d = defined_label{s, n, m, line};
            return;
          }
          say_member_place(l, m, line);
          say(": error: label '"_a);
          say_bytes(s, n);
          say("' is defined by two members of the libraries; first defined at "_a);
          say_member_place(l, d->member, d->line);
          say(Line_end);
          finish_report(1);
        },
        [](const uint8_t*, int32_t) {});
  }
}

// Takes the member that defines each name the text uses, and the members
// those use, in turn.
void take_members_used_by(library_set* l, const uint8_t* p, const uint8_t* end, int32_t* pending, int32_t* pending_count) {
  scan_words(
      p, end, [](const uint8_t*, int32_t, int32_t) {},
      [&](const uint8_t* s, int32_t n) {
        defined_label* d = find_row(l, s, n);
        if (d->name == nullptr || l->members[d->member].taken) return;
        l->members[d->member].taken = true;
        pending[(*pending_count)++] = d->member;
      });
}

// Every label the program defines that a member taken defines too, said
// where the program defines it; then the end, where there was one.
void refuse_clashes(build* b, library_set* l, const stream* joined) {
  int32_t clashes = 0;
  const uint8_t* p = const_cast<stream*>(joined)->data();
  scan_words(
      p, p + joined->write,
      [&](const uint8_t* s, int32_t n, int32_t line) {
        defined_label* d = find_row(l, s, n);
        if (d->name == nullptr || !l->members[d->member].taken) return;
        clashes++;
        say_place(b, line);
        say("error: label '"_a);
        say_bytes(s, n);
        say("' is defined here and by the library "_a);
        say_string(l->members[d->member].library);
        say(", at "_a);
        say_member_place(l, d->member, d->line);
        if (kernel_string_matches_p(l->members[d->member].library, "std"_a) == 1) {
          say("; std's labels all begin std-, which a program's labels should not"_a);
        }
        say(Line_end);
        say_source_line(b, line);
      },
      [](const uint8_t*, int32_t) {});
  if (clashes > 0) finish_report(1);
}

// The members taken, appended to the joined sources as sources of their own.
void append_members(build* b, library_set* l) {
  int32_t taken = 0;
  uint64_t bytes = static_cast<uint64_t>(b->road.sources->write) + 1;
  for (int32_t m = 0; m < l->count; m++)
    if (l->members[m].taken) taken++, bytes += static_cast<uint64_t>(l->members[m].text->write) + 1;
  if (taken == 0) return;
  int32_t refusal = 0;
  stream* joined = map_text(static_cast<uint32_t>(bytes), &refusal);
  if (joined == nullptr) fail_on_memory(bytes, "for the sources"_a, nullptr, refusal);
  append_bytes(joined, b->road.sources->data(), b->road.sources->write);
  source_file* files = static_cast<source_file*>(
      allocate_block(&Heap, static_cast<uint32_t>(b->source_count + taken) * sizeof(source_file)));
  for (int32_t i = 0; i < b->source_count; i++) files[i] = b->sources[i];
  for (int32_t m = 0; m < l->count; m++) {
    if (!l->members[m].taken) continue;
    files[b->source_count++] = source_file{l->members[m].path, b->source_lines + 1};
    append_bytes(joined, l->members[m].text->data(), l->members[m].text->write);
    b->source_lines += line_count(l->members[m].text);
  }
  drop_text(b->road.sources);
  b->sources_cursor = line_cursor{};
  trim_text(joined);
  b->road.sources = joined;
  b->sources = files;
}

bool comment_line_p(const uint8_t* p, const uint8_t* eol) {
  while (p < eol && blank_p(*p)) p++;
  return p < eol && *p == '#';
}

// A line that may stand between a routine's comment and its label: blank,
// or a segment header.
bool between_line_p(const uint8_t* p, const uint8_t* eol) {
  while (p < eol && blank_p(*p)) p++;
  return p == eol || (eol - p >= 2 && p[0] == '=' && p[1] == '=');
}

bool prose_boundary_p(uint8_t c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '(' || c == ')' || c == ',' || c == ';' ||
         c == '#' || c == '`';
}

// Whether the text names the label as a word of its own.
bool names_label_p(const slice* text, const slice* name) {
  int32_t n = static_cast<int32_t>(name->end - name->start);
  for (const uint8_t* p = text->start; p + n <= text->end; p++) {
    bool same = true;
    for (int32_t i = 0; same && i < n; i++) same = p[i] == name->start[i];
    if (!same) continue;
    if ((p == text->start || prose_boundary_p(p[-1])) && (p + n == text->end || prose_boundary_p(p[n]))) return true;
  }
  return false;
}

// The contract of the label defined on line n of text (library_labels says
// which lines those are).
slice contract_of(const stream* text, int32_t n, const slice* name) {
  const uint8_t* start = const_cast<stream*>(text)->data();
  const uint8_t* end = start + text->write;
  slice block{nullptr, nullptr};  // the comment lines last seen
  bool live = false;              // only blank lines and headers since them
  slice opening{start, start};    // the member's first comment lines
  bool in_opening = true;
  const uint8_t* p = start;
  for (int32_t line = 1; p < end && line < n; line++) {
    const uint8_t* eol = p;
    while (eol < end && *eol != '\n') eol++;
    const uint8_t* next = eol < end ? eol + 1 : end;
    if (comment_line_p(p, eol)) {
      if (!live || block.end != p) block.start = p;
      block.end = next;
      live = true;
      if (in_opening) opening.end = next;
    } else {
      in_opening = false;
      if (!between_line_p(p, eol)) live = false;
    }
    p = next;
  }
  if (live) return block;
  if (names_label_p(&opening, name)) return opening;
  return slice{nullptr, nullptr};
}

}  // namespace

bool installed_folder(char* out, int32_t capacity) {
  out[0] = 0;
  int32_t n = read_link("/proc/self/exe", out, capacity - 16);
  if (n <= 0) return false;
  // BIN/kova: up from the executable and from BIN.
  for (int32_t up = 0; up < 2; up++) {
    while (n > 0 && out[n - 1] != '/') n--;
    if (n > 0) n--;
  }
  const char* tail = "/lib/kova";
  for (int32_t i = 0; tail[i] != 0; i++) out[n++] = tail[i];
  out[n] = 0;
  return true;
}

int32_t line_defining(const stream* text, const array* label) {
  int32_t found = 0;
  const uint8_t* p = const_cast<stream*>(text)->data();
  scan_words(
      p, p + text->write,
      [&](const uint8_t* s, int32_t n, int32_t line) {
        if (found != 0 || n != static_cast<int32_t>(label->count)) return;
        for (int32_t i = 0; i < n; i++)
          if (s[i] != label->data()[i]) return;
        found = line;
      },
      [](const uint8_t*, int32_t) {});
  return found;
}

const library_label* library_labels(const build* b, int32_t* count) {
  *count = 0;
  const library_set* l = b->library;
  if (l == nullptr || l->count == 0) return nullptr;
  int32_t rows = 0;
  for (uint32_t i = 0; i <= l->mask; i++) rows += l->defined[i].name != nullptr;
  library_label* labels =
      static_cast<library_label*>(allocate_block(&Heap, static_cast<uint32_t>(rows + 1) * sizeof(library_label)));
  for (int32_t m = 0; m < l->count; m++) {
    const uint8_t* p = l->members[m].text->data();
    scan_words(
        p, p + l->members[m].text->write,
        [&](const uint8_t* s, int32_t n, int32_t line) {
          slice name{s, s + n};
          labels[(*count)++] = library_label{name, l->members[m].path, l->members[m].library, line,
                                             contract_of(l->members[m].text, line, &name), l->members[m].taken};
        },
        [](const uint8_t*, int32_t) {});
  }
  return labels;
}

void read_sources_and_members(build* b, char* const* paths, int32_t count, const library_choices& c,
                              source_problem* problem) {
  read_sources(b, paths, count, problem);
  if (c.name_count == 0 || (problem != nullptr && problem->fault != source_fault::none)) return;
  char** folders = static_cast<char**>(allocate_block(&Heap, static_cast<uint32_t>(c.name_count) * sizeof(char*)));
  int32_t room = 0;
  for (int32_t i = 0; i < c.name_count; i++) {
    folders[i] = library_folder(c, c.names[i]);
    room += entries_at_most(folders[i]);
  }
  // Kept in the build: kova index lists the labels of every member.
  library_set* l = static_cast<library_set*>(allocate_block(&Heap, sizeof(library_set)));
  *l = library_set{};
  b->library = l;
  l->members = static_cast<member*>(allocate_block(&Heap, static_cast<uint32_t>(room + 1) * sizeof(member)));
  l->count = 0;
  for (int32_t i = 0; i < c.name_count; i++) {
    // A library named twice (-l std -l std) is taken once.
    bool again = false;
    for (int32_t j = 0; j < i && !again; j++) again = same_path_text_p(folders[i], folders[j]);
    if (!again) add_members(l, folders[i], c.names[i]);
  }
  for (int32_t m = 0; m < l->count; m++) l->members[m].text = read_member(l->members[m].path);
  index_member_labels(l);
  int32_t* pending = static_cast<int32_t*>(allocate_block(&Heap, static_cast<uint32_t>(l->count + 1) * 4));
  int32_t pending_count = 0;
  const uint8_t* p = b->road.sources->data();
  take_members_used_by(l, p, p + b->road.sources->write, pending, &pending_count);
  while (pending_count > 0) {
    const stream* t = l->members[pending[--pending_count]].text;
    const uint8_t* q = const_cast<stream*>(t)->data();
    take_members_used_by(l, q, q + t->write, pending, &pending_count);
  }
  refuse_clashes(b, l, b->road.sources);
  append_members(b, l);
}

}  // namespace kova

namespace kova {

// The names a line defines and uses, as member selection reads them: each
// row a line, and what scan_words makes of it, written "def NAME" or the
// names used, one space after each.
KOVA_CHECK(test_library_words) {
  struct row {
    const char* line;
    const char* seen;
    const array* name;
  };
  static constexpr row Rows[] = {
      {"Entry:\n", "def Entry ", "F - test-library-words/label"_a},
      {"  e8/call std-exit/disp32\n", "e8 std-exit ", "F - test-library-words/call"_a},
      {"  8b/copy *std-x 0/r32/eax\n", "8b std-x 0 ", "F - test-library-words/star"_a},
      {"  68/push \"std-a b\" std-b/imm32 # std-c\n", "68 std-b ", "F - test-library-words/string-comment"_a},
      {"  \"say \\\"std-q\\\"\" std-r\n", "std-r ", "F - test-library-words/escaped-quote"_a},
      {"== code 0x09000000\n", "", "F - test-library-words/header"_a},
      {"\tstd-y:\r\n", "def std-y ", "F - test-library-words/tab-cr"_a},
      {"  std-z x:\n", "std-z x: ", "F - test-library-words/not-first"_a},
  };
  for (const row& r : Rows) {
    stream_of<128> seen;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(r.line);
    scan_words(
        p, p + kernel_string_length(r.line),
        [&](const uint8_t* s, int32_t n, int32_t) {
          write(&seen.s, "def "_a);
          append_bytes(&seen.s, s, n);
          append_bytes(&seen.s, reinterpret_cast<const uint8_t*>(" "), 1);
        },
        [&](const uint8_t* s, int32_t n) {
          append_bytes(&seen.s, s, n);
          append_bytes(&seen.s, reinterpret_cast<const uint8_t*>(" "), 1);
        });
    int32_t n = kernel_string_length(r.seen);
    bool same = seen.s.write == n;
    for (int32_t i = 0; same && i < n; i++) same = seen.s.data()[i] == static_cast<uint8_t>(r.seen[i]);
    check_ints_equal(same ? 1 : 0, 1, r.name);
  }
}

}  // namespace kova

namespace kova {

// A label's contract: the comment block above it across blank lines and
// headers, else the opening block where that names it as a word.
KOVA_CHECK(test_library_contracts) {
  struct row {
    const char* text;
    int32_t line;
    const char* label;
    const char* contract;
    const array* name;
  };
  static constexpr row Rows[] = {
      {"# A(x): a.\n#   in: x\n\n== code 0x09000000\nA:\n", 5, "A", "# A(x): a.\n#   in: x\n",
       "F - test-library-contracts/across-a-header"_a},
      {"# B(x) and C(x): both.\n\n== code\nB:\n  c3\nC:\n", 6, "C", "# B(x) and C(x): both.\n",
       "F - test-library-contracts/opening-names-it"_a},
      {"# std-x(a): x.\nstd-x:\n  c3\nstd-x-loop:\n", 4, "std-x-loop", "", "F - test-library-contracts/a-longer-name"_a},
      {"# std-x(a): x.\n  c3\nstd:\n", 3, "std", "", "F - test-library-contracts/a-shorter-name"_a},
      {"# first\n\n# second\n\tE:\n", 4, "E", "# second\n", "F - test-library-contracts/the-nearest-block"_a},
      {"# about F\nF:\n  c3/return\n  # a note\n  c3/return\nG:\n", 6, "G", "",
       "F - test-library-contracts/code-between"_a},
  };
  for (const row& r : Rows) {
    stream_of<128> text;
    append_bytes(&text.s, reinterpret_cast<const uint8_t*>(r.text), kernel_string_length(r.text));
    const uint8_t* label = reinterpret_cast<const uint8_t*>(r.label);
    slice name{label, label + kernel_string_length(r.label)};
    slice got = contract_of(&text.s, r.line, &name);
    int32_t n = kernel_string_length(r.contract);
    bool same = (got.start == nullptr ? 0 : got.end - got.start) == n;
    for (int32_t i = 0; same && i < n; i++) same = got.start[i] == static_cast<uint8_t>(r.contract[i]);
    check_ints_equal(same ? 1 : 0, 1, r.name);
  }
}

}  // namespace kova
