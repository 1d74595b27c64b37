// The fuzzing harness: runs each program on generated and mutated inputs and
// checks what every run must show (an exit, never a signal; in time; status
// 0 or 1 with a message exactly when 1; the same output for the same input),
// plus what each program's success promises. Every input is made from the
// seed and its own index alone, so any failure is reproduced by its number
// whatever the number of workers.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/text_lines.h"

namespace fs = std::filesystem;

namespace {

// --- deterministic randomness ---

uint64_t mix(uint64_t x) {
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

struct rng {
  uint64_t state;
  uint64_t next() { return state = mix(state); }
  // A number in 0..n-1 (n > 0).
  size_t below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(next() % n); }
  bool chance(int one_in) { return below(static_cast<size_t>(one_in)) == 0; }
  template <class T> const T& pick(const std::vector<T>& v) { return v[below(v.size())]; }
};

uint64_t name_hash(const std::string& s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

// --- running a program ---

enum class input_mode { file, pipe, pipe_bytewise, pipe_stopped, closed, directory };
enum class output_mode { captured, full, closed };

struct run_options {
  input_mode in = input_mode::file;
  output_mode out = output_mode::captured;
  output_mode err = output_mode::captured;
  double timeout_seconds = 10;
  std::vector<std::string> valgrind;  // a prefix: the valgrind command, its log on descriptor 3
};

struct run_result {
  bool started = false;
  bool timed_out = false;
  bool signaled = false;
  int signal = 0;
  int status = 0;
  std::string out, err, valgrind_log;
  double seconds = 0;
};

int make_memfd(const char* name) { return static_cast<int>(syscall(SYS_memfd_create, name, MFD_CLOEXEC)); }

std::string read_all(int fd) {
  std::string s;
  lseek(fd, 0, SEEK_SET);
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    s.append(buffer, static_cast<size_t>(n));
  }
  return s;
}

void write_all(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t n = write(fd, s.data() + done, s.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

double now_seconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void sleep_seconds(double s) {
  timespec t{static_cast<time_t>(s), static_cast<long>((s - static_cast<double>(static_cast<time_t>(s))) * 1e9)};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

// Bytes waiting in a pipe, so that a bytewise writer hands over one byte only
// once the reader has taken the last.
int pipe_pending(int fd) {
  int n = 0;
  if (ioctl(fd, FIONREAD, &n) != 0) return 0;
  return n;
}

// The child's state letter from /proc (R, S, T, Z...), or 0.
char process_state(pid_t pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/stat", pid);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buffer[512];
  ssize_t n = read(fd, buffer, sizeof buffer - 1);
  close(fd);
  if (n <= 0) return 0;
  buffer[n] = 0;
  const char* close_paren = strrchr(buffer, ')');
  return close_paren != nullptr && close_paren[1] == ' ' ? close_paren[2] : 0;
}

run_result run_program(const std::vector<std::string>& argv, const std::string& input, const run_options& o,
                       const std::string& cwd = "") {
  run_result r;
  int in_fd = -1, pipe_write = -1;
  int pipe_fds[2] = {-1, -1};
  if (o.in == input_mode::file) {
    in_fd = make_memfd("fuzz-in");
    write_all(in_fd, input);
    lseek(in_fd, 0, SEEK_SET);
  } else if (o.in == input_mode::directory) {
    in_fd = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } else if (o.in != input_mode::closed) {
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return r;
    in_fd = pipe_fds[0];
    pipe_write = pipe_fds[1];
  }
  int out_fd = o.out == output_mode::captured ? make_memfd("fuzz-out")
               : o.out == output_mode::full    ? open("/dev/full", O_WRONLY | O_CLOEXEC)
                                               : -1;
  int err_fd = o.err == output_mode::captured ? make_memfd("fuzz-err")
               : o.err == output_mode::full    ? open("/dev/full", O_WRONLY | O_CLOEXEC)
                                               : -1;
  int log_fd = o.valgrind.empty() ? -1 : make_memfd("fuzz-valgrind");

  std::vector<std::string> full = o.valgrind;
  full.insert(full.end(), argv.begin(), argv.end());
  std::vector<char*> args;
  for (std::string& a : full) args.push_back(a.data());
  args.push_back(nullptr);

  double start = now_seconds();
  // posix_spawn, not fork: forking a process with many threads is slow.
  // Every descriptor here is above 3 (main keeps 0..3 open) and close-on-exec,
  // so the dups cannot clobber one another and no child inherits another's.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int wanted[4] = {in_fd, out_fd, err_fd, log_fd};
  for (int i = 0; i < 4; i++) {
    if (wanted[i] >= 0) {
      posix_spawn_file_actions_adddup2(&actions, wanted[i], i);
    } else {
      posix_spawn_file_actions_addclose(&actions, i);
    }
  }
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (in_fd >= 0) close(in_fd);
  if (pid < 0) {
    for (int fd : {pipe_write, out_fd, err_fd, log_fd})
      if (fd >= 0) close(fd);
    return r;
  }
  r.started = true;
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));

  // Feed a pipe: all at once, a byte at a time, or half, then a stop and a
  // continue while the child waits in its read, then the rest.
  if (pipe_write >= 0) {
    signal(SIGPIPE, SIG_IGN);
    if (o.in == input_mode::pipe) {
      fcntl(pipe_write, F_SETFL, O_NONBLOCK);
    }
    size_t done = 0;
    size_t half = input.size() / 2;
    bool stopped_once = false;
    double deadline = start + o.timeout_seconds;
    while (done < input.size() && now_seconds() < deadline) {
      if (o.in == input_mode::pipe_bytewise) {
        if (pipe_pending(pipe_write) > 0) {
          if (process_state(pid) == 'Z') break;
          sleep_seconds(0.00002);
          continue;
        }
        ssize_t n = write(pipe_write, input.data() + done, 1);
        if (n <= 0) break;
        done++;
        continue;
      }
      if (o.in == input_mode::pipe_stopped && done >= half && !stopped_once) {
        // Wait for the child to block in its read of the second half.
        for (int i = 0; i < 2000 && pipe_pending(pipe_write) > 0; i++) sleep_seconds(0.0005);
        for (int i = 0; i < 100 && process_state(pid) == 'R'; i++) sleep_seconds(0.0005);
        kill(pid, SIGSTOP);
        sleep_seconds(0.002);
        kill(pid, SIGCONT);
        stopped_once = true;
      }
      size_t limit = o.in == input_mode::pipe_stopped && !stopped_once ? half : input.size();
      ssize_t n = write(pipe_write, input.data() + done, limit - done);
      if (n < 0 && errno == EAGAIN) {
        pollfd p[2] = {{pipe_write, POLLOUT, 0}, {pidfd, POLLIN, 0}};
        poll(p, 2, 50);
        if (p[1].revents != 0) break;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    close(pipe_write);
  }

  int status = 0;
  for (;;) {
    double left = start + o.timeout_seconds - now_seconds();
    if (left <= 0) {
      kill(pid, SIGKILL);
      r.timed_out = true;
      waitpid(pid, &status, 0);
      break;
    }
    pollfd p{pidfd, POLLIN, 0};
    poll(&p, 1, static_cast<int>(left * 1000) + 1);
    pid_t w = waitpid(pid, &status, WNOHANG);
    if (w == pid) break;
  }
  r.seconds = now_seconds() - start;
  if (pidfd >= 0) close(pidfd);
  if (WIFSIGNALED(status)) {
    r.signaled = true;
    r.signal = WTERMSIG(status);
  } else {
    r.status = WEXITSTATUS(status);
  }
  if (out_fd >= 0) {
    if (o.out == output_mode::captured) r.out = read_all(out_fd);
    close(out_fd);
  }
  if (err_fd >= 0) {
    if (o.err == output_mode::captured) r.err = read_all(err_fd);
    close(err_fd);
  }
  if (log_fd >= 0) {
    r.valgrind_log = read_all(log_fd);
    close(log_fd);
  }
  return r;
}

// --- the programs and their seeds ---

struct program {
  std::string name;
  std::string path;
  std::vector<std::string> args;  // after the path; "{in}" stands for an input file (kova build)
};

struct corpus {
  std::map<std::string, std::vector<std::string>> own;  // each program's golden inputs
  std::vector<std::string> all;                         // every golden in and out, every example
};

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

constexpr size_t Largest_seed = 64 * 1024;  // larger golden texts are left out of the pool

corpus load_corpus(const fs::path& source) {
  corpus c;
  std::error_code ec;
  for (const auto& dir : fs::directory_iterator(source / "tests", ec)) {
    if (!dir.is_directory()) continue;
    std::string program_name = dir.path().filename().string();
    for (const auto& test_case : fs::directory_iterator(dir.path(), ec)) {
      for (const char* file : {"in", "out"}) {
        fs::path p = test_case.path() / file;
        if (!fs::is_regular_file(p) || fs::file_size(p) > Largest_seed) continue;
        std::string text = slurp(p);
        if (file[0] == 'i') c.own[program_name].push_back(text);
        c.all.push_back(text);
      }
    }
  }
  for (const auto& e : fs::recursive_directory_iterator(source / "examples", ec)) {
    if (e.is_regular_file() && fs::file_size(e.path()) <= Largest_seed) c.all.push_back(slurp(e.path()));
  }
  // directory_iterator order is unspecified: sort, so a seed means one run.
  std::sort(c.all.begin(), c.all.end());
  for (auto& [name, texts] : c.own) std::sort(texts.begin(), texts.end());
  if (c.all.empty()) c.all.push_back("== code 0x09000000\nEntry:\nb8 01 00 00 00\ncd 80\n");
  return c;
}

// --- inputs ---

// Words of the notation, in every role: headers, labels, metadata, operand
// shorthand, string literals, numbers with and without 0x and sign.
const std::vector<std::string> Vocabulary = {
    "==", "== code 0x09000000", "== data 0x0a000000", "== code", "== x 0x123456789", "== code -1",
    "== data 0xffffffff", "==x", "Entry:", "Entry", "x:", "x", "Foo:", "Foo/imm32", "Foo/disp8", "Foo/disp32",
    "Entry/imm32", "Entry/disp8", "Entry/disp32", "x/disp8", "x/imm32", "x/disp32", "x/imm8", "x/imm16",
    "x/disp16", "x/disp8/disp32", "e8", "e9", "0f", "85", "eb", "c3", "90", "cd", "80", "b8", "bb", "00", "ff",
    "7f", "8b", "89", "b8/copy-to-eax", "bb/copy-to-ebx", "cd/syscall", "0x80/imm8", "1/imm32/exit",
    "3/mod/direct", "0/mod/indirect", "1/mod/*+disp8", "2/mod/*+disp32", "5/rm32/.disp32", "4/rm32/sib",
    "0/r32", "3/r32", "0x00000001/rm32", "0x00000001/base", "0x00000002/index", "0x00000003/scale",
    "0xfffffffc/disp32", "4/imm32", "10/imm32", "1/subop", "0/imm32", "-1/imm32", "0x10/imm32", "0x7fffffff",
    "0x80000000", "-0x1", "12345678", "123456789", "1ffffffff", "0x1ffffffff", "%eax", "%ecx", "%esp", "%al",
    "%xmm7", "%eex", "%", "*eax", "*esp", "*ebp", "*Foo", "*0x0a000000", "*(ecx)", "*(ecx+4)", "*(ecx-4)",
    "*(ebp-8)", "*(esp)", "*(ecx + edx<<3 - 4)", "*(esi+esp<<3)", "*(ecx+1ffffffff)", "*(ecx-ffffffff)",
    "*(ecx", "*(ecx+", "*(al)", "*( ecx)", "* ecx", "*", "+4", "<<", "<", "\"a b\"/imm32", "\"a\\\"b\"",
    "\"a", "\"\"", "\"", "#", "# comment", "#x", "a:", ":", "::", "/", "//", "x/", "/imm32", "0", "42",
    "0000000", "9999999", "99999999", "007", "-5", "+5", "1234567", "12345678"};

const std::vector<std::string> Special_bytes = {std::string(1, '\0'), "\r", "\t", "\x80", "\xff", "\xc3\xa9",
                                                "\r\n", "\n", " ", "\v", "\f"};

std::string join(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l;
  return s;
}

std::string vocabulary_line(rng& g) {
  std::string line;
  size_t words = 1 + g.below(6);
  for (size_t i = 0; i < words; i++) {
    if (i > 0) line += g.chance(6) ? "\t" : " ";
    line += g.pick(Vocabulary);
  }
  return line + "\n";
}

// A line of exactly length bytes, the newline included, of two-digit words.
std::string line_of_length(rng& g, size_t length) {
  std::string line;
  const char* words[] = {"90", "c3", "00", "ab"};
  while (line.size() + 3 < length) line += std::string(words[g.below(4)]) + " ";
  while (line.size() + 1 < length) line += "0";
  return line + "\n";
}

// The inputs at the programs' capacities, made rarely since they are large.
std::string capacity_input(rng& g) {
  std::string s;
  switch (g.below(9)) {
    case 0: {  // about 6 MiB: just under, at, or just over
      size_t target = 6 * 1024 * 1024 + g.below(3) - 1;
      s = "== code 0x09000000\nEntry:\n";
      while (s.size() + 64 < target) s += "90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90\n";
      while (s.size() + 1 < target) s += "#";
      s += "\n";
      return s;
    }
    case 1:
    case 2: {  // 16,384 or 32,768 labels, or one more
      size_t labels = (g.below(2) == 0 ? 16384 : 32768) + g.below(2);
      s = "== code 0x09000000\nEntry:\n";
      for (size_t i = 1; i < labels; i++) s += "L" + std::to_string(i) + ":\n90\n";
      s += "e9 L1/disp32\nc3 L" + std::to_string(labels - 1) + "/imm32\n";
      return s;
    }
    case 3: {  // 10 or 11 segments
      size_t segments = 10 + g.below(2);
      for (size_t i = 0; i < segments; i++) {
        char header[64];
        snprintf(header, sizeof header, "== s%zu 0x%08zx\n", i, 0x09000000 + i * 0x1000000);
        s += header;
        if (i == 0) s += "Entry:\n";
        s += "90 90\n";
      }
      return s;
    }
    case 4: {  // a segment of 3 MiB of lines (assort's capacity), or one byte over
      size_t target = 3 * 1024 * 1024 + g.below(2);
      s = "== code 0x09000000\n";
      size_t start = s.size();
      while (s.size() - start + 32 < target) s += "90 90 90 90 90 90 90 90 90 90\n";
      while (s.size() - start + 1 < target) s += " ";
      s += "\n";
      return s;
    }
    case 5:  // 7 or 8 digits
      return (g.below(2) == 0 ? "1234567" : "12345678") + std::string(g.below(2) == 0 ? "\n" : "");
    case 6: {  // two segments of 3 MiB each: the Heap's room
      s = "== a 0x09000000\nEntry:\n90\n== b 0x0a000000\n90\n== c 0x0b000000\n90\n";
      return s;
    }
    case 7: {  // many lines of 512 bytes
      s = "== code 0x09000000\nEntry:\n";
      for (int i = 0; i < 2000; i++) s += line_of_length(g, 512);
      return s;
    }
    default: {  // many references to one label
      s = "== code 0x09000000\nEntry:\n";
      for (int i = 0; i < 4000; i++) s += "e8 Entry/disp32\n";
      return s;
    }
  }
}

// A packed program as survey takes it: segments, labels, byte words and
// references to labels it defines (and now and then one it does not).
std::string packed_program(rng& g) {
  size_t segments = 1 + g.below(3);
  size_t labels = 1 + g.below(6);
  auto label = [&](size_t i) { return i == 0 ? std::string("Entry") : "L" + std::to_string(i); };
  const char* widths[] = {"/imm32", "/disp32", "/disp8", "/imm16"};
  std::string s;
  size_t next_label = 0;
  for (size_t k = 0; k < segments; k++) {
    char header[64];
    snprintf(header, sizeof header, "== %s 0x%08zx\n", k == 0 ? "code" : ("s" + std::to_string(k)).c_str(),
             static_cast<size_t>(0x09000000) + k * 0x01000000 + (g.chance(5) ? g.below(0x2000) : 0));
    s += header;
    size_t lines = g.below(10);
    for (size_t i = 0; i < lines; i++) {
      if (next_label < labels && g.chance(3)) {
        s += label(next_label++) + ":" + (g.chance(4) ? "  # here" : "") + "\n";
        continue;
      }
      const char* openings[] = {"e8", "e9", "0f 84", "eb", "b8", "c3", "90", "68"};
      std::string line = openings[g.below(8)];
      size_t words = g.below(4);
      for (size_t w = 0; w < words; w++) {
        if (g.chance(2)) {
          line += " " + label(g.chance(12) ? labels : g.below(labels)) + widths[g.below(g.chance(8) ? 4 : 3)];
        } else {
          char byte[8];
          snprintf(byte, sizeof byte, " %02zx", g.below(256));
          line += byte;
        }
      }
      s += line + (g.chance(6) ? " # note" : "") + "\n";
    }
  }
  while (next_label < labels) s += label(next_label++) + ":\n";
  s += "c3\n";
  return s;
}

std::string mutate(std::string text, rng& g, const corpus& c, size_t rounds) {
  for (size_t round = 0; round < rounds; round++) {
    std::vector<std::string> lines = lines_of(text);
    switch (g.below(12)) {
      case 0:  // flip a bit
        if (!text.empty()) text[g.below(text.size())] ^= static_cast<char>(1 << g.below(8));
        break;
      case 1:  // truncate
        text.resize(g.below(text.size() + 1));
        break;
      case 2:  // duplicate a line
        if (!lines.empty()) {
          size_t i = g.below(lines.size());
          lines.insert(lines.begin() + static_cast<long>(i), lines[i]);
          text = join(lines);
        }
        break;
      case 3:  // splice in lines of another seed
      {
        std::vector<std::string> other = lines_of(g.pick(c.all));
        if (!other.empty()) {
          size_t from = g.below(other.size());
          size_t n = 1 + g.below(std::min<size_t>(other.size() - from, 8));
          lines.insert(lines.begin() + static_cast<long>(g.below(lines.size() + 1)), other.begin() + static_cast<long>(from),
                       other.begin() + static_cast<long>(from + n));
          text = join(lines);
        }
        break;
      }
      case 4:  // a special byte anywhere
        text.insert(g.below(text.size() + 1), g.pick(Special_bytes));
        break;
      case 5:  // a line of 511, 512 or 513 bytes
        lines.insert(lines.begin() + static_cast<long>(g.below(lines.size() + 1)), line_of_length(g, 511 + g.below(3)));
        text = join(lines);
        break;
      case 6:  // a vocabulary word in place of a word, or after one
      {
        if (text.empty()) {
          text = g.pick(Vocabulary);
          break;
        }
        size_t at = g.below(text.size());
        size_t end = text.find_first_of(" \t\n", at);
        if (end == std::string::npos) end = text.size();
        if (g.chance(2)) {
          text.replace(at, end - at, g.pick(Vocabulary));
        } else {
          text.insert(end, " " + g.pick(Vocabulary));
        }
        break;
      }
      case 7:  // a line of vocabulary words
        lines.insert(lines.begin() + static_cast<long>(g.below(lines.size() + 1)), vocabulary_line(g));
        text = join(lines);
        break;
      case 8:  // delete a line
        if (!lines.empty()) {
          lines.erase(lines.begin() + static_cast<long>(g.below(lines.size())));
          text = join(lines);
        }
        break;
      case 9:  // swap two lines
        if (lines.size() > 1) {
          std::swap(lines[g.below(lines.size())], lines[g.below(lines.size())]);
          text = join(lines);
        }
        break;
      case 10:  // the final newline dropped or CR LF line endings
        if (g.chance(2)) {
          if (!text.empty() && text.back() == '\n') text.pop_back();
        } else {
          std::string crlf;
          for (char ch : text) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
          text = crlf;
        }
        break;
      default:  // a word glued to its neighbour, or a space doubled
      {
        size_t at = text.find(' ', g.below(text.size() + 1));
        if (at != std::string::npos) text.erase(at, 1);
        break;
      }
    }
  }
  return text;
}

std::string make_input(const std::string& program_name, uint64_t seed, uint64_t index, const corpus& c,
                       bool allow_capacity) {
  rng g{mix(seed ^ mix(name_hash(program_name) + index))};
  if (allow_capacity && g.chance(700)) return capacity_input(g);
  size_t kind = g.below(12);
  if (kind == 0) {  // from nothing: vocabulary lines, often under a header
    std::string s = g.chance(2) ? "== code 0x09000000\nEntry:\n" : "";
    size_t lines = g.below(12);
    for (size_t i = 0; i < lines; i++) s += vocabulary_line(g);
    return s;
  }
  if (kind >= 10) {  // a packed program, as it is or with one small change
    std::string s = packed_program(g);
    return kind == 10 ? s : mutate(s, g, c, 1);
  }
  auto own = c.own.find(program_name);
  bool from_own = own != c.own.end() && !own->second.empty() && kind < 7;
  const std::string& base = from_own ? g.pick(own->second) : g.pick(c.all);
  if (kind == 9) return base;  // the seed itself
  return mutate(base, g, c, 1 + g.below(kind == 8 ? 1 : 4));
}

// --- what every run must show ---

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// sigils quotes an offending line as read, newline included, then a closing
// quote: its message ends "'" rather than with a newline.
bool message_well_formed(const program& p, const std::string& err) {
  if (err.empty()) return false;
  if (ends_with(err, "\n")) return true;
  return p.name == "sigils" && ends_with(err, "'") && err.find(" in '") != std::string::npos;
}

// Whether a build's message is warnings alone: each a "FILE:LINE: warning[KIND]: "
// line with its source line under it, and at most a last line of how many
// more; a build that says them succeeds.
bool warnings_only_p(const std::string& err) {
  if (!ends_with(err, "\n")) return false;
  bool report = true;  // the next line begins a report
  for (const std::string& line : lines_of(err)) {
    if (report && line.find(": warning[") != std::string::npos) {
      report = false;
    } else if (!report && line.compare(0, 4, "    ") == 0) {
      report = true;
    } else if (!(report && line.compare(0, 6, "kova: ") == 0 && line.find(" more warning") != std::string::npos)) {
      return false;
    }
  }
  return report;
}

bool hex_text_p(const std::string& out) {
  size_t i = 0;
  while (i < out.size()) {
    if (out[i] == '\n') {
      i++;
      continue;
    }
    auto hex = [](char ch) { return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'); };
    if (i + 2 >= out.size() || !hex(out[i]) || !hex(out[i + 1]) || out[i + 2] != ' ') return false;
    i += 3;
  }
  return true;
}

std::string hex_to_bytes(const std::string& out) {
  std::string bytes;
  for (size_t i = 0; i + 2 < out.size() + 1; i++) {
    if (out[i] == '\n' || out[i] == ' ') continue;
    auto v = [](char ch) { return ch <= '9' ? ch - '0' : ch - 'a' + 10; };
    bytes.push_back(static_cast<char>(v(out[i]) * 16 + v(out[i + 1])));
    i++;
  }
  return bytes;
}

uint32_t le32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; i--) v = v * 256 + static_cast<unsigned char>(b[at + static_cast<size_t>(i)]);
  return v;
}

// The ELF image: readelf accepts it, and every program header's bytes lie
// inside the file. Empty when sound, else what is wrong.
std::string check_elf_image(const std::string& hex_text, const fs::path& scratch) {
  std::string image = hex_to_bytes(hex_text);
  if (image.size() < 0x34) return "image shorter than an ELF header";
  uint32_t phoff = le32(image, 0x1c);
  uint32_t phnum = static_cast<unsigned char>(image[0x2c]) | static_cast<unsigned char>(image[0x2d]) << 8;
  for (uint32_t i = 0; i < phnum; i++) {
    size_t at = phoff + i * 0x20;
    if (at + 0x20 > image.size()) return "program header " + std::to_string(i) + " outside the file";
    uint64_t offset = le32(image, at + 4), filesz = le32(image, at + 16);
    if (offset + filesz > image.size())
      return "program header " + std::to_string(i) + ": bytes past the end of the file";
  }
  {
    std::ofstream f(scratch, std::ios::binary);
    f << image;
  }
  run_options o;
  o.timeout_seconds = 20;
  run_result r = run_program({"/usr/bin/readelf", "-h", "-l", "-W", scratch.string()}, "", o);
  fs::remove(scratch);
  if (!r.started || r.signaled || r.timed_out || r.status != 0) return "readelf refuses the image: " + r.err;
  if (!r.err.empty()) return "readelf complains: " + r.err.substr(0, 300);
  return "";
}

struct harness {
  fs::path scratch_dir;
  fs::path failures_dir;
  std::vector<std::string> valgrind;
  std::map<std::string, program> programs;  // for the checks that chain programs
  double timeout_seconds = 10;
  double large_timeout_seconds = 180;
  std::string against_dir;  // --against: the programs every run is compared with
};

std::vector<std::string> command_for(const program& p, const std::string& input_file) {
  std::vector<std::string> argv{p.path};
  for (const std::string& a : p.args) argv.push_back(a == "{in}" ? input_file : a);
  return argv;
}

bool has_entry_line(const std::string& text) {
  for (const std::string& line : lines_of(text)) {
    size_t start = line.find_first_not_of(" \t");
    if (start != std::string::npos && line.compare(start, 6, "Entry:") == 0) return true;
  }
  return false;
}

// The driver runs the same stage code as the filters, with large buffers
// and an index on its tables: what the filters make of an input, one after
// another up to the program checked, `kova text` must make of it too. The
// two may part only where the driver holds more (assort's segments, a
// larger Heap), or refuses more (a source empty or not text, a label
// defined twice or of two characters, an Entry outside code). Empty when they
// agree.
std::string check_driver_agrees(const harness& h, const program& p, const std::string& input, int worker) {
  static const std::vector<std::string> road = {"sigils", "assort", "pack", "survey", "hex"};
  // kova build --strip --exec-stack writes what hex makes at the road's end
  // (without --exec-stack, one more program header moves every address).
  bool build = p.name == "kova";
  std::string last = p.name == "flat-survey" ? "survey" : build ? "hex" : p.name;
  auto at = std::find(road.begin(), road.end(), last);
  if (at == road.end() || (last == "hex" && !build) || h.programs.count("kova") == 0) return "";
  std::string text = input;
  bool chain_accepts = true;
  std::string chain_err;
  for (auto stage = road.begin(); stage <= at; ++stage) {
    std::string name = *stage == "survey" && p.name == "flat-survey" ? p.name : *stage;
    if (h.programs.count(name) == 0) return "";
    run_result r = run_program({h.programs.at(name).path}, text, run_options{});
    if (r.signaled || r.timed_out) return "";  // check_run reports it
    if (r.status != 0) {
      chain_accepts = false;
      chain_err = r.err;
      break;
    }
    text = r.out;
  }
  fs::path work = h.scratch_dir / ("d" + std::to_string(worker));
  fs::create_directories(work);
  fs::path file = work / "source.kova";
  {
    std::ofstream f(file, std::ios::binary);
    f << input;
  }
  fs::path built = work / "stripped";
  std::vector<std::string> argv{h.programs.at("kova").path};
  if (build) {
    fs::remove(built);
    argv.insert(argv.end(), {"build", "--strip", "--exec-stack", "-o", built.string()});
  } else {
    argv.insert(argv.end(), {"text", last});
  }
  if (p.name == "flat-survey") argv.push_back("--flat");
  argv.push_back(file.string());
  run_options o;
  o.in = input_mode::closed;
  o.timeout_seconds = h.large_timeout_seconds;
  run_result k = run_program(argv, "", o);
  if (build) last = "build --strip --exec-stack";
  if (k.signaled || k.timed_out) return "kova " + last + " ends abnormally";
  if (build && k.status == 0) k.out = slurp(built);
  if (chain_accepts && k.status == 0) {
    return k.out == text ? "" : "kova " + last + " gives other text than the filters one after another";
  }
  if (chain_accepts) {
    // kova refuses what the filters let be: a source that is empty or not
    // text, a label defined twice or of two characters (a reference reads it
    // as a byte), an Entry outside code.
    for (const char* stricter : {"' defined twice; first defined at ", "' has two characters, which a reference reads",
                                 "error: survey: Entry is in segment '", ": error: the source is empty",
                                 ": error: not a text file ("}) {
      if (k.err.find(stricter) != std::string::npos) return "";
    }
    return "the filters accept it, kova " + last + " refuses it: " + k.err.substr(0, 200);
  }
  if (k.status == 0) {
    // kova holds more than a filter: its streams and tables follow the program.
    for (const char* limit :
         {"stream overflow", "allocate: failed", "table is full", "slurp: destination too small", "more than 16 MiB of bytes"}) {
      if (chain_err.find(limit) != std::string::npos) return "";
    }
    return "the filters refuse it (" + chain_err.substr(0, 120) + "), kova " + last + " accepts it";
  }
  return "";
}

// One input through one program: the reasons it fails (empty when sound).
std::string check_run(const harness& h, const program& p, const std::string& input, int worker, bool twice,
                      int* status) {
  fs::path work = h.scratch_dir / ("w" + std::to_string(worker));
  bool kova_build = p.name == "kova";
  fs::path input_file = work / "source.kova";
  fs::path output_file = work / "out";
  if (kova_build) {
    fs::create_directories(work);
    fs::remove(output_file);
    std::ofstream f(input_file, std::ios::binary);
    f << input;
  }
  run_options o;
  o.timeout_seconds = input.size() > 256 * 1024 ? h.large_timeout_seconds : h.timeout_seconds;
  std::vector<std::string> argv = command_for(p, input_file.string());
  run_result r = run_program(argv, input, o, kova_build ? work.string() : "");
  if (!r.started) return "could not start " + p.path;
  if (r.timed_out) return "no exit within " + std::to_string(o.timeout_seconds) + " s";
  if (r.signaled) return "ended by signal " + std::to_string(r.signal) + " (" + strsignal(r.signal) + ")";
  *status = r.status;
  if (r.status != 0 && r.status != 1) return "status " + std::to_string(r.status);
  if (r.status == 1 && !message_well_formed(p, r.err)) return "status 1 without a message ending in a newline";
  if (r.status == 0 && !r.err.empty() && !(kova_build && warnings_only_p(r.err)))
    return "status 0 with a message: " + r.err.substr(0, 200);
  if (kova_build) {
    bool exists = fs::exists(output_file);
    if (r.status == 0 && (!exists || (fs::status(output_file).permissions() & fs::perms::owner_exec) == fs::perms::none))
      return "status 0 without an executable file";
    if (r.status == 1 && exists) return "status 1 leaves a file behind";
  }
  if (r.status == 0 && (p.name == "survey" || p.name == "flat-survey") && !hex_text_p(r.out))
    return "status 0 but the output is not hex-byte text";
  if (r.status == 0 && p.name == "survey") {
    std::string elf = check_elf_image(r.out, work.string() + ".elf");
    if (!elf.empty()) return elf;
  }
  if (r.status == 0 && p.name == "pack" && has_entry_line(input) && h.programs.count("survey") != 0) {
    run_options so;
    run_result s = run_program({h.programs.at("survey").path}, r.out, so);
    // survey may refuse the program's layout (no header, a label it never
    // defined, a short jump too far); what it must never refuse is a word
    // that pack should have turned into bytes.
    bool word_refused = false;
    for (const char* marker : {"missing metadata in ", "' is not a hex byte: ", "cannot refer to code labels with /imm8",
                               "Error: conflicting width metadata"})
      word_refused = word_refused || s.err.find(marker) != std::string::npos;
    if (s.signaled || s.timed_out || (s.status != 0 && s.status != 1) || (s.status == 1 && word_refused))
      return "survey refuses pack's output: " + s.err.substr(0, 200);
  }
  std::string disagreement = check_driver_agrees(h, p, input, worker);
  if (!disagreement.empty()) return disagreement;
  if (twice) {
    if (kova_build) fs::remove(output_file);
    run_result again = run_program(argv, input, o, kova_build ? work.string() : "");
    if (again.signaled != r.signaled || again.status != r.status || again.out != r.out || again.err != r.err)
      return "a second run of the same input gives another result";
  }
  if (!h.valgrind.empty() && !kova_build) {
    run_options v;
    v.valgrind = h.valgrind;
    v.timeout_seconds = 120;
    run_result vr = run_program(argv, input, v);
    if (vr.timed_out) return "no exit under valgrind within 120 s";
    if (vr.status == 99 || vr.valgrind_log.find("Invalid read") != std::string::npos ||
        vr.valgrind_log.find("Invalid write") != std::string::npos)
      return "valgrind: " + vr.valgrind_log.substr(0, 2000);
    if (vr.status != r.status || vr.out != r.out) return "under valgrind the result differs";
  }
  return "";
}

// --- environment faults ---

// A few seeds of the program that it accepts, and one it refuses.
// --against DIR: the same run by DIR's program must give the same standard
// output, standard error and status; for kova, the same file from
// `kova build` (symbols, debugging sections and the listing too) and the
// same `kova index`, each run in one folder under one file name, so that the
// names the image holds are the same. Empty when they agree.
std::string check_against(const harness& h, const program& p, const std::string& input, int worker) {
  std::string other = h.against_dir + "/" + p.name;
  auto differ = [&](const run_result& a, const run_result& b, const std::string& what) -> std::string {
    if (!b.started) return what + ": " + other + " could not be started";
    if (a.status != b.status || a.signaled != b.signaled || a.timed_out != b.timed_out)
      return what + ": status " + std::to_string(a.status) + " here, " + std::to_string(b.status) + " there";
    if (a.err != b.err) return what + ": standard error differs: here " + a.err.substr(0, 300) + " there " + b.err.substr(0, 300);
    if (a.out != b.out) return what + ": standard output differs";
    return "";
  };
  run_options o;
  o.timeout_seconds = input.size() > 256 * 1024 ? h.large_timeout_seconds : h.timeout_seconds;
  if (p.name != "kova") {
    run_result here = run_program(command_for(p, ""), input, o);
    run_result there = run_program({other}, input, o);
    return differ(here, there, p.name);
  }
  fs::path work = h.scratch_dir / ("a" + std::to_string(worker));
  fs::create_directories(work);
  {
    std::ofstream f(work / "source.kova", std::ios::binary);
    f << input;
  }
  auto slurp_or_none = [](const fs::path& f) {
    std::ifstream in(f, std::ios::binary);
    if (!in) return std::string("(none)");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  };
  std::vector<std::vector<std::string>> commands = {
      {"build", "--listing", "listing", "-o", "out", "source.kova"},
      {"build", "--strip", "-o", "out", "source.kova"},
      {"index", "source.kova"},
  };
  for (const std::vector<std::string>& args : commands) {
    run_result r[2];
    std::string files[2];
    for (int k = 0; k < 2; k++) {
      fs::remove(work / "out");
      fs::remove(work / "listing");
      std::vector<std::string> argv{k == 0 ? p.path : other};
      argv.insert(argv.end(), args.begin(), args.end());
      r[k] = run_program(argv, "", o, work.string());
      files[k] = slurp_or_none(work / "out") + "\n--listing--\n" + slurp_or_none(work / "listing");
    }
    std::string what = "kova " + args[0] + (args.size() > 1 ? " " + args[1] : "");
    std::string d = differ(r[0], r[1], what);
    if (!d.empty()) return d;
    if (files[0] != files[1]) return what + ": the files written differ";
  }
  return "";
}

struct env_case {
  std::string name;
  std::string input;
};

struct fault {
  std::string name;
  run_options options;
};

std::vector<fault> environment_faults() {
  std::vector<fault> f;
  auto add = [&](const std::string& name, input_mode in, output_mode out, output_mode err) {
    run_options o;
    o.in = in;
    o.out = out;
    o.err = err;
    f.push_back({name, o});
  };
  add("stdout-dev-full", input_mode::file, output_mode::full, output_mode::captured);
  add("stdout-closed", input_mode::file, output_mode::closed, output_mode::captured);
  add("stderr-closed", input_mode::file, output_mode::captured, output_mode::closed);
  add("stderr-dev-full", input_mode::file, output_mode::captured, output_mode::full);
  add("stdin-closed", input_mode::closed, output_mode::captured, output_mode::captured);
  add("stdin-directory", input_mode::directory, output_mode::captured, output_mode::captured);
  add("stdin-pipe", input_mode::pipe, output_mode::captured, output_mode::captured);
  add("stdin-pipe-bytewise", input_mode::pipe_bytewise, output_mode::captured, output_mode::captured);
  add("stdin-pipe-stopped", input_mode::pipe_stopped, output_mode::captured, output_mode::captured);
  return f;
}

// Checks one fault against the run with nothing wrong; empty when sound.
std::string check_fault(const fault& f, const run_result& base, const run_result& r, const program& p) {
  if (!r.started) return "could not start";
  if (r.timed_out) return "no exit within the time bound";
  if (r.signaled) return "ended by signal " + std::to_string(r.signal);
  const std::string write_failed = "_write-stream: failed to write to file\n";
  const std::string read_failed = "read: failed to read from file\n";
  auto status_is = [&](int status) {
    return r.status == status ? std::string() : "status " + std::to_string(r.status) + ", not " + std::to_string(status);
  };
  if (f.name == "stdout-dev-full" || f.name == "stdout-closed") {
    if (base.out.empty()) return status_is(base.status);
    // A failed write: 255 from the unbuffered writers, 1 and a message from
    // the buffered ones; never a hang or success.
    if (r.status == 255 && r.err.empty()) return "";
    if (r.status == 1 && (r.err == write_failed || message_well_formed(p, r.err))) return "";
    return "a failed write gives status " + std::to_string(r.status) + " and '" + r.err + "'";
  }
  if (f.name == "stderr-closed" || f.name == "stderr-dev-full") {
    if (base.status == 0 && base.err.empty()) {
      if (r.status != 0) return "a run that writes no message fails with status " + std::to_string(r.status);
      return r.out == base.out ? "" : "output differs with standard error " + f.name.substr(7);
    }
    // The message cannot be written: 255, or 1 where the message is written
    // through a writer that ignores the failure.
    if (r.status == 255 || r.status == base.status) return "";
    return "status " + std::to_string(r.status) + " when the message cannot be written";
  }
  if (f.name == "stdin-closed" || f.name == "stdin-directory") {
    if (r.status == 1 && (r.err == read_failed || message_well_formed(p, r.err))) return "";
    if (r.status == 1 && !r.err.empty()) return "";
    return "unreadable input gives status " + std::to_string(r.status) + " and '" + r.err + "'";
  }
  // The pipes: the same result as from a file.
  if (r.status != base.status || r.out != base.out || r.err != base.err)
    return "input through a pipe gives another result (status " + std::to_string(r.status) + ")";
  return "";
}

// --- the run ---

struct tally {
  std::atomic<uint64_t> inputs{0};
  std::atomic<uint64_t> failures{0};
  std::atomic<uint64_t> accepted{0};  // generated inputs that ran to status 0
};

std::mutex Report_mutex;

void report_failure(const harness& h, const std::string& program_name, const std::string& label,
                    const std::string& input, const std::string& reason, uint64_t failures_so_far) {
  std::lock_guard<std::mutex> lock(Report_mutex);
  std::string saved;
  if (!h.failures_dir.empty() && failures_so_far <= 50) {
    fs::create_directories(h.failures_dir);
    fs::path p = h.failures_dir / (program_name + "-" + label + ".in");
    std::ofstream f(p, std::ios::binary);
    f << input;
    saved = " (input in " + p.string() + ")";
  }
  if (failures_so_far <= 20) {
    fprintf(stderr, "FAIL %s %s: %s%s\n", program_name.c_str(), label.c_str(), reason.substr(0, 600).c_str(),
            saved.c_str());
  }
}

void usage() {
  fprintf(stderr,
          "usage: fuzz --bin DIR --source DIR [--count N] [--seed S] [--jobs J] [--programs a,b,...]\n"
          "            [--valgrind N] [--env] [--failures DIR] [--no-capacity] [--against DIR]\n"
          "Runs each program found in DIR on N generated inputs (and, with --env, the\n"
          "environment faults); --valgrind N runs the first N inputs of each under memcheck;\n"
          "--against DIR compares every run with DIR's program of the same name.\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::string bin_dir, source_dir, program_list, failures_dir;
  uint64_t count = 1000, seed = 1, valgrind_count = 0;
  unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
  bool env = false, allow_capacity = true;
  std::string h_against;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        usage();
        exit(2);
      }
      return argv[++i];
    };
    if (a == "--bin") bin_dir = value();
    else if (a == "--source") source_dir = value();
    else if (a == "--count") count = std::stoull(value());
    else if (a == "--seed") seed = std::stoull(value());
    else if (a == "--jobs") jobs = static_cast<unsigned>(std::max(1ull, std::stoull(value())));
    else if (a == "--programs") program_list = value();
    else if (a == "--valgrind") valgrind_count = std::stoull(value());
    else if (a == "--failures") failures_dir = value();
    else if (a == "--env") env = true;
    else if (a == "--no-capacity") allow_capacity = false;
    else if (a == "--against") h_against = value();
    else {
      usage();
      return 2;
    }
  }
  if (bin_dir.empty() || source_dir.empty()) {
    usage();
    return 2;
  }
  // Absolute: kova's runs start in a folder of their own.
  bin_dir = fs::absolute(bin_dir).string();
  if (!h_against.empty()) h_against = fs::absolute(h_against).string();
  if (program_list.empty()) program_list = "sigils,assort,survey,flat-survey,number-compiler,digit-compiler,pack,hex,kova";

  // Descriptors 0..3 open, so that every descriptor made later lies above
  // the ones a child is given (CI may start the harness with stdin closed).
  for (int fd = open("/dev/null", O_RDWR | O_CLOEXEC); fd >= 0 && fd < 3; fd = open("/dev/null", O_RDWR | O_CLOEXEC)) {
  }
  harness h;
  char scratch_template[] = "/tmp/kova-fuzz-XXXXXX";
  if (mkdtemp(scratch_template) == nullptr) return 2;
  h.scratch_dir = scratch_template;
  h.failures_dir = failures_dir;
  h.against_dir = h_against;
  signal(SIGPIPE, SIG_IGN);

  std::vector<program> selected;
  std::stringstream names(program_list);
  std::string name;
  while (std::getline(names, name, ',')) {
    program p{name, bin_dir + "/" + name, {}};
    if (access(p.path.c_str(), X_OK) != 0) {
      printf("skip %s: not built\n", name.c_str());
      continue;
    }
    if (name == "kova") p.args = {"build", "-o", "out", "{in}"};
    if (!h_against.empty() && access((h_against + "/" + name).c_str(), X_OK) != 0) {
      fprintf(stderr, "fuzz: --against %s has no program %s to compare with\n", h_against.c_str(), name.c_str());
      return 2;
    }
    selected.push_back(p);
  }
  for (std::string n : {"sigils", "assort", "pack", "survey", "flat-survey", "hex", "kova"}) {
    std::string path = bin_dir + "/" + n;
    if (access(path.c_str(), X_OK) == 0) h.programs[n] = program{n, path, {}};
  }
  corpus c = load_corpus(source_dir);
  if (valgrind_count > 0 && access("/usr/bin/valgrind", X_OK) != 0) {
    printf("skip valgrind: not installed\n");
    valgrind_count = 0;
  }

  uint64_t total_inputs = 0, total_failures = 0;
  for (const program& p : selected) {
    tally t;
    std::atomic<uint64_t> next{0};
    double start = now_seconds();
    auto work = [&](int worker) {
      harness local = h;
      for (;;) {
        uint64_t i = next++;
        if (i >= count) break;
        bool under_valgrind = i < valgrind_count;
        std::string input = make_input(p.name, seed, i, c, allow_capacity && !under_valgrind);
        if (under_valgrind) {
          local.valgrind = {"/usr/bin/valgrind", "-q", "--tool=memcheck", "--aspace-minaddr=0x10000000",
                            "--error-exitcode=99", "--log-fd=3"};
        } else {
          local.valgrind.clear();
        }
        // The same input twice for one input in four, and never for large ones.
        bool twice = i % 4 == 0 && input.size() < 256 * 1024;
        int status = -1;
        std::string reason = check_run(local, p, input, worker, twice, &status);
        if (reason.empty() && !local.against_dir.empty() && !under_valgrind)
          reason = check_against(local, p, input, worker);
        t.inputs++;
        if (status == 0) t.accepted++;
        if (!reason.empty()) {
          uint64_t n = ++t.failures;
          report_failure(h, p.name, "seed" + std::to_string(seed) + "-" + std::to_string(i), input, reason, n);
        }
      }
    };
    std::vector<std::thread> threads;
    for (unsigned j = 0; j < jobs; j++) threads.emplace_back(work, static_cast<int>(j));
    for (std::thread& th : threads) th.join();

    uint64_t env_runs = 0;
    if (env) {
      // Each fault on a few of the program's own seeds, and in self-check mode.
      std::vector<std::string> inputs;
      auto own = c.own.find(p.name);
      if (own != c.own.end()) {
        for (size_t k = 0; k < own->second.size() && inputs.size() < 6; k += 1 + own->second.size() / 6)
          inputs.push_back(own->second[k]);
      }
      if (inputs.empty()) inputs.push_back(c.all[0]);
      std::vector<std::pair<std::vector<std::string>, std::string>> runs;
      for (const std::string& in : inputs) runs.push_back({command_for(p, (h.scratch_dir / "env.kova").string()), in});
      if (p.name != "kova") runs.push_back({{p.path, "test"}, ""});
      if (p.name == "kova") {
        std::ofstream f(h.scratch_dir / "env.kova", std::ios::binary);
        f << inputs[0];
      }
      for (const auto& [cmd, in] : runs) {
        run_options plain;
        plain.timeout_seconds = 60;
        run_result base = run_program(cmd, in, plain, h.scratch_dir.string());
        for (const fault& f : environment_faults()) {
          // Self-checks read nothing; the pipe variants say nothing new there.
          bool self_check = cmd.size() == 2 && cmd[1] == "test";
          if (self_check && f.name.rfind("stdin-pipe", 0) == 0) continue;
          if ((f.options.in == input_mode::pipe_bytewise) && in.size() > 4096) continue;
          run_options o = f.options;
          o.timeout_seconds = 60;
          run_result r = run_program(cmd, in, o, h.scratch_dir.string());
          std::string reason;
          if (self_check && (f.name == "stdin-closed" || f.name == "stdin-directory" || f.name == "stdout-dev-full" ||
                             f.name == "stdout-closed")) {
            // Self-checks read no input and write nothing on standard output.
            if (r.signaled || r.timed_out || r.status != base.status || r.err != base.err)
              reason = "self-checks change with " + f.name;
          } else if (self_check) {
            // Standard error is where the dots go: 255 at the first one.
            if (r.signaled || r.timed_out || r.status != 255) reason = "self-checks with " + f.name + " give status " + std::to_string(r.status);
          } else {
            reason = check_fault(f, base, r, p);
          }
          env_runs++;
          t.inputs++;
          if (!reason.empty()) {
            uint64_t n = ++t.failures;
            report_failure(h, p.name, "env-" + f.name + (self_check ? "-test" : ""), in, reason, n);
          }
        }
      }
    }
    printf("%s: %llu inputs (%llu accepted, %llu environment faults), %llu failures, %.1f s\n", p.name.c_str(),
           static_cast<unsigned long long>(t.inputs.load()), static_cast<unsigned long long>(t.accepted.load()),
           static_cast<unsigned long long>(env_runs),
           static_cast<unsigned long long>(t.failures.load()), now_seconds() - start);
    fflush(stdout);
    total_inputs += t.inputs;
    total_failures += t.failures;
  }
  std::error_code ec;
  fs::remove_all(h.scratch_dir, ec);
  printf("%llu passed, %llu failed\n", static_cast<unsigned long long>(total_inputs - total_failures),
         static_cast<unsigned long long>(total_failures));
  return total_failures == 0 ? 0 : 1;
}
