// The driver's process calls: fork, execve and wait4, each one int 0x80, and
// the names of the error numbers a user may meet when a file cannot be read,
// written or run.
#include "driver/system.h"

#include "core/number_text.h"

namespace kova {

namespace {

constexpr int32_t Sys_fork = 2;
constexpr int32_t Sys_execve = 11;
constexpr int32_t Sys_getpid = 20;
constexpr int32_t Sys_wait4 = 114;
constexpr int32_t Sys_signal = 48;
constexpr int32_t Sys_lstat64 = 196;
constexpr int32_t Stat64_size = 96;      // struct stat64 on i386
constexpr int32_t Stat64_mode = 16;      // its st_mode word
constexpr uint32_t Mode_type = 0170000;  // the file type bits of st_mode
constexpr uint32_t Mode_regular = 0100000;
constexpr int32_t Sigint = 2;
constexpr int32_t Sigquit = 3;
constexpr int32_t Sig_ignore = 1;

int32_t syscall4(int32_t number, int32_t a, int32_t b, int32_t c, int32_t d) {
  int32_t result;
  asm volatile("int $0x80" : "=a"(result) : "a"(number), "b"(a), "c"(b), "d"(c), "S"(d) : "memory");
  return result;
}

struct reason {
  int32_t errno_value;
  const array* text;
};

constexpr reason Reasons[] = {
    {1, "Operation not permitted"_a},   {2, "No such file or directory"_a},
    {5, "Input/output error"_a},        {7, "Argument list too long"_a},
    {8, "Exec format error"_a},         {12, "Cannot allocate memory"_a},
    {13, "Permission denied"_a},        {16, "Device or resource busy"_a},
    {17, "File exists"_a},              {18, "Invalid cross-device link"_a},
    {20, "Not a directory"_a},          {21, "Is a directory"_a},
    {22, "Invalid argument"_a},         {24, "Too many open files"_a},
    {26, "Text file busy"_a},           {27, "File too large"_a},
    {28, "No space left on device"_a},  {30, "Read-only file system"_a},
    {36, "File name too long"_a},       {40, "Too many levels of symbolic links"_a},
    {122, "Disk quota exceeded"_a},
};

// The terminal's interrupt and quit, as the driver found them.
struct terminal_signals {
  int32_t interrupt;
  int32_t quit;
};

terminal_signals set_terminal_signals(terminal_signals to) {
  return terminal_signals{syscall2(Sys_signal, Sigint, to.interrupt), syscall2(Sys_signal, Sigquit, to.quit)};
}

}  // namespace

int32_t get_pid() { return syscall1(Sys_getpid, 0); }

bool names_other_than_regular_file_p(const char* path) {
  alignas(8) uint8_t status[Stat64_size];
  if (syscall2(Sys_lstat64, reinterpret_cast<int32_t>(path), reinterpret_cast<int32_t>(status)) < 0) return false;
  return (load_word(status + Stat64_mode) & Mode_type) != Mode_regular;
}

// An interrupt from the terminal goes to the program: the driver waits it
// out, as a shell does, so that it still removes the program's file and
// passes on the program's status.
int32_t run_and_wait(const char* path, char** argv, char** envp) {
  terminal_signals found = set_terminal_signals(terminal_signals{Sig_ignore, Sig_ignore});
  int32_t child = syscall1(Sys_fork, 0);
  if (child < 0) {
    set_terminal_signals(found);
    return child;
  }
  if (child == 0) {
    set_terminal_signals(found);  // an ignored signal would stay ignored across execve
    int32_t failed = syscall3(Sys_execve, reinterpret_cast<int32_t>(path), reinterpret_cast<int32_t>(argv),
                              reinterpret_cast<int32_t>(envp));
    stream_of<200> message;
    write(&message.s, "kova: cannot run the program: "_a);
    append_reason(&message.s, failed);
    write(&message.s, Line_end);
    write_fd(2, message.s.data(), message.s.write);
    for (;;) syscall1(1, 127);  // the child's own end: no hook of the parent's applies
  }
  int32_t status = 0;
  int32_t waited;
  do {
    waited = syscall4(Sys_wait4, child, reinterpret_cast<int32_t>(&status), 0, 0);
  } while (waited == Eintr);
  set_terminal_signals(found);
  if (waited < 0) return waited;
  int32_t signal = status & 0x7f;
  if (signal != 0) return 128 + signal;
  return (status >> 8) & 0xff;
}

void append_reason(stream* s, int32_t negative_errno) {
  int32_t value = -negative_errno;
  for (const reason& r : Reasons) {
    if (r.errno_value == value) {
      write(s, r.text);
      return;
    }
  }
  write(s, "error "_a);
  write_int32_decimal(s, value);
}

}  // namespace kova
