// The golden-case runner: runs a program on each case directory and compares
// standard output, standard error and the exit status byte for byte.
//
// A case directory holds:
//   in             standard input (absent: empty)
//   in-repeat      a count: standard input is `in` repeated that many times
//   in-parts       in place of `in`: lines "COUNT FILE", standard input is each
//                  FILE (in the case directory) repeated COUNT times, in order;
//                  a line "COUNT FILE numbered" puts each copy's number (from
//                  0, in decimal) in place of every "{n}" in it, for inputs
//                  of many distinct names
//   args           the arguments, one a line (the program runs in the case
//                  directory, so an argument may name a file beside `in`)
//   stderr-closed  a marker: the program runs with descriptor 2 closed
//   out, err       the expected output (absent: empty)
//   err-pattern    in place of `err`: a regular expression (ECMAScript) the
//                  whole of standard error must match, for output whose
//                  length varies (the dots of the self-checks)
//   out-parts      in place of `out`, built like in-parts
//   status         the expected exit status (absent: 0)
//
// Usage: golden-runner PROGRAM CASE_DIR...; the last line says
// "N passed, N failed" and the status is 1 when any case failed.
//
// End to end: golden-runner --image SURVEY HEX EXAMPLE STATUS OUTPUT runs
// survey on the example, turns its text into a file with hex,
// has readelf (where it is installed) read the file's headers, then runs the
// file: it must exit with STATUS and write OUTPUT ("\n" for a newline).
//
// Whole programs: golden-runner --run STATUS OUTPUT INPUT COMMAND [ARG...]
// runs COMMAND with its arguments (e.g. `kova run EXAMPLE -- ARGS`) on
// standard input INPUT: it must exit with STATUS, write OUTPUT and nothing on
// standard error. OUTPUT and INPUT are text as above, or @FILE for a file's
// bytes ("" is empty input).
//
// The separate filters: golden-runner --pipeline SIGILS ASSORT PACK SURVEY
// HEX EXAMPLE STATUS OUTPUT INPUT [ARG...] takes the example through the five
// filters into a file, then runs the file with ARGs as --run does.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/text_lines.h"

namespace {

bool read_file(const std::string& path, std::string* content) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::ostringstream s;
  s << f.rdbuf();
  *content = s.str();
  return true;
}

std::string file_or_empty(const std::string& path) {
  std::string content;
  read_file(path, &content);
  return content;
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// A temporary file opened for reading and writing, already unlinked.
int temporary_file() {
  char name[] = "/tmp/golden-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) {
    perror("mkstemp");
    std::exit(2);
  }
  unlink(name);
  return fd;
}

std::string read_back(int fd) {
  std::string content;
  lseek(fd, 0, SEEK_SET);
  char buffer[65536];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) content.append(buffer, n);
  return content;
}

struct outcome {
  std::string out;
  std::string err;
  int status;
  std::string how;  // "exited", or the signal that ended it
};

