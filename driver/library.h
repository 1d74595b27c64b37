// Libraries of routines in the notation, linked by what a program calls. A
// library is a folder; each .kova file directly in it is a member, taken
// only when the program (or a member taken) names a label the member
// defines, so an image holds only the routines it uses. Members are read
// after the program's sources, as more sources, and so are named in
// reports, listings, symbols and line tables like any other.
#pragma once
#include "core/slices.h"
#include "core/streams.h"

namespace kova {

struct build;
struct source_problem;

// The libraries a command asks for: -l NAME, in order, and the folders -L
// DIR adds, searched in order before the installed ones.
struct library_choices {
  char** names;
  int32_t name_count;
  char** folders;
  int32_t folder_count;
};

// The folder kova's own files are installed in, beside its executable:
// BIN/../lib/kova (in the build tree, a link to the repository's lib/).
// False, with nothing written, when the executable's path is not known.
bool installed_folder(char* out, int32_t capacity);

// read_sources over paths, then the members of the libraries chosen that
// the program calls, transitively, appended as sources of their own. A
// library not found, a label two members define, or a program's label that
// a member taken defines too ends the process with the report.
void read_sources_and_members(build* b, char* const* paths, int32_t count, const library_choices& c,
                              source_problem* problem = nullptr);

// A label that a member of the libraries chosen defines, taken or not.
struct library_label {
  slice name;
  const char* path;     // the member's, as kova names it in reports
  const char* library;  // its -l name
  int32_t line;         // of the definition, in the member
  slice contract;       // its comment lines, '#' and all, or empty
  bool taken;
};

// Every label the members of the libraries chosen define, member by member
// in line order, with count; none where no library was chosen. A label's
// contract is the comment block above its definition (blank lines and
// segment headers between them allowed), else the member's opening comment
// block where that names the label.
const library_label* library_labels(const build* b, int32_t* count);

// The first line of text (1-based) that defines label, or 0.
int32_t line_defining(const stream* text, const array* label);

}  // namespace kova
