// The process calls only the driver makes: what a path names, random names,
// signals, starting the program it built from memory and waiting for it, and
// the system's reasons for a failed call.
#pragma once
#include "core/streams.h"

namespace kova {

constexpr int32_t Path_capacity = 4096;  // a path the kernel takes, NUL included

struct path {
  char bytes[Path_capacity];
  int32_t length;
};

// What stat says of a file: which one it is, and its type.
struct file_status {
  uint32_t device_low, device_high;
  uint32_t inode_low, inode_high;
  uint32_t mode;
  uint64_t size;
  uint32_t owner;  // the user id
};
// The file at path, following links (or, with follow false, the link itself);
// 0, or the kernel's negative errno.
int32_t status_of_path(const char* path, bool follow, file_status* out);
// The file open on fd.
int32_t status_of_fd(int32_t fd, file_status* out);
bool same_file_p(const file_status& a, const file_status& b);
bool regular_file_p(const file_status& s);
bool directory_p(const file_status& s);
// A character device or a FIFO: a file that takes a stream of bytes as it
// comes, and so is written through rather than replaced.
bool stream_file_p(const file_status& s);
bool fifo_p(const file_status& s);
bool symbolic_link_p(const file_status& s);
// Whether path names anything (a dangling link counts).
bool file_exists_p(const char* path);

// Calls on a directory open as a descriptor, so that no name is looked up
// again from a place another user could change: name is one component in
// the directory open on directory. Each gives 0 (or a descriptor) or the
// kernel's negative errno; descriptors are closed on exec.
// The directory at path (links followed: a folder the user names).
int32_t open_directory(const char* path);
// The directory name in directory, never through a link.
int32_t open_directory_at(int32_t directory, const char* name);
// name in directory with open's flags, never through a link.
int32_t open_at(int32_t directory, const char* name, int32_t flags, int32_t mode);
int32_t make_directory_at(int32_t directory, const char* name, int32_t mode);
// Removes the file name (a directory when is_directory) from directory.
int32_t remove_at(int32_t directory, const char* name, bool is_directory);
// The entry name in directory itself (a link is not followed).
int32_t status_at(int32_t directory, const char* name, file_status* out);
// Calls each with every name in the directory open on directory (and
// context); false when it cannot be read.
bool each_directory_entry(int32_t directory, void (*each)(int32_t directory, const char* name, void* context),
                          void* context);
// Opens the descriptor open on fd without O_NONBLOCK again, so that writes wait for room.
int32_t clear_nonblocking(int32_t fd);
// This process's effective user.
uint32_t own_user();
// "PID-HEX": this process's id and random_count random bytes in hex, the
// end of a name only this run makes and a later run can tell as left by a
// process that is gone; false when there are no random bytes.
bool write_run_mark(stream* out, int32_t random_count);
// Whether name is prefix, then a run mark of random_count bytes whose
// process is gone (no process has its id: one of another user's is not gone).
bool left_by_gone_process_p(const char* name, const char* prefix, int32_t prefix_length, int32_t random_count);

// The text of the link at path into out (NUL-terminated), its length, or a
// negative errno: for kova's own executable (/proc/self/exe), whose folder
// holds its libraries.
int32_t read_link(const char* path, char* out, int32_t capacity);
// Cuts the file open on fd to nothing.
int32_t truncate_fd(int32_t fd);
// The limit on the size of a file this process writes (ulimit -f), in bytes;
// false when there is none.
bool file_size_limit(uint64_t* bytes);
// The limit on this process's address space (ulimit -v), in bytes; false
// when there is none.
bool address_space_limit(uint64_t* bytes);
// Ends the process by signal, as its default action would.
[[noreturn]] void end_by_signal(int32_t signal);

// Reads fd to its end onto into's end: 0 when all of it is in, Stream_full
// when into filled before the end, or the kernel's negative errno.
constexpr int32_t Stream_full = 1;
int32_t read_to_end(int32_t fd, stream* into);

// A stream of capacity bytes in a mapping of its own, apart from the Heap,
// or null when the kernel refuses one (its reason in *negative_errno). Its
// pages are touched only as it fills: a text whose size is known only once
// it is made takes a generous mapping, and trim_text gives back the pages
// past its write index once it is made; drop_text gives back all of it. A
// spare word before it takes a buffered-fd in place over it.
stream* map_text(uint32_t capacity, int32_t* negative_errno);
void trim_text(stream* s);
void drop_text(stream* s);

// n bytes from the kernel's random source; false when it has none to give.
bool random_bytes(uint8_t* out, int32_t n);

// Calls handler on signal (which then stays in place); handler null ignores
// the signal.
void catch_signal(int32_t signal, void (*handler)(int32_t));

// Runs image (an ELF executable's bytes) with argv and envp in a child process
// and waits for it; the child's status as a shell gives it (a signal death is
// 128 + the signal), or a negative errno when it could not be started. The
// image runs from a sealed memory file, so no file anywhere can be swapped
// for it; where the kernel has no memory files, from a file made through a
// private directory's descriptor under directory (its owner and mode
// checked), both removed again before the program starts, which then starts
// from the file's descriptor: no path is looked up after the directory is
// made. A kernel that cannot start a program from a descriptor runs none.
// Leftovers of an earlier run whose kova is gone are removed first. While it
// waits, the terminal's interrupt and quit go to the program alone, and a
// hangup or termination sent to kova is passed on to it.
int32_t run_image(const stream* image, const char* directory, char** argv, char** envp);

// The reason the kernel's error number stands for ("No such file or
// directory"), or "error N" for one without a name here.
void append_reason(stream* s, int32_t negative_errno);

// run_image's answer when its private directory is not the one it made
// (another owner or mode): it runs nothing from it.
constexpr int32_t Run_directory_swapped = -4096;
// ... and when the kernel cannot start a program from a descriptor.
constexpr int32_t Enosys = -38;

constexpr int32_t Enoent = -2;
constexpr int32_t Enxio = -6;
constexpr int32_t Eloop = -40;
constexpr int32_t Eexist = -17;
constexpr int32_t Efbig = -27;
constexpr int32_t Sigxfsz = 25;
constexpr int32_t Sighup = 1;
constexpr int32_t Sigint = 2;
constexpr int32_t Sigterm = 15;

}  // namespace kova