outcome run(const std::string& program, const std::vector<std::string>& args, const std::string& input,
            bool stderr_closed, const std::string& directory = "") {
  int in_fd = temporary_file();
  if (write(in_fd, input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
    perror("write");
    std::exit(2);
  }
  lseek(in_fd, 0, SEEK_SET);
  int out_fd = temporary_file();
  int err_fd = temporary_file();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in_fd, 0);
    dup2(out_fd, 1);
    if (stderr_closed) {
      close(2);
    } else {
      dup2(err_fd, 2);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    alarm(60);  // a case that hangs is killed, and fails
    if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(126);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int raw = 0;
  waitpid(pid, &raw, 0);
  outcome o;
  o.out = read_back(out_fd);
  o.err = read_back(err_fd);
  if (WIFEXITED(raw)) {
    o.status = WEXITSTATUS(raw);
    o.how = "exited";
  } else {
    o.status = -1;
    o.how = std::string("killed by signal ") + std::to_string(WTERMSIG(raw));
  }
  close(in_fd);
  close(out_fd);
  close(err_fd);
  return o;
}

// One line made visible: control bytes and bytes above 0x7e as escapes, and
// a marker where the text has no final newline.
std::string visible(const std::string& line) {
  std::string v;
  for (unsigned char c : line) {
    if (c == '\n') continue;
    if (c == '\r') {
      v += "\\r";
    } else if (c == '\t') {
      v += "\\t";
    } else if (c == '\\') {
      v += "\\\\";
    } else if (c < 0x20 || c > 0x7e) {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02x", c);
      v += b;
    } else {
      v += static_cast<char>(c);
    }
  }
  if (line.empty() || line.back() != '\n') v += "<no newline>";
  return v;
}

// The differing middle of two texts, after their common first and last lines,
// with a little context: enough to see what went wrong without a diff tool.
void show_difference(const std::string& what, const std::string& expected, const std::string& actual) {
  std::vector<std::string> e = lines_of(expected), a = lines_of(actual);
  size_t prefix = 0;
  while (prefix < e.size() && prefix < a.size() && e[prefix] == a[prefix]) prefix++;
  size_t suffix = 0;
  while (suffix < e.size() - prefix && suffix < a.size() - prefix &&
         e[e.size() - 1 - suffix] == a[a.size() - 1 - suffix])
    suffix++;
  std::cout << "  " << what << " differs (" << expected.size() << " bytes expected, " << actual.size()
            << " bytes actual), from line " << prefix + 1 << ":\n";
  const size_t context = 2, shown = 40;
  for (size_t i = prefix > context ? prefix - context : 0; i < prefix; i++)
    std::cout << "     " << visible(e[i]) << "\n";
  for (size_t i = prefix, n = 0; i < e.size() - suffix && n < shown; i++, n++)
    std::cout << "   - " << visible(e[i]) << "\n";
  for (size_t i = prefix, n = 0; i < a.size() - suffix && n < shown; i++, n++)
    std::cout << "   + " << visible(a[i]) << "\n";
}

// unit with every "{n}" replaced by number.
std::string numbered(const std::string& unit, long number) {
  const std::string mark = "{n}";
  std::string copy;
  size_t at = 0;
  for (size_t found; (found = unit.find(mark, at)) != std::string::npos; at = found + mark.size())
    copy += unit.substr(at, found - at) + std::to_string(number);
  return copy + unit.substr(at);
}

// The text that a parts file describes; a part that cannot be read fails the
// case, since an empty stand-in could match by accident.
bool text_from_parts(const std::string& dir, const std::string& parts, std::string* text) {
  text->clear();
  for (const std::string& line : lines_of(file_or_empty(dir + "/" + parts))) {
    std::istringstream fields(line);
    long count = 0;
    std::string name, unit, mode, rest;
    bool usable = fields >> count >> name && count >= 0 && read_file(dir + "/" + name, &unit);
    if (usable && fields >> mode) usable = mode == "numbered" && !(fields >> rest);
    if (!usable) {
      std::cout << "  " << parts << ": cannot use the line " << visible(line) << "\n";
      return false;
    }
    for (long i = 0; i < count; i++) *text += mode.empty() ? unit : numbered(unit, i);
  }
  return true;
}

bool run_case(const std::string& program, std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  std::vector<std::string> args;
  for (const std::string& line : lines_of(file_or_empty(dir + "/args"))) {
    std::string a = line;
    if (!a.empty() && a.back() == '\n') a.pop_back();
    args.push_back(a);
  }
  std::string input = file_or_empty(dir + "/in");
  std::string repeat;
  if (read_file(dir + "/in-repeat", &repeat)) {
    long count = std::strtol(repeat.c_str(), nullptr, 10);
    std::string unit = input;
    input.clear();
    for (long i = 0; i < count; i++) input += unit;
  }
  if (exists(dir + "/in-parts") && !text_from_parts(dir, "in-parts", &input)) {
    std::cout << "FAIL " << dir << "\n";
    return false;
  }
  std::string expected_out = file_or_empty(dir + "/out");
  if (exists(dir + "/out-parts") && !text_from_parts(dir, "out-parts", &expected_out)) {
    std::cout << "FAIL " << dir << "\n";
    return false;
  }
  std::string expected_err = file_or_empty(dir + "/err");
  std::string err_pattern;
  bool err_by_pattern = read_file(dir + "/err-pattern", &err_pattern);
  if (err_by_pattern && !err_pattern.empty() && err_pattern.back() == '\n') err_pattern.pop_back();
  int expected_status = 0;
  std::string status_text;
  if (read_file(dir + "/status", &status_text)) expected_status = std::atoi(status_text.c_str());

  outcome o = run(program, args, input, exists(dir + "/stderr-closed"), dir);
  bool err_ok = err_by_pattern ? std::regex_match(o.err, std::regex(err_pattern)) : o.err == expected_err;
  bool ok = o.out == expected_out && err_ok && o.how == "exited" && o.status == expected_status;
  std::cout << (ok ? "PASS " : "FAIL ") << dir << "\n";
  if (!ok) {
    if (o.how != "exited" || o.status != expected_status)
      std::cout << "  status: expected " << expected_status << ", actual " << o.status << " (" << o.how << ")\n";
    if (o.out != expected_out) show_difference("stdout", expected_out, o.out);
    if (!err_ok && err_by_pattern) std::cout << "  stderr does not match " << err_pattern << ": " << visible(o.err) << "\n";
    if (!err_ok && !err_by_pattern) show_difference("stderr", expected_err, o.err);
  }
  return ok;
}

// OUTPUT as given on the command line, "\n" standing for a newline.
std::string unescape(const std::string& text) {
  std::string plain;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      plain += '\n';
      i++;
    } else {
      plain += text[i];
    }
  }
  return plain;
}

// The path of a program found on PATH, or empty.
std::string on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path == nullptr ? "" : path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string candidate = dir + "/" + name;
    if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// One step of the end-to-end check: its outcome must be a plain exit with
