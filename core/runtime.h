// The runtime frame: system calls, the entry routine, the process-wide
// globals, and the self-check facility every other family reports through.
// There is no C library: each system call is one int 0x80, and the kernel's
// raw result (negative errno on failure) goes back to the caller untouched.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace kova {

struct array;
struct stream;
struct exit_trap;

// --- system calls (i386: number in eax, arguments in ebx, ecx, edx, esi, edi) ---

int32_t syscall1(int32_t number, int32_t a);
int32_t syscall2(int32_t number, int32_t a, int32_t b);
int32_t syscall3(int32_t number, int32_t a, int32_t b, int32_t c);
int32_t syscall4(int32_t number, int32_t a, int32_t b, int32_t c, int32_t d);
int32_t syscall5(int32_t number, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e);

// Ends the process with the low 8 bits of status; never returns.
[[noreturn]] void exit(int32_t status);
// One read call into buffer; the kernel's raw result.
int32_t read_fd(int32_t fd, uint8_t* buffer, int32_t count);
// One write call from buffer; the kernel's raw result.
int32_t write_fd(int32_t fd, const uint8_t* buffer, int32_t count);

constexpr int32_t Eintr = -4;  // a call interrupted by a signal; retried

// --- unaligned words ---

// Objects on the Heap are packed without alignment gaps, so a word inside one
// may stand at any address: these read and write it without assuming
// alignment (on i386 each is one plain mov).
inline uint32_t load_word(const void* address) {
  uint32_t value;
  __builtin_memcpy(&value, address, sizeof value);
  return value;
}
inline void store_word(void* address, uint32_t value) { __builtin_memcpy(address, &value, sizeof value); }

// The file calls the driver makes; each returns the kernel's raw result.
int32_t open_file(const char* path, int32_t flags, int32_t mode);
int32_t close_fd(int32_t fd);
int32_t unlink_file(const char* path);
int32_t rename_file(const char* from, const char* to);

constexpr int32_t Open_read = 0;
constexpr int32_t Open_write_new = 01 | 0100 | 0200;      // write only, create, exclusive
constexpr int32_t Open_write_replace = 01 | 0100 | 01000;  // write only, create, truncate

// --- memory mapping ---

// Two addresses: where the next allocation begins, and one past the last
// usable byte.
struct allocation_descriptor {
  uint8_t* current;
  uint8_t* end;
};

// Maps size bytes of fresh zero-filled memory into d; a refused mapping is
// fatal ("map-segment: failed\n", status 1).
void map_segment(int32_t size, allocation_descriptor* d);
// map_segment that returns 0, or the kernel's negative errno for a refusal.
int32_t try_map_segment(int32_t size, allocation_descriptor* d);
// Maps length bytes (whole pages) of fresh zero-filled memory, at hint where
// that is free (0: anywhere), its pages taken only as they are touched:
// the address, or the kernel's negative errno (-4095 to -1). unmap_pages
// gives back length bytes from at.
int32_t map_pages(uint32_t length, uint32_t hint);
void unmap_pages(const void* at, uint32_t length);
// Gives the whole pages between from and to back to the kernel: they read
// as zero afterwards. For memory no one reads again.
void give_back_pages(const uint8_t* from, const uint8_t* to);

// --- globals ---

constexpr int32_t Heap_capacity = 0x800000;   // 8 MiB in every filter
constexpr int32_t Trace_capacity = 0x200000;  // 2 MiB, survey and flat-survey

extern allocation_descriptor Heap;
// Where the Heap's never-allocated part begins: those bytes are still the
// kernel's fresh zero pages, so an allocation there needs no zeroing (and
// leaves the pages it does not fill untouched). Set when the Heap is mapped;
// only ever raised.
extern uint8_t* Heap_untouched;
// The Heap's size as mapped.
extern int32_t Heap_size;
extern int32_t Test_failures;
extern int32_t Test_passes;
extern const array* const Line_end;  // the one byte 0x0a

// The toolchain's version ("0.1.0"), which every program's --version
// reports; set by the build from the project's version.
extern const array* const Kova_version;

// The command line as the kernel passed it (the probe program reads it).
extern int32_t Argc;
extern char** Argv;

// Each program says whether it maps the Trace before it runs.
extern const bool Program_maps_trace;
// The Heap's size; Heap_capacity unless a program defines its own (the
// driver holds every stage's text at once).
extern const int32_t Program_heap_capacity;
// The least Heap a program works in: where the kernel refuses its whole
// Heap, it takes half as much, and half again, and at last this; 0 (the
// default): the whole Heap or nothing.
extern const int32_t Program_heap_least;
// Whether a self-check run ends with the line "N passed, N failed"; false
// unless a program defines its own (kova, whose run holds every stage's
// checks).
extern const bool Program_prints_check_summary;
// Whether "test" followed by more arguments is the program's own command
// (kova test FILE...) rather than its self-checks; false unless a program
// says so.
extern const bool Program_tests_files;
// Whether a buffer is wiped before each refill and after each flush, as the
// filters do; kova, whose buffers are large and whose bytes past a buffer's
// write index nothing reads, only empties them.
extern const bool Program_wipes_buffers;

// The Heap a program asks for first: Program_heap_capacity unless it says
// otherwise (kova leaves room for its mappings in a limited address space).
int32_t program_heap_wanted();
// Called when the Heap has no room for a block outside any stage's run: a
// program may say so in its own terms and end; by default it returns, and
// the allocation reports "allocate: failed\n".
void program_heap_exhausted();
// What a program says when the kernel refuses its Heap of size bytes; by
// default "map-segment: failed\n" and status 1.
[[noreturn]] void program_heap_refused(int32_t size, int32_t negative_errno);
// Each program's main function, called in filter mode.
void program_main();

// --- text and fatal paths ---

// Whether a NUL-terminated kernel string holds exactly the bytes of a.
int32_t kernel_string_matches_p(const char* s, const array* a);
// Writes all of a's bytes to fd; a failed write ends the process with 255.
void write_array_to_fd(int32_t fd, const array* a);
// Writes message to descriptor 2 and ends the process with status 1.
[[noreturn]] void fatal(const array* message);

// --- self-checks ---

// "." on descriptor 2 and one more pass counted when actual equals expected;
// otherwise the message and a newline, and one more failure counted.
void check_ints_equal(int32_t actual, int32_t expected, const array* message);

// check_ints_equal with the message "F - ", name and suffix put together
// when the comparison is made, so that a table of cases needs no literal per
// row and comparison.
void check_ints_equal_named(int32_t actual, int32_t expected, const array* name, const array* suffix);

struct check_record {
  void (*run)();
};

// Calls every registered check once: the core's first, then the program's,
// each in definition (link) order.
void run_all_checks();
// Ends a self-check run: with summary, a line "N passed, N failed" of its
// own after the dots; status 1 when any comparison failed, else 0 (the
// count itself would read 0 after 256 failures).
[[noreturn]] void end_check_run(bool summary);

}  // namespace kova

// KOVA_CHECK(test_name) { ... } defines a check and registers it in the
// kova_checks linker section, so link order is run order.
#define KOVA_CHECK(name)                                                  \
  static void name();                                                     \
  [[gnu::used, gnu::section("kova_checks")]] static const                 \
      ::kova::check_record name##_record{&name};                          \
  static void name()

// memcpy and friends: the compiler emits calls to these for struct copies.
extern "C" {
void* memcpy(void* dest, const void* src, size_t n);
void* memmove(void* dest, const void* src, size_t n);
void* memset(void* dest, int c, size_t n);
int memcmp(const void* a, const void* b, size_t n);
}
