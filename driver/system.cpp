// The driver's process calls, each one int 0x80, and the names of the error
// numbers a user may meet when a file cannot be read, written or run. The
// built program runs from a sealed memory file: it has no name another user
// could guess, plant or swap, and nothing is left behind whatever ends kova.
// Where there are none, the program is made and started through descriptors
// only, so a name another user swaps after it is made leads nowhere.
#include "driver/system.h"

#include "core/number_text.h"

namespace kova {

namespace {

constexpr int32_t Sys_fork = 2;
constexpr int32_t Sys_getpid = 20;
constexpr int32_t Sys_kill = 37;
constexpr int32_t Sys_getppid = 64;
constexpr int32_t Sys_readlink = 85;
constexpr int32_t Sys_ftruncate = 93;
constexpr int32_t Sys_ugetrlimit = 191;
constexpr int32_t Rlimit_fsize = 1;
constexpr int32_t Rlimit_as = 9;
constexpr int32_t Sys_wait4 = 114;
constexpr int32_t Sys_prctl = 172;
constexpr int32_t Sys_rt_sigreturn = 173;
constexpr int32_t Sys_rt_sigaction = 174;
constexpr int32_t Sys_rt_sigprocmask = 175;
constexpr int32_t Sys_stat64 = 195;
constexpr int32_t Sys_lstat64 = 196;
constexpr int32_t Sys_fstat64 = 197;
constexpr int32_t Sys_fcntl64 = 221;
constexpr int32_t Sys_getrandom = 355;
constexpr int32_t Sys_memfd_create = 356;
constexpr int32_t Sys_execveat = 358;
constexpr int32_t Sys_getdents64 = 220;
constexpr int32_t Sys_geteuid32 = 201;
constexpr int32_t Sys_openat = 295;
constexpr int32_t Sys_mkdirat = 296;
constexpr int32_t Sys_fstatat64 = 300;
constexpr int32_t Sys_unlinkat = 301;
constexpr int32_t At_fdcwd = -100;
constexpr int32_t At_symlink_nofollow = 0x100;
constexpr int32_t At_removedir = 0x200;
constexpr int32_t F_getfl = 3;
constexpr int32_t F_setfl = 4;
constexpr int32_t Open_nonblocking = 04000;
constexpr int32_t Open_directory_follow = 0200000 | 02000000;          // read, a directory, close on exec
constexpr int32_t Open_directory_only = Open_directory_follow | 0400000;  // and never through a link
constexpr int32_t Open_no_link = 0400000 | 02000000;                  // and close on exec
constexpr int32_t Esrch = -3;
constexpr int32_t Sigquit = 3;
constexpr int32_t Sigkill = 9;
constexpr uint32_t Sig_default = 0;
constexpr uint32_t Sig_ignore = 1;
constexpr uint32_t Sa_siginfo = 0x4;  // the frame that rt_sigreturn takes down
constexpr uint32_t Sa_restorer = 0x04000000;
constexpr uint32_t Sa_restart = 0x10000000;
constexpr int32_t Pr_set_pdeathsig = 1;
constexpr int32_t Mfd_cloexec = 1;
constexpr int32_t Mfd_allow_sealing = 2;
constexpr int32_t F_add_seals = 1033;
constexpr int32_t All_seals = 0x1 | 0x2 | 0x4 | 0x8;  // seal, shrink, grow, write
constexpr int32_t At_empty_path = 0x1000;
constexpr int32_t Open_exclusive_no_follow = 01 | 0100 | 0200 | 0400000 | 02000000;  // and close on exec
constexpr int32_t Run_name_random_bytes = 8;

// struct stat64 on i386.
constexpr int32_t Stat64_size = 96;
constexpr int32_t Stat64_device = 0;   // st_dev, 64 bits
constexpr int32_t Stat64_mode = 16;    // st_mode
constexpr int32_t Stat64_owner = 24;   // st_uid
constexpr int32_t Stat64_size_field = 44;  // st_size, 64 bits
constexpr int32_t Stat64_inode = 88;   // st_ino, 64 bits
constexpr uint32_t Mode_type = 0170000;
constexpr uint32_t Mode_regular = 0100000;
constexpr uint32_t Mode_directory = 0040000;
constexpr uint32_t Mode_character = 0020000;
constexpr uint32_t Mode_fifo = 0010000;
constexpr uint32_t Mode_link = 0120000;

int32_t as_word(const void* p) { return reinterpret_cast<int32_t>(p); }

int32_t read_status(int32_t result, const uint8_t* raw, file_status* out) {
  if (result < 0) return result;
  out->device_low = load_word(raw + Stat64_device);
  out->device_high = load_word(raw + Stat64_device + 4);
  out->inode_low = load_word(raw + Stat64_inode);
  out->inode_high = load_word(raw + Stat64_inode + 4);
  out->mode = load_word(raw + Stat64_mode);
  out->owner = load_word(raw + Stat64_owner);
  out->size = load_word(raw + Stat64_size_field) | static_cast<uint64_t>(load_word(raw + Stat64_size_field + 4)) << 32;
  return 0;
}

// The kernel's sigaction record on i386, and the return from a handler.
struct kernel_sigaction {
  uint32_t handler;
  uint32_t flags;
  void (*restorer)();
  uint32_t mask[2];
};
extern "C" void kova_signal_return();
asm(R"(
  .text
  .type kova_signal_return, @function
kova_signal_return:
  movl $173, %eax
  int $0x80
)");
static_assert(Sys_rt_sigreturn == 173);

uint32_t set_signal(int32_t signal, uint32_t handler) {
  kernel_sigaction to{handler, Sa_siginfo | Sa_restorer | Sa_restart, kova_signal_return, {0, 0}};
  kernel_sigaction from{};
  syscall4(Sys_rt_sigaction, signal, as_word(&to), as_word(&from), 8);
  return from.handler;
}

// The child being waited for, for the handler that passes signals on.
constinit volatile int32_t Running_child = 0;
void pass_on_signal(int32_t signal) {
  if (Running_child > 0) syscall2(Sys_kill, Running_child, signal);
}

int32_t write_whole(int32_t fd, const stream* bytes) {
  int32_t next = 0;
  while (next < bytes->write) {
    int32_t written = write_fd(fd, const_cast<stream*>(bytes)->data() + next, bytes->write - next);
    if (written == Eintr) continue;
    if (written < 0) return written;
    next += written;
  }
  return 0;
}

// Where the program runs from: a sealed memory file, or failing that a file
// made through a private directory and removed before the program starts.
struct run_file {
  int32_t fd;  // the program's descriptor, -1 when none
};

int32_t make_memory_file(const stream* image, run_file* f) {
  int32_t fd = syscall2(Sys_memfd_create, as_word("kova-run"), Mfd_cloexec | Mfd_allow_sealing);
  if (fd < 0) return fd;
  int32_t written = write_whole(fd, image);
  if (written < 0) {
    close_fd(fd);
    return written;
  }
  int32_t sealed = syscall3(Sys_fcntl64, fd, F_add_seals, All_seals);
  if (sealed < 0) {
    close_fd(fd);
    return sealed;
  }
  f->fd = fd;
  return 0;
}

constexpr char Run_prefix[] = "kova-run-";
constexpr int32_t Run_prefix_length = sizeof Run_prefix - 1;
constexpr char Run_program[] = "program";

// A private directory (one component in parent) and what it holds removed,
// through its descriptor: the directory's name is removed only while it
// still names the directory that descriptor holds.
void remove_private_directory(int32_t parent, const char* name, int32_t directory) {
  remove_at(directory, Run_program, false);
  file_status held, named;
  if (status_of_fd(directory, &held) == 0 && status_at(parent, name, &named) == 0 && same_file_p(held, named))
    remove_at(parent, name, true);
}

// A directory of this user's, mode 0700, as made for a run: another user's,
// or one whose mode was changed, is not the one made.
bool private_directory_p(const file_status& s) {
  return directory_p(s) && s.owner == own_user() && (s.mode & 07777) == 0700;
}

// Leftovers in parent of a run whose kova is gone (ended by SIGKILL between
// making its directory and removing it).
void remove_left_run(int32_t parent, const char* name, void*) {
  if (!left_by_gone_process_p(name, Run_prefix, Run_prefix_length, Run_name_random_bytes)) return;
  file_status s;
  if (status_at(parent, name, &s) < 0 || !private_directory_p(s)) return;
  int32_t directory = open_directory_at(parent, name);
  if (directory < 0) return;
  if (status_of_fd(directory, &s) == 0 && private_directory_p(s)) remove_private_directory(parent, name, directory);
  close_fd(directory);
}

// The program's file in a new private directory under the directory open
// on parent, written and opened again for reading through the directory's
// descriptor, then both removed: the descriptor is all that is left of it.
int32_t make_private_file(const stream* image, int32_t parent, run_file* f) {
  f->fd = -1;
  each_directory_entry(parent, remove_left_run, nullptr);
  stream_of<Run_prefix_length + 16 + 1 + 2 * Run_name_random_bytes + 1> name;
  int32_t made = Eexist;
  for (int32_t attempt = 0; attempt < 16 && made == Eexist; attempt++) {
    name.s.write = 0;
    append_bytes(&name.s, reinterpret_cast<const uint8_t*>(Run_prefix), Run_prefix_length);
    if (!write_run_mark(&name.s, Run_name_random_bytes)) return Enosys;
    append_byte(&name.s, 0);
    made = make_directory_at(parent, reinterpret_cast<const char*>(name.s.data()), 0700);
  }
  if (made < 0) return made;
  const char* named = reinterpret_cast<const char*>(name.s.data());
  int32_t directory = open_directory_at(parent, named);
  if (directory < 0) return directory == Eloop ? Run_directory_swapped : directory;
  file_status s;
  int32_t result = status_of_fd(directory, &s);
  if (result == 0 && !private_directory_p(s)) {
    // Swapped for another: nothing of it is touched.
    close_fd(directory);
    return Run_directory_swapped;
  }
  int32_t program = result < 0 ? result : open_at(directory, Run_program, Open_exclusive_no_follow, 0700);
  if (program >= 0) {
    int32_t written = write_whole(program, image);
    int32_t closed = close_fd(program);
    result = written < 0 ? written : closed;
    // Opened again for reading: a file open for writing cannot be run.
    if (result == 0) {
      f->fd = open_at(directory, Run_program, Open_read, 0);
      if (f->fd < 0) result = f->fd;
    }
  } else if (result == 0) {
    result = program;
  }
  remove_private_directory(parent, named, directory);
  close_fd(directory);
  if (result < 0 && f->fd >= 0) {
    close_fd(f->fd);
    f->fd = -1;
  }
  return result;
}

void remove_run_file(run_file* f) {
  if (f->fd >= 0) close_fd(f->fd);
  f->fd = -1;
}

// Blocks (hold) or unblocks the signals kova passes on to the program.
void hold_passed_signals(bool hold) {
  uint32_t set[2] = {(1u << (Sigterm - 1)) | (1u << (Sighup - 1)), 0};
  syscall4(Sys_rt_sigprocmask, hold ? 0 : 1, as_word(set), 0, 8);
}

[[noreturn]] void child_exit(int32_t status) {
  for (;;) syscall1(1, status);  // the child's own end: no hook of the parent's applies
}

// The signals' actions as kova found them, before it set its own while the
// program runs: the program gets them back.
struct found_actions {
  uint32_t interrupt;
  uint32_t quit;
  uint32_t file_size;
};

// The child's side: gone with kova if kova is killed, the terminal's signals
// as kova found them, then the program.
[[noreturn]] void start_program(const run_file* f, int32_t parent, const found_actions& found, char** argv,
                                char** envp) {
  syscall2(Sys_prctl, Pr_set_pdeathsig, Sigkill);
  if (syscall1(Sys_getppid, 0) != parent) child_exit(137);
  set_signal(Sigint, found.interrupt);  // an ignored signal would stay ignored across execve
  set_signal(Sigquit, found.quit);
  set_signal(Sigterm, Sig_default);
  set_signal(Sighup, Sig_default);
  set_signal(Sigxfsz, found.file_size);
  hold_passed_signals(false);  // a blocked signal would stay blocked across execve
  // Only from the descriptor: a path is what another user could swap.
  int32_t failed = syscall5(Sys_execveat, f->fd, as_word(""), as_word(argv), as_word(envp), At_empty_path);
  stream_of<300> message;
  write(&message.s, "kova: cannot run the program: "_a);
  if (failed == Enosys) {
    write(&message.s, "this kernel cannot start a program from a descriptor (execveat), and kova starts none by a path "
                      "another user could reach"_a);
  } else {
    append_reason(&message.s, failed);
  }
  write(&message.s, Line_end);
  write_fd(2, message.s.data(), message.s.write);
  child_exit(127);
}

struct reason {
  int32_t errno_value;
  const array* text;
};

constexpr reason Reasons[] = {
    {1, "Operation not permitted"_a},
    {2, "No such file or directory"_a},
    {3, "No such process"_a},
    {4, "Interrupted system call"_a},
    {5, "Input/output error"_a},
    {6, "No such device or address"_a},
    {7, "Argument list too long"_a},
    {8, "Exec format error"_a},
    {9, "Bad file descriptor"_a},
    {10, "No child processes"_a},
    {11, "Resource temporarily unavailable"_a},
    {12, "Cannot allocate memory"_a},
    {13, "Permission denied"_a},
    {14, "Bad address"_a},
    {15, "Block device required"_a},
    {16, "Device or resource busy"_a},
    {17, "File exists"_a},
    {18, "Invalid cross-device link"_a},
    {19, "No such device"_a},
    {20, "Not a directory"_a},
    {21, "Is a directory"_a},
    {22, "Invalid argument"_a},
    {23, "Too many open files in system"_a},
    {24, "Too many open files"_a},
    {25, "Inappropriate ioctl for device"_a},
    {26, "Text file busy"_a},
    {27, "File too large"_a},
    {28, "No space left on device"_a},
    {29, "Illegal seek"_a},
    {30, "Read-only file system"_a},
    {31, "Too many links"_a},
    {32, "Broken pipe"_a},
    {33, "Numerical argument out of domain"_a},
    {34, "Numerical result out of range"_a},
    {35, "Resource deadlock avoided"_a},
    {36, "File name too long"_a},
    {37, "No locks available"_a},
    {38, "Function not implemented"_a},
    {39, "Directory not empty"_a},
    {40, "Too many levels of symbolic links"_a},
    {61, "No data available"_a},
    {62, "Timer expired"_a},
    {71, "Protocol error"_a},
    {74, "Bad message"_a},
    {75, "Value too large for defined data type"_a},
    {84, "Invalid or incomplete multibyte or wide character"_a},
    {95, "Operation not supported"_a},
    {105, "No buffer space available"_a},
    {110, "Connection timed out"_a},
    {112, "Host is down"_a},
    {116, "Stale file handle"_a},
    {121, "Remote I/O error"_a},
    {122, "Disk quota exceeded"_a},
    {125, "Operation canceled"_a},
};

}  // namespace

int32_t status_of_path(const char* path, bool follow, file_status* out) {
  alignas(8) uint8_t raw[Stat64_size];
  return read_status(syscall2(follow ? Sys_stat64 : Sys_lstat64, as_word(path), as_word(raw)), raw, out);
}
int32_t status_of_fd(int32_t fd, file_status* out) {
  alignas(8) uint8_t raw[Stat64_size];
  return read_status(syscall2(Sys_fstat64, fd, as_word(raw)), raw, out);
}
bool same_file_p(const file_status& a, const file_status& b) {
  return a.device_low == b.device_low && a.device_high == b.device_high && a.inode_low == b.inode_low &&
         a.inode_high == b.inode_high;
}
bool regular_file_p(const file_status& s) { return (s.mode & Mode_type) == Mode_regular; }
bool directory_p(const file_status& s) { return (s.mode & Mode_type) == Mode_directory; }
bool stream_file_p(const file_status& s) {
  return (s.mode & Mode_type) == Mode_character || (s.mode & Mode_type) == Mode_fifo;
}
bool fifo_p(const file_status& s) { return (s.mode & Mode_type) == Mode_fifo; }
bool symbolic_link_p(const file_status& s) { return (s.mode & Mode_type) == Mode_link; }
bool file_exists_p(const char* path) {
  file_status s;
  return status_of_path(path, false, &s) == 0;
}

int32_t open_directory(const char* path) {
  return syscall3(Sys_openat, At_fdcwd, as_word(path), Open_directory_follow);
}
int32_t open_directory_at(int32_t directory, const char* name) {
  return syscall3(Sys_openat, directory, as_word(name), Open_directory_only);
}
int32_t open_at(int32_t directory, const char* name, int32_t flags, int32_t mode) {
  return syscall4(Sys_openat, directory, as_word(name), flags | Open_no_link, mode);
}
int32_t make_directory_at(int32_t directory, const char* name, int32_t mode) {
  return syscall3(Sys_mkdirat, directory, as_word(name), mode);
}
int32_t remove_at(int32_t directory, const char* name, bool is_directory) {
  return syscall3(Sys_unlinkat, directory, as_word(name), is_directory ? At_removedir : 0);
}
int32_t status_at(int32_t directory, const char* name, file_status* out) {
  alignas(8) uint8_t raw[Stat64_size];
  return read_status(syscall4(Sys_fstatat64, directory, as_word(name), as_word(raw), At_symlink_nofollow), raw, out);
}

bool each_directory_entry(int32_t directory, void (*each)(int32_t directory, const char* name, void* context),
                          void* context) {
  // struct linux_dirent64: inode and offset (8 bytes each), the record's
  // length (2), its type (1), then the name and its NUL.
  constexpr int32_t Record_length = 16, Record_name = 19;
  alignas(8) uint8_t records[0x2000];
  for (;;) {
    int32_t got = syscall3(Sys_getdents64, directory, as_word(records), sizeof records);
    if (got == Eintr) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    for (int32_t at = 0; at < got;) {
      const char* name = reinterpret_cast<const char*>(records + at + Record_name);
      int32_t length = records[at + Record_length] | records[at + Record_length + 1] << 8;
      if (length <= 0) return false;
      each(directory, name, context);
      at += length;
    }
  }
}

int32_t clear_nonblocking(int32_t fd) {
  int32_t flags = syscall2(Sys_fcntl64, fd, F_getfl);
  if (flags < 0) return flags;
  return syscall3(Sys_fcntl64, fd, F_setfl, flags & ~Open_nonblocking);
}

uint32_t own_user() { return static_cast<uint32_t>(syscall1(Sys_geteuid32, 0)); }

bool write_run_mark(stream* out, int32_t random_count) {
  write_int32_decimal(out, syscall1(Sys_getpid, 0));
  append_byte(out, '-');
  uint8_t random[16];
  if (random_count > 16 || !random_bytes(random, random_count)) return false;
  for (int32_t i = 0; i < random_count; i++) append_byte_hex(out, random[i]);
  return true;
}

bool left_by_gone_process_p(const char* name, const char* prefix, int32_t prefix_length, int32_t random_count) {
  for (int32_t i = 0; i < prefix_length; i++) {
    if (name[i] != prefix[i]) return false;
  }
  const char* p = name + prefix_length;
  int32_t pid = 0, digits = 0;
  for (; *p >= '0' && *p <= '9' && digits < 10; p++, digits++) pid = pid * 10 + (*p - '0');
  if (digits == 0 || digits == 10 || pid <= 0 || *p++ != '-') return false;
  for (int32_t i = 0; i < 2 * random_count; i++, p++) {
    if (!((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f'))) return false;
  }
  if (*p != 0 || pid == syscall1(Sys_getpid, 0)) return false;
  return syscall2(Sys_kill, pid, 0) == Esrch;
}

bool random_bytes(uint8_t* out, int32_t n) {
  int32_t got = 0;
  while (got < n) {
    int32_t r = syscall3(Sys_getrandom, as_word(out + got), n - got, 0);
    if (r == Eintr) continue;
    if (r <= 0) break;
    got += r;
  }
  if (got == n) return true;
  int32_t fd = open_file("/dev/urandom", Open_read, 0);
  if (fd < 0) return false;
  while (got < n) {
    int32_t r = read_fd(fd, out + got, n - got);
    if (r == Eintr) continue;
    if (r <= 0) break;
    got += r;
  }
  close_fd(fd);
  return got == n;
}

int32_t read_to_end(int32_t fd, stream* into) {
  for (;;) {
    int32_t room = into->size - into->write;
    if (room == 0) return Stream_full;
    int32_t got = read_fd(fd, into->data() + into->write, room);
    if (got == Eintr) continue;
    if (got <= 0) return got;
    into->write += got;
  }
}

namespace {

constexpr uint32_t Page_bytes = 0x1000;
constexpr uint32_t Mapping_hint = 0x40000000;  // where to ask again for a mapping given below the split

uint32_t whole_pages(uint64_t bytes) { return static_cast<uint32_t>((bytes + Page_bytes - 1) & ~uint64_t{Page_bytes - 1}); }

// A text's mapping: a spare word, for the target of a buffered-fd in place
// over it, then the stream.
constexpr uint32_t Spare_bytes = sizeof(target);

// The bytes the mapping of a stream of size bytes spans.
uint32_t mapped_bytes(int32_t size) { return whole_pages(Spare_bytes + sizeof(stream) + static_cast<uint64_t>(size)); }

uint8_t* mapping_of(stream* s) { return reinterpret_cast<uint8_t*>(s) - Spare_bytes; }

}  // namespace

stream* map_text(uint32_t capacity, int32_t* negative_errno) {
  uint64_t length = whole_pages(Spare_bytes + sizeof(stream) + static_cast<uint64_t>(capacity));
  if (capacity > 0x7fff0000u || length > 0xfffff000u) {
    *negative_errno = -12;  // ENOMEM: no stream is that large
    return nullptr;
  }
  int32_t start = map_pages(static_cast<uint32_t>(length), 0);
  // A stream must lie at or above the split that tells it from a file
  // descriptor: a mapping below it is asked again above it, and refused as
  // the address space being full where it cannot be had there.
  if (static_cast<uint32_t>(start) < target::Target_split) {
    unmap_pages(reinterpret_cast<void*>(start), static_cast<uint32_t>(length));
    start = map_pages(static_cast<uint32_t>(length), Mapping_hint);
    if (static_cast<uint32_t>(start) < target::Target_split) {
      unmap_pages(reinterpret_cast<void*>(start), static_cast<uint32_t>(length));
      start = -12;  // ENOMEM
    }
  }
  if (static_cast<uint32_t>(start) > 0xfffff000u) {
    *negative_errno = start;
    return nullptr;
  }
  // Fresh pages read as zero: only the header needs writing.
  stream* s = reinterpret_cast<stream*>(start + Spare_bytes);
  s->write = 0;
  s->read = 0;
  s->size = static_cast<int32_t>(capacity);
  return s;
}

void trim_text(stream* s) {
  uint32_t mapped = mapped_bytes(s->size);
  uint32_t kept = mapped_bytes(s->write);
  if (kept < mapped) unmap_pages(mapping_of(s) + kept, mapped - kept);
  s->size = s->write;
}

void drop_text(stream* s) {
  unmap_pages(mapping_of(s), mapped_bytes(s->size));
}

int32_t read_link(const char* path, char* out, int32_t capacity) {
  int32_t n = syscall3(Sys_readlink, as_word(path), as_word(out), capacity - 1);
  if (n >= 0) out[n] = 0;
  return n;
}
int32_t truncate_fd(int32_t fd) { return syscall2(Sys_ftruncate, fd, 0); }

namespace {
bool resource_limit(int32_t resource, uint64_t* bytes) {
  uint32_t limit[2] = {0, 0};  // current, maximum
  if (syscall2(Sys_ugetrlimit, resource, as_word(limit)) < 0 || limit[0] == 0xffffffffu) return false;
  *bytes = limit[0];
  return true;
}
}  // namespace

bool file_size_limit(uint64_t* bytes) { return resource_limit(Rlimit_fsize, bytes); }
bool address_space_limit(uint64_t* bytes) { return resource_limit(Rlimit_as, bytes); }

void end_by_signal(int32_t signal) {
  set_signal(signal, Sig_default);
  // Inside its handler the signal is held back: let it through.
  uint32_t unblock[2] = {0, 0};
  unblock[(signal - 1) / 32] = 1u << ((signal - 1) % 32);
  syscall4(Sys_rt_sigprocmask, 1 /* unblock */, as_word(unblock), 0, 8);
  syscall2(Sys_kill, syscall1(Sys_getpid, 0), signal);
  child_exit(128 + signal);
}


void catch_signal(int32_t signal, void (*handler)(int32_t)) {
  set_signal(signal, handler == nullptr ? Sig_ignore : static_cast<uint32_t>(as_word(reinterpret_cast<void*>(handler))));
}

int32_t run_image(const stream* image, const char* directory, char** argv, char** envp) {
  run_file file{-1};
  // Writing the program past the file-size limit fails, to be reported,
  // rather than ending kova; the program gets the signal's action back.
  found_actions found{0, 0, set_signal(Sigxfsz, Sig_ignore)};
  int32_t made = make_memory_file(image, &file);
  if (made == Enosys) {
    int32_t parent = open_directory(directory);
    made = parent < 0 ? parent : make_private_file(image, parent, &file);
    if (parent >= 0) close_fd(parent);
  }
  if (made < 0) {
    remove_run_file(&file);
    return made;
  }
  // The terminal's interrupt and quit reach the program too: the driver waits
  // them out, as a shell does, and then passes on the program's status.
  found.interrupt = set_signal(Sigint, Sig_ignore);
  found.quit = set_signal(Sigquit, Sig_ignore);
  // A hangup or termination that comes while the child is being made waits
  // until the child is known, and is then passed on.
  hold_passed_signals(true);
  catch_signal(Sigterm, pass_on_signal);
  catch_signal(Sighup, pass_on_signal);
  int32_t parent = syscall1(Sys_getpid, 0);
  int32_t child = syscall1(Sys_fork, 0);
  if (child == 0) start_program(&file, parent, found, argv, envp);
  int32_t status = 0;
  int32_t waited = child;
  if (child > 0) Running_child = child;
  hold_passed_signals(false);
  if (child > 0) {
    do {
      waited = syscall4(Sys_wait4, child, as_word(&status), 0, 0);
    } while (waited == Eintr);
    Running_child = 0;
  }
  set_signal(Sigint, found.interrupt);
  set_signal(Sigquit, found.quit);
  remove_run_file(&file);
  if (waited < 0) return waited;
  int32_t signal = status & 0x7f;
  if (signal != 0) return 128 + signal;
  return (status >> 8) & 0xff;
}

void append_reason(stream* s, int32_t negative_errno) {
  if (negative_errno == Run_directory_swapped) {
    write(s, "the private directory it made to run from was swapped for one not its own"_a);
    return;
  }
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