// status, and nothing on standard error.
bool step_ok(const std::string& what, const outcome& o, int status) {
  if (o.how == "exited" && o.status == status && o.err.empty()) return true;
  std::cout << "  " << what << ": status " << o.status << " (" << o.how << "), expected " << status << "\n";
  if (!o.err.empty()) std::cout << "  its standard error: " << visible(o.err) << "\n";
  return false;
}

// OUTPUT or INPUT of --run: @FILE for a file's bytes, else text with "\n".
bool text_argument(const std::string& argument, std::string* text) {
  if (argument.empty() || argument[0] != '@') {
    *text = unescape(argument);
    return true;
  }
  if (read_file(argument.substr(1), text)) return true;
  std::cout << "  cannot read " << argument.substr(1) << "\n";
  return false;
}

// The outcome of a whole program against what it is written to give.
bool ran_as_expected(const std::string& what, const outcome& o, int expected_status,
                     const std::string& expected_out) {
  bool ok = o.how == "exited" && o.status == expected_status && o.out == expected_out && o.err.empty();
  if (!ok) {
    if (o.how != "exited" || o.status != expected_status)
      std::cout << "  " << what << ": status " << o.status << " (" << o.how << "), expected " << expected_status
                << "\n";
    if (o.out != expected_out) show_difference("its stdout", expected_out, o.out);
    if (!o.err.empty()) show_difference("its stderr", "", o.err);
  }
  return ok;
}

// --run STATUS OUTPUT INPUT COMMAND [ARG...]
bool run_command(char** argv, int argc) {
  std::string expected_out, input;
  if (!text_argument(argv[1], &expected_out) || !text_argument(argv[2], &input)) return false;
  std::vector<std::string> args(argv + 4, argv + argc);
  return ran_as_expected(argv[3], run(argv[3], args, input, false), std::atoi(argv[0]), expected_out);
}

// The example taken through the stages (the last, hex, gives the bytes),
// written to a file, its headers read by readelf (where it is installed),
// then run with args on input: it must give expected_status and expected_out.
bool run_image(const std::vector<std::string>& stages, const std::string& example,
               const std::vector<std::string>& args, const std::string& input, int expected_status,
               const std::string& expected_out) {
  std::string text;
  if (!read_file(example, &text)) {
    std::cout << "  cannot read " << example << "\n";
    return false;
  }
  for (const std::string& stage : stages) {
    outcome o = run(stage, {}, text, false);
    if (!step_ok(stage, o, 0)) return false;
    text = o.out;
  }
  char dir[] = "/tmp/image-XXXXXX";
  if (mkdtemp(dir) == nullptr) {
    perror("mkdtemp");
    std::exit(2);
  }
  std::string image = std::string(dir) + "/image";
  bool ok = static_cast<bool>(std::ofstream(image, std::ios::binary) << text) && chmod(image.c_str(), 0755) == 0;
  if (!ok) std::cout << "  cannot write " << image << "\n";
  std::string readelf = on_path("readelf");
  if (ok && !readelf.empty()) ok = step_ok("readelf -h -l -W", run(readelf, {"-h", "-l", "-W", image}, "", false), 0);
  if (ok) ok = ran_as_expected("the image", run(image, args, input, false), expected_status, expected_out);
  unlink(image.c_str());
  rmdir(dir);
  return ok;
}

// --pipeline SIGILS ASSORT PACK SURVEY HEX EXAMPLE STATUS OUTPUT INPUT [ARG...]
bool run_pipeline(char** argv, int argc) {
  std::string expected_out, input;
  if (!text_argument(argv[7], &expected_out) || !text_argument(argv[8], &input)) return false;
  return run_image({argv[0], argv[1], argv[2], argv[3], argv[4]}, argv[5], std::vector<std::string>(argv + 9, argv + argc),
                   input, std::atoi(argv[6]), expected_out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 7 && std::string(argv[1]) == "--image") {
    bool ok = run_image({argv[2], argv[3]}, argv[4], {}, "", std::atoi(argv[5]), unescape(argv[6]));
    std::cout << (ok ? "PASS " : "FAIL ") << argv[4] << "\n";
    return ok ? 0 : 1;
  }
  if (argc >= 6 && std::string(argv[1]) == "--run") {
    bool ok = run_command(argv + 2, argc - 2);
    std::cout << (ok ? "PASS" : "FAIL");
    for (int i = 5; i < argc; i++) std::cout << " " << argv[i];
    std::cout << "\n";
    return ok ? 0 : 1;
  }
  if (argc >= 11 && std::string(argv[1]) == "--pipeline") {
    bool ok = run_pipeline(argv + 2, argc - 2);
    std::cout << (ok ? "PASS " : "FAIL ") << argv[7] << "\n";
    return ok ? 0 : 1;
  }
  if (argc < 3) {
    std::cerr << "usage: golden-runner PROGRAM CASE_DIR...\n";
    return 2;
  }
  int passed = 0, failed = 0;
  for (int i = 2; i < argc; i++) (run_case(argv[1], argv[i]) ? passed : failed)++;
  std::cout << passed << " passed, " << failed << " failed\n";
  return failed == 0 ? 0 : 1;
}
