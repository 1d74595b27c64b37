// kova's command line: the commands' help, and the reading of Argv into
// options. Every mistake is said with the word it is about, then the usage
// line, with status 2.
#include "driver/command_line.h"

#include "core/allocation.h"
#include "core/number_text.h"
#include "driver/output_files.h"
#include "driver/reports.h"
#include "driver/system.h"

namespace kova {

namespace {

// Told apart from status 1, which the help gives to a build whose sources have errors: 2 means the
// command line itself was not understood.
constexpr int32_t Usage_status = 2;

// The adjacent literals are joined before the _a suffix applies, so this is one array with one
// newline at its end. fail_usage prints it as it stands and adds no line end of its own.
constexpr const array* Usage =
    "usage: kova build [-o OUT] SOURCE... | kova run SOURCE... [-- ARGS...] | kova text STAGE SOURCE... | "
    "kova disasm FILE | kova index SOURCE... (kova --help for more)\n"_a;

// The reason (and the word it is about, quoted, where given), then the
// usage line; status 2.
[[noreturn]] void fail_usage(const array* why, const char* word = nullptr, const array* hint = nullptr) {
  // With why null only the usage line is printed. That serves a bare "kova", and a caller that has
  // already said its own reason in several pieces. The hint follows the word's closing quote, so
  // its text has to bring its own punctuation, as "; to pass arguments..." does.
  if (why != nullptr) {
    say("kova: "_a);
    say(why);
    if (word != nullptr) {
      say(" '"_a);
      say_string(word);
      say("'"_a);
    }
    if (hint != nullptr) say(hint);
    say(Line_end);
  }
  say(Usage);
  // This call must not return: the function is [[noreturn]], and the callers go on to use values
  // that were just found to be null or out of range.
  finish_report(Usage_status);
}

bool matches(const char* s, const array* a) { return kernel_string_matches_p(s, a) == 1; }

constexpr const array* Help =
    "usage:\n"
    "  kova build [-o OUT] [--flat] [--strip] [--exec-stack] [--listing FILE]\n"
    "             [--debug-prefix-map OLD=NEW] [--warnings=error] [--no-warn=KIND]\n"
    "             SOURCE...                    sources to an executable file\n"
    "  kova run [--exec-stack] [--warnings=error] [--no-warn=KIND] SOURCE...\n"
    "           [-- ARGS...]                   build and run it, from memory\n"
    "  kova text STAGE [--flat] SOURCE...      print the text after STAGE: sigils, assort,\n"
    "                                          pack or survey\n"
    "  kova index [--flat] [--warnings=error] [--no-warn=KIND] SOURCE...\n"
    "                                          the program as JSON, for editors: reports,\n"
    "                                          labels, segments, each line's address and bytes\n"
    "  kova disasm [--flat [--origin ADDR]] FILE  an executable's bytes back into the notation\n"
    "  kova test [--filter PATTERN] [--timeout SECONDS] [--verbose] SOURCE...\n"
    "                                          run each test- routine in a process of its own\n"
    "  kova --help | --version | test\n"
    "\n"
    "build, run, text, index and test take -l NAME (the library NAME's members\n"
    "that the program calls) and -L DIR (a folder of libraries, searched first).\n"
    "\n"
    "The sources go, in order, through sigils, assort, pack, survey (flat-survey\n"
    "with --flat) and hex in this one process. OUT is by default the first\n"
    "source without its extension, written 0755 less the umask, and never a\n"
    "source. Errors are reported as FILE:LINE: error: MESSAGE, every one a build\n"
    "can find, with status 1, and no output is written. Code that builds but is\n"
    "likely not what its words say gets FILE:LINE: warning[KIND]: MESSAGE;\n"
    "--warnings=error makes warnings errors, --no-warn=KIND silences one kind\n"
    "(build, run and index take both). Options may stand before or after the\n"
    "sources. kova run exits with the program's status (128 + N for a death by\n"
    "signal N). man kova says more.\n"
    "\n"
    "Each stage is also a filter from standard input to standard output, taking\n"
    "no file name (survey < prog.kova): sigils rewrites the operand shorthand\n"
    "into operand words; assort gathers like-named segments and drops comments\n"
    "and blank lines; pack turns operand words into byte words and checks each\n"
    "instruction; survey lays out the ELF image as hex text, flat-survey a flat\n"
    "one from 0x9000; hex turns hex text into bytes; number-compiler and\n"
    "digit-compiler turn a number or a digit into a program that exits with it.\n"
    "Argument 1 exactly test runs a program's self-checks; man kova-notation\n"
    "says what each filter takes, writes and refuses.\n"_a;

// The kinds of warning are written out by hand here, while the error for an unknown kind lists
// them through say_warning_names. A new kind has to be added to this text as well.
constexpr const array* Build_help =
    "usage: kova build [-o OUT] [--flat] [--strip] [--exec-stack] [--listing FILE]\n"
    "                  [--debug-prefix-map OLD=NEW] [--warnings=error]\n"
    "                  [--no-warn=KIND] SOURCE...\n"
    "Builds the sources, in order, into the executable OUT (by default the first\n"
    "source without its extension). After the loaded bytes come section headers,\n"
    "DWARF line tables and a symbol table, for gdb, addr2line, objdump and nm;\n"
    "--strip leaves them out. A PT_GNU_STACK header keeps the stack and the data\n"
    "from being executable; --exec-stack leaves it out, for a program that runs\n"
    "code there (with --strip, the file is the filters' image byte for byte).\n"
    "--debug-prefix-map records a path that starts with OLD (the build directory,\n"
    "a source) as starting with NEW instead. --flat lays the bytes out from 0x9000\n"
    "with no headers, through flat-survey. --listing FILE writes every source line\n"
    "beside its address and bytes, then the segments and labels. A warning\n"
    "(FILE:LINE: warning[KIND]: ...) says code that builds but is likely not what\n"
    "its words say; --warnings=error makes warnings errors, --no-warn=KIND\n"
    "silences one kind: sign-extended, register-name, byte-register (pack's),\n"
    "segment-address, call-to-data.\n"
    "-l NAME adds the members of the library NAME that the program calls, and\n"
    "those they call (man kova-std); -L DIR is a folder of libraries, searched\n"
    "before kova's own.\n"_a;
constexpr const array* Run_help =
    "usage: kova run [--exec-stack] [--warnings=error] [--no-warn=KIND] SOURCE...\n"
    "                [-- ARGS...]\n"
    "Builds the sources and runs the program with ARGS from a sealed memory file\n"
    "(no file to swap or leave behind), and exits with the program's status\n"
    "(128 + N for a death by signal N).\n"
    "--exec-stack, --warnings=error and --no-warn=KIND build it as kova build\n"
    "does with them; warnings are said before the program runs. -l and -L as for\n"
    "kova build.\n"_a;
constexpr const array* Text_help =
    "usage: kova text STAGE [--flat] SOURCE...\n"
    "Prints the text the sources become after STAGE: sigils, assort, pack or\n"
    "survey (flat-survey with --flat, or named as flat-survey).\n"_a;

constexpr const array* Index_help =
    "usage: kova index [--flat] [--warnings=error] [--no-warn=KIND] SOURCE...\n"
    "       kova index --groups\n"
    "Writes one JSON document on standard output: the reports of building the\n"
    "sources (as kova build says them), every label's definitions and references,\n"
    "the segments, and the address, bytes and instruction of every line that\n"
    "became bytes. A program that does not build is described by its reports;\n"
    "the status is 0 once the document is written. kova(1) gives its form.\n"
    "kova index --groups writes the instruction table's groups instead: the\n"
    "opcodes whose ModR/M reg field selects the instruction, and each subop.\n"_a;

// The 10 seconds here is plain text, but the value used is Default_test_timeout, set in
// parse_options. Change the two together.
constexpr const array* Test_help =
    "usage: kova test [--filter PATTERN] [--timeout SECONDS] [--verbose] [-l NAME] [-L DIR] SOURCE...\n"
    "Builds the sources with an entry of the runner's own and runs every label in\n"
    "code that begins with test- as a test routine, each in a process of its own\n"
    "(at most SECONDS, 10 by default): a dot for each passing check, F - TEST:\n"
    "FILE:LINE: MESSAGE for each failure (a signal and a time limit included),\n"
    "then N passed, N failed; status 1 on any failure. --filter runs the tests\n"
    "whose names hold PATTERN; --verbose names each test as it runs. kova test\n"
    "with no source runs kova's own self-checks. kova-std(7) gives the checks.\n"_a;

// The 0x9000 here repeats the origin that parse_options puts in its initial options. Change the
// two together.
constexpr const array* Disasm_help =
    "usage: kova disasm [--flat [--origin ADDR]] FILE\n"
    "Writes the source of the executable FILE on standard output: a header for\n"
    "each loaded segment, one instruction a line as operand words with its\n"
    "mnemonic in a comment, a label at every call or jump target. kova build of\n"
    "it loads the same bytes at the same addresses. --flat reads raw bytes laid\n"
    "from ADDR (0x9000 by default), as kova build --flat writes them.\n"_a;

// Writes n bytes to fd, retrying a short or interrupted write; a failure is

[[noreturn]] void print_and_exit(const array* text) {
  // Help that was asked for goes to standard output and ends with status 0, unlike the usage line
  // after a mistake, which ends with status 2.
  write_all(1, text->data(), static_cast<int32_t>(text->count), Standard_output);
  exit(0);
}

// "kova VERSION", the version every program reports, in one write.
[[noreturn]] void print_version_and_exit() {
  stream_of<64> line;
  write(target(&line.s), "kova "_a);
  write(target(&line.s), Kova_version);
  write(target(&line.s), Line_end);
  write_all(1, line.s.data(), line.s.write, Standard_output);
  exit(0);
}

bool help_p(const char* a) { return matches(a, "--help"_a) || matches(a, "-h"_a); }

// Whether path names something that exists, so that a word after the
// sources of run can be told from a source the user meant.
bool exists_p(const char* path) { return file_exists_p(path); }

// A 32-bit address in hex, with or without 0x.
bool hex_address(const char* s, uint32_t* out) {
  // Reading s[1] is in bounds because s[0] was just seen not to be the terminator. The prefix is
  // not counted as a digit, so "0x" alone reaches the end with digits at 0 and is refused.
  if (s[0] == '0' && s[1] == 'x') s += 2;
  uint32_t v = 0;
  int32_t digits = 0;
  for (; *s != 0; s++, digits++) {
    int32_t d = Hex_digit_values.of[static_cast<uint8_t>(*s)];
    // The top four bits are tested before the shift, so no digit is pushed out of the 32 bits. For
    // "100000000", v is 0x10000000 after eight digits and the ninth is refused, while leading
    // zeros can run to any length.
    if (d < 0 || (v >> 28) != 0) return false;
    v = v << 4 | static_cast<uint32_t>(d);
  }
  *out = v;
  return digits > 0;
}

// A string shorter than the prefix is safe to pass: its terminating zero differs from the prefix's
// character there, so the loop returns before reading beyond it.
bool starts_with_p(const char* s, const array* prefix) {
  for (uint32_t i = 0; i < prefix->count; i++) {
    if (s[i] != static_cast<char>(prefix->data()[i])) return false;
  }
  return true;
}

// Only the presence of an equals sign is tested. Either side of it may be empty, so "=NEW" and
// "OLD=" both pass.
bool has_equals_p(const char* s) {
  while (*s != 0 && *s != '=') s++;
  return *s == '=';
}

}  // namespace

// Reads the command first, then the words after it in one pass, and last the rules that need the
// whole line, since options and sources may come in any order. It returns only for a usable
// command line: help, the version and every mistake found here end the process. The strings in the
// result point into Argv and are not copied.
options parse_options() {
  // The values are given by position, so they must keep to the order in which options declares its
  // fields. A field added in the middle there shifts the ones after it here. 0x9000 is the origin
  // used when --origin is absent.
  options o{command::build, false, false, false, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0x9000, false,
            {false, 0}, {nullptr, 0, nullptr, 0}, {nullptr, 0, false}};
  if (Argc < 2) fail_usage(nullptr);
  const char* verb = Argv[1];
  bool alone = Argc == 2;
  if (help_p(verb) || matches(verb, "help"_a)) {
    if (!alone) fail_usage("--help takes nothing after it, not"_a, Argv[2]);
    print_and_exit(Help);
  }
  if (matches(verb, "--version"_a)) {
    if (!alone) fail_usage("--version takes nothing after it, not"_a, Argv[2]);
    print_version_and_exit();
  }
  // One row for each command, pairing its word with its enum value and with the text that --help
  // prints after it. A new command needs a row here before parse_options accepts it.
  struct command_name {
    const array* name;
    command what;
    const array* help;
  };
  static constexpr command_name Commands[] = {
      {"build"_a, command::build, Build_help},   {"run"_a, command::run, Run_help},
      {"text"_a, command::text, Text_help},      {"disasm"_a, command::disasm, Disasm_help},
      {"index"_a, command::index, Index_help},   {"test"_a, command::test, Test_help},
  };
  const array* help = nullptr;
  for (const command_name& c : Commands) {
    if (!matches(verb, c.name)) continue;
    o.what = c.what;
    help = c.help;
  }
  // The help pointer doubles as the sign that a row matched, so each row of Commands must have a
  // help text that is not null.
  if (help == nullptr) fail_usage("unknown command"_a, verb);
  // Sources may stand anywhere among the options: they are gathered in order.
  o.sources = static_cast<char**>(allocate_block(&Heap, static_cast<uint32_t>(Argc) * sizeof(char*)));
  // Each of these arrays has room for Argc pointers, and each entry stored uses up at least one
  // word of the command line after the verb. That bound is why the appends below do not check for
  // room.
  o.prefix_maps = static_cast<char**>(allocate_block(&Heap, static_cast<uint32_t>(Argc) * sizeof(char*)));
  o.libraries.names = static_cast<char**>(allocate_block(&Heap, static_cast<uint32_t>(Argc) * sizeof(char*)));
  o.libraries.folders = static_cast<char**>(allocate_block(&Heap, static_cast<uint32_t>(Argc) * sizeof(char*)));
  o.tests.timeout = Default_test_timeout;
  const char* stage_name = nullptr;
  bool options_done = false;
  bool origin_given = false;
  // Options that take a value step i forward themselves, so that the value is not read again as an
  // option or a source.
  for (int32_t i = 2; i < Argc; i++) {
    char* a = Argv[i];
    // A lone "-" has no second character and so is treated as a source, not an option. After "--"
    // a word that starts with a dash is a source too.
    if (!options_done && a[0] == '-' && a[1] != 0) {
      // Help wins as soon as it is met, even if the sources are missing or a later word is wrong.
      // A mistake in an earlier word has already ended the process by then.
      if (help_p(a)) print_and_exit(help);
      if (matches(a, "--"_a)) {
        // For run, "--" ends the reading, and what follows is handed on as a slice of Argv. In
        // "kova run a.kova -- x y", Argc is 6 and i is 3, so arguments starts at Argv + 4 and the
        // count is 2. For the other commands it only makes the later words sources.
        if (o.what == command::run) {
          o.arguments = Argv + i + 1;
          o.argument_count = Argc - i - 1;
          break;
        }
        options_done = true;
        continue;
      }
      if (matches(a, "--flat"_a)) {
        if (o.what == command::run) fail_usage("a flat image has no headers to load it by, so kova run takes no --flat"_a);
        if (o.what == command::test) fail_usage("a flat image has no headers to load it by, so kova test takes no --flat"_a);
        o.flat = true;
        continue;
      }
      // The command is part of the condition here and in the tests below, so an option given to a
      // command that does not take it falls through to "unknown option" at the end of the block.
      if (matches(a, "--groups"_a) && o.what == command::index) {
        o.groups = true;
        continue;
      }
      if (matches(a, "--strip"_a) && o.what == command::build) {
        o.strip = true;
        continue;
      }
      if (matches(a, "--exec-stack"_a) && o.what != command::text && o.what != command::index) {
        o.exec_stack = true;
        continue;
      }
      if (matches(a, "--listing"_a) && o.what == command::build) {
        if (i + 1 >= Argc) fail_usage("--listing needs a file name"_a);
        if (o.listing != nullptr) fail_usage("--listing is given twice; a build writes one listing"_a);
        // The next word is taken whatever it looks like, so a file name may begin with a dash
        // here.
        o.listing = Argv[++i];
        continue;
      }
      if (matches(a, "--debug-prefix-map"_a) && o.what == command::build) {
        if (i + 1 >= Argc || !has_equals_p(Argv[i + 1])) fail_usage("--debug-prefix-map needs OLD=NEW"_a);
        // The word is kept whole, OLD=NEW, in the order given. Unlike --listing and -o, this
        // option may be repeated.
        o.prefix_maps[o.prefix_map_count++] = Argv[++i];
        continue;
      }
      if (matches(a, "--origin"_a) && o.what == command::disasm) {
        if (i + 1 >= Argc || !hex_address(Argv[i + 1], &o.origin)) fail_usage("--origin needs an address in hex"_a);
        // Remembered apart from o.origin, whose default of 0x9000 cannot be told from the same
        // address given by hand.
        origin_given = true;
        i++;
        continue;
      }
      bool builds = o.what == command::build || o.what == command::run || o.what == command::index;
      if (matches(a, "--warnings=error"_a) && builds) {
        o.warnings.as_errors = true;
        continue;
      }
      if (starts_with_p(a, "--no-warn="_a) && builds) {
        problem kind;
        // "--no-warn=" is 10 characters long, so a + 10 is the kind's name. Both numbers must
        // change if the option is renamed.
        if (!warning_named(a + 10, &kind)) {
          say("kova: no warning is named '"_a);
          say_string(a + 10);
          say("'; the warnings are "_a);
          say_warning_names();
          say(Line_end);
          // The reason has already been said above, with the list of names, so only the usage line
          // is added.
          fail_usage(nullptr);
        }
        // One bit for each kind, at the position of its enum number, which is how check_image
        // tests it: a kind numbered 3 sets 0x8. The one is 64 bits wide so that kinds numbered
        // above 31 can be shifted too. Repeated options add up.
        o.warnings.silenced |= uint64_t{1} << static_cast<int32_t>(kind);
        continue;
      }
      // Only the second character is looked at. Long options have a dash there, so they cannot be
      // caught by this test.
      if ((a[1] == 'l' || a[1] == 'L') && o.what != command::disasm) {
        // -l NAME or -lNAME; -L DIR or -LDIR.
        char* value = a[2] != 0 ? a + 2 : (i + 1 < Argc ? Argv[++i] : nullptr);
        // An empty value is refused as well as a missing one, as when a shell variable after -l
        // expands to nothing but is quoted.
        if (value == nullptr || value[0] == 0)
          fail_usage(a[1] == 'l' ? "-l needs a library's name"_a : "-L needs a folder"_a);
        if (a[1] == 'l') {
          o.libraries.names[o.libraries.name_count++] = value;
        } else {
          o.libraries.folders[o.libraries.folder_count++] = value;
        }
        continue;
      }
      if (o.what == command::test && matches(a, "--verbose"_a)) {
        o.tests.verbose = true;
        continue;
      }
      if (o.what == command::test && matches(a, "--filter"_a)) {
        if (i + 1 >= Argc) fail_usage("--filter needs a pattern"_a);
        o.tests.filter = Argv[++i];
        continue;
      }
      if (o.what == command::test && matches(a, "--timeout"_a)) {
        int32_t seconds = 0;
        // A missing value is read as an empty string, which leaves seconds at 0 and so fails the
        // same test as a bad number.
        const char* t = i + 1 < Argc ? Argv[i + 1] : "";
        // The loop stops once seconds reaches 100000, so it cannot pass 999999 and does not
        // overflow. "100000" is then refused by its range, and "12s" because t still points at the
        // "s".
        for (; *t >= '0' && *t <= '9' && seconds < 100000; t++) seconds = seconds * 10 + (*t - '0');
        if (*t != 0 || seconds <= 0 || seconds >= 100000)
          fail_usage("--timeout needs a whole number of seconds, 1 to 99999"_a);
        o.tests.timeout = seconds;
        i++;
        continue;
      }
      if (matches(a, "-o"_a) && o.what == command::build) {
        if (i + 1 >= Argc) fail_usage("-o needs a file name"_a);
        if (o.output != nullptr) fail_usage("-o is given twice; a build writes one executable"_a);
        o.output = Argv[++i];
        continue;
      }
      fail_usage("unknown option"_a, a);
    }
    // For text, the first word that is not an option is the stage, and the later ones are sources.
    // It is only stored here, and looked up after the loop.
    if (o.what == command::text && stage_name == nullptr) {
      stage_name = a;
      continue;
    }
    // From the second word on, one that names no file is more likely an argument meant for the
    // program, so the message points to "--". The first word is not tested here.
    if (o.what == command::run && o.source_count > 0 && !exists_p(a)) {
      fail_usage("no such source"_a, a, "; to pass arguments to the program, put them after --"_a);
    }
    o.sources[o.source_count++] = a;
  }
  // The stage is looked up only now because --flat affects the lookup and may come after the name,
  // as in "kova text survey --flat a.kova".
  if (o.what == command::text) {
    if (stage_name == nullptr) fail_usage("text needs a stage: sigils, assort, pack or survey"_a);
    o.last_stage = stage_named(stage_name, o.flat);
    if (o.last_stage == nullptr) fail_usage("the stages are sigils, assort, pack and survey, not"_a, stage_name);
  }
  // This must come before the general test for no source, which would otherwise answer first with
  // a message that does not mention the file disasm wants.
  if (o.what == command::disasm && o.source_count == 0) fail_usage("disasm needs a file: an executable, or raw bytes with --flat"_a);
  // --groups is the one case in which no source is right, so the next test leaves it out.
  if (o.groups && o.source_count > 0) fail_usage("index --groups takes no source, not"_a, o.sources[0]);
  if (o.source_count == 0 && !o.groups) fail_usage("no source given"_a);
  if (o.what == command::disasm && o.source_count > 1) fail_usage("disasm takes one file, not also"_a, o.sources[1]);
  // Tested after the loop because --flat may stand after --origin.
  if (origin_given && !o.flat) fail_usage("--origin places flat bytes, so it goes with --flat"_a);
  return o;
}

}  // namespace kova
