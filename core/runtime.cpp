// The runtime frame: the i386 system-call layer, the entry routine, the
// globals and the self-check runner. Writes to a descriptor retry until every
// byte has gone, so a short write never loses output.
#include "core/runtime.h"
#include "core/diagnostics.h"

#include "core/byte_scan.h"
#include "core/exit_trap.h"
#include "core/number_text.h"
#include "core/streams.h"
#include "core/trace.h"

namespace kova {

int32_t syscall1(int32_t number, int32_t a) {
  int32_t result;
  asm volatile("int $0x80" : "=a"(result) : "a"(number), "b"(a) : "memory");
  return result;
}

int32_t syscall2(int32_t number, int32_t a, int32_t b) {
  int32_t result;
  asm volatile("int $0x80" : "=a"(result) : "a"(number), "b"(a), "c"(b) : "memory");
  return result;
}

int32_t syscall3(int32_t number, int32_t a, int32_t b, int32_t c) {
  int32_t result;
  asm volatile("int $0x80" : "=a"(result) : "a"(number), "b"(a), "c"(b), "d"(c) : "memory");
  return result;
}

int32_t syscall4(int32_t number, int32_t a, int32_t b, int32_t c, int32_t d) {
  int32_t result;
  asm volatile("int $0x80" : "=a"(result) : "a"(number), "b"(a), "c"(b), "d"(c), "S"(d) : "memory");
  return result;
}

int32_t syscall5(int32_t number, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) {
  int32_t result;
  asm volatile("int $0x80" : "=a"(result) : "a"(number), "b"(a), "c"(b), "d"(c), "S"(d), "D"(e) : "memory");
  return result;
}

namespace {
constexpr int32_t Sys_exit = 1;
constexpr int32_t Sys_read = 3;
constexpr int32_t Sys_write = 4;
constexpr int32_t Sys_open = 5;
constexpr int32_t Sys_close = 6;
constexpr int32_t Sys_unlink = 10;
constexpr int32_t Sys_rename = 38;
constexpr int32_t Sys_old_mmap = 90;
constexpr int32_t Sys_madvise = 219;
constexpr int32_t Madvise_dontneed = 4;
constexpr uint32_t Page_bytes = 0x1000;

// The old mmap takes one block of six words.
struct mapping_request {
  uint32_t address;
  uint32_t length;
  uint32_t protection;
  uint32_t flags;
  int32_t fd;
  uint32_t offset;
};
constexpr uint32_t Read_write = 3;
constexpr uint32_t Private_anonymous = 0x22;
constexpr uint32_t No_reserve = 0x4000;
constexpr int32_t Sys_munmap = 91;

// The address of a new mapping, or the kernel's negative errno.
int32_t request_mapping(uint32_t length, uint32_t hint, uint32_t flags) {
  mapping_request r{hint, length, Read_write, flags, -1, 0};
  return syscall1(Sys_old_mmap, reinterpret_cast<int32_t>(&r));
}
}  // namespace

void exit(int32_t status) {
  for (;;) syscall1(Sys_exit, status);
}

int32_t read_fd(int32_t fd, uint8_t* buffer, int32_t count) {
  return syscall3(Sys_read, fd, reinterpret_cast<int32_t>(buffer), count);
}

int32_t write_fd(int32_t fd, const uint8_t* buffer, int32_t count) {
  return syscall3(Sys_write, fd, reinterpret_cast<int32_t>(buffer), count);
}

int32_t open_file(const char* path, int32_t flags, int32_t mode) {
  return syscall3(Sys_open, reinterpret_cast<int32_t>(path), flags, mode);
}
int32_t close_fd(int32_t fd) { return syscall1(Sys_close, fd); }
int32_t unlink_file(const char* path) { return syscall1(Sys_unlink, reinterpret_cast<int32_t>(path)); }
int32_t rename_file(const char* from, const char* to) {
  return syscall2(Sys_rename, reinterpret_cast<int32_t>(from), reinterpret_cast<int32_t>(to));
}

int32_t try_map_segment(int32_t size, allocation_descriptor* d) {
  int32_t start = request_mapping(static_cast<uint32_t>(size), 0, Private_anonymous);
  // Results from -4095 to -1 are error numbers, not addresses.
  if (static_cast<uint32_t>(start) > 0xfffff000u) return start;
  d->current = reinterpret_cast<uint8_t*>(start);
  d->end = reinterpret_cast<uint8_t*>(start) + size;
  return 0;
}

int32_t map_pages(uint32_t length, uint32_t hint) { return request_mapping(length, hint, Private_anonymous | No_reserve); }

void unmap_pages(const void* at, uint32_t length) {
  syscall2(Sys_munmap, reinterpret_cast<int32_t>(at), static_cast<int32_t>(length));
}

void give_back_pages(const uint8_t* from, const uint8_t* to) {
  uint32_t start = (reinterpret_cast<uint32_t>(from) + Page_bytes - 1) & ~(Page_bytes - 1);
  uint32_t end = reinterpret_cast<uint32_t>(to) & ~(Page_bytes - 1);
  if (end > start) syscall3(Sys_madvise, static_cast<int32_t>(start), static_cast<int32_t>(end - start), Madvise_dontneed);
}

void map_segment(int32_t size, allocation_descriptor* d) {
  if (try_map_segment(size, d) < 0) fatal("map-segment: failed\n"_a);
}

// The default stands here, apart from Program_heap_capacity's weak default,
// so that a program's own capacity is read.
[[gnu::weak]] int32_t program_heap_wanted() { return Program_heap_capacity; }

constinit allocation_descriptor Heap{nullptr, nullptr};
constinit uint8_t* Heap_untouched = nullptr;
constinit int32_t Heap_size = 0;
constinit int32_t Test_failures = 0;
constinit int32_t Test_passes = 0;
constinit const array* const Kova_version = KOVA_VERSION_TEXT ""_a;
constinit const array* const Line_end = "\n"_a;
constinit int32_t Argc = 0;
constinit char** Argv = nullptr;

int32_t kernel_string_matches_p(const char* s, const array* a) {
  const uint8_t* bytes = a->data();
  for (uint32_t i = 0; i < a->count; i++) {
    if (s[i] == 0) return 0;
    if (static_cast<uint8_t>(s[i]) != bytes[i]) return 0;
  }
  return s[a->count] == 0 ? 1 : 0;
}

void write_array_to_fd(int32_t fd, const array* a) {
  const uint8_t* next = a->data();
  int32_t left = static_cast<int32_t>(a->count);
  while (left > 0) {
    int32_t written = write_fd(fd, next, left);
    if (written == Eintr) continue;
    if (written < 0) exit(255);  // nothing is reported: fd 2 may be the one that failed
    next += written;
    left -= written;
  }
}

void fatal(const array* message) { report(problem::other, message); }

void check_ints_equal(int32_t actual, int32_t expected, const array* message) {
  if (actual == expected) {
    write_array_to_fd(2, "."_a);
    Test_passes++;
    return;
  }
  write_array_to_fd(2, message);
  write_array_to_fd(2, Line_end);
  Test_failures++;
}

namespace {
constexpr uint32_t Check_message_capacity = 160;  // "F - ", a check's name and a suffix
constinit array_of<Check_message_capacity> Check_message{};

void append_to_check_message(const array* piece) {
  // A message that does not fit is a fault in the checks themselves.
  if (Check_message.count + piece->count > Check_message_capacity) fatal("check-ints-equal-named: message too long\n"_a);
  for (uint32_t i = 0; i < piece->count; i++) Check_message.bytes[Check_message.count++] = piece->data()[i];
}
}  // namespace

void check_ints_equal_named(int32_t actual, int32_t expected, const array* name, const array* suffix) {
  Check_message.count = 0;
  append_to_check_message("F - "_a);
  append_to_check_message(name);
  append_to_check_message(suffix);
  check_ints_equal(actual, expected, &Check_message);
}

}  // namespace kova

extern "C" {
// Weak: a program with no checks at all has no such section.
[[gnu::weak]] extern const kova::check_record __start_kova_checks[];
[[gnu::weak]] extern const kova::check_record __stop_kova_checks[];
}

namespace kova {

void run_all_checks() {
  for (const check_record* c = __start_kova_checks; c != __stop_kova_checks; c++) c->run();
}

namespace {
constexpr int32_t Summary_capacity = 48;  // two counts of up to 11 characters and the words
constinit stream_of<Summary_capacity> Summary{};
}  // namespace

void end_check_run(bool summary) {
  if (summary) {
    stream* s = &Summary.s;
    write(s, "\n"_a);
    write_int32_decimal(s, Test_passes);
    write(s, " passed, "_a);
    write_int32_decimal(s, Test_failures);
    write(s, " failed\n"_a);
    write_stream(2, s);
  }
  exit(Test_failures == 0 ? 0 : 1);
}

}  // namespace kova

// The entry routine proper: map the Heap (and the Trace where the program
// uses it), then self-check mode or filter mode by argument 1.
extern "C" [[noreturn, gnu::used]] void kova_entry(int32_t argc, char** argv) {
  using namespace kova;
  Argc = argc;
  Argv = argv;
  ask_for_wide_scans();
  // A program that can work in less takes less where the kernel refuses
  // the whole (a limit on the address space, most likely).
  int32_t size = program_heap_wanted();
  int32_t mapped = try_map_segment(size, &Heap);
  while (mapped < 0 && Program_heap_least > 0 && size > Program_heap_least) {
    size = size / 2 > Program_heap_least ? size / 2 : Program_heap_least;
    mapped = try_map_segment(size, &Heap);
  }
  if (mapped < 0) program_heap_refused(size, mapped);
  Heap_untouched = Heap.current;
  Heap_size = size;
  if (Program_maps_trace) create_trace(Trace_capacity);
  if (argc > 1 && kernel_string_matches_p(argv[1], "test"_a) && !(argc > 2 && Program_tests_files)) {
    run_all_checks();
    end_check_run(Program_prints_check_summary);
  }
  program_main();
  exit(0);
}

// The kernel leaves argc at the top of the stack, argv just above it. Align
// the stack for the C++ code (16 bytes at the call) and hand both over.
asm(R"(
  .text
  .globl _start
  .type _start, @function
_start:
  xorl %ebp, %ebp
  movl (%esp), %eax
  leal 4(%esp), %ecx
  andl $-16, %esp
  subl $8, %esp
  pushl %ecx
  pushl %eax
  call kova_entry
  hlt
)");

extern "C" {

// A block of any size is one string instruction, which the processor moves
// or fills many bytes at a time; a short one, where the instruction's start
// costs more than it saves, is a plain loop.
constexpr size_t String_instruction_threshold = 256;

void* memcpy(void* dest, const void* src, size_t n) {
  if (n < String_instruction_threshold) {
    auto* d = static_cast<uint8_t*>(dest);
    auto* s = static_cast<const uint8_t*>(src);
    for (; n >= 4; n -= 4, d += 4, s += 4) kova::store_word(d, kova::load_word(s));
    for (size_t i = 0; i < n; i++) d[i] = s[i];
    return dest;
  }
  void* d = dest;
  asm volatile("rep movsb" : "+D"(d), "+S"(src), "+c"(n) : : "memory");
  return dest;
}

void* memmove(void* dest, const void* src, size_t n) {
  auto* d = static_cast<uint8_t*>(dest);
  auto* s = static_cast<const uint8_t*>(src);
  if (d < s) {
    // A string move goes byte after byte upwards, as the loop does, so an
    // overlap with the destination below is moved right.
    if (n >= String_instruction_threshold) {
      asm volatile("rep movsb" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
      return dest;
    }
    for (size_t i = 0; i < n; i++) d[i] = s[i];
  } else {
    for (size_t i = n; i > 0; i--) d[i - 1] = s[i - 1];
  }
  return dest;
}

void* memset(void* dest, int c, size_t n) {
  if (n < String_instruction_threshold) {
    auto* d = static_cast<uint8_t*>(dest);
    for (size_t i = 0; i < n; i++) d[i] = static_cast<uint8_t>(c);
    return dest;
  }
  void* d = dest;
  asm volatile("rep stosb" : "+D"(d), "+c"(n) : "a"(c) : "memory");
  return dest;
}

int memcmp(const void* a, const void* b, size_t n) {
  auto* x = static_cast<const uint8_t*>(a);
  auto* y = static_cast<const uint8_t*>(b);
  for (size_t i = 0; i < n; i++) {
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  }
  return 0;
}

}  // extern "C"

// --- self-checks ---

namespace kova {

namespace {
struct kernel_string_case {
  const char* kernel_string;
  const array* other;
  int32_t expected;
  const array* message;
};
}  // namespace

KOVA_CHECK(test_compare_kernel_strings) {
  static constexpr kernel_string_case cases[] = {
      {"", ""_a, 1, "F - test-compare-null-kernel-string-with-empty-array"_a},
      {"", "Abc"_a, 0, "F - test-compare-null-kernel-string-with-non-empty-array"_a},
      {"Abc", "Abc"_a, 1, "F - test-compare-kernel-string-with-equal-array"_a},
      {"Abc", "Adc"_a, 0, "F - test-compare-kernel-string-with-equal-array/other-byte"_a},
      {"Abc", ""_a, 0, "F - test-compare-kernel-string-with-shorter-array/empty"_a},
      {"Abc", "Ab"_a, 0, "F - test-compare-kernel-string-with-shorter-array"_a},
      {"Abc", "Abcd"_a, 0, "F - test-compare-kernel-string-with-longer-array"_a},
      // The kernel string ends where the array holds its NUL.
      {"A", "A\0"_a, 0, "F - test-compare-kernel-string-with-longer-array/nul-byte"_a},
  };
  for (const kernel_string_case& c : cases)
    check_ints_equal(kernel_string_matches_p(c.kernel_string, c.other), c.expected, c.message);
}

}  // namespace kova

namespace kova {

// A move over itself, down and up, short and past the string move's
// threshold: every byte lands where a byte-by-byte copy of the original
// would put it.
KOVA_CHECK(test_memmove_overlapping) {
  static uint8_t bytes[700];
  const int32_t sizes[] = {5, 300};
  const int32_t shifts[] = {1, 3, 100};
  bool right = true;
  for (int32_t n : sizes) {
    for (int32_t shift : shifts) {
      for (int32_t down = 0; down < 2; down++) {
        for (int32_t i = 0; i < 700; i++) bytes[i] = static_cast<uint8_t>(i * 7);
        int32_t from = down ? 200 + shift : 200, to = down ? 200 : 200 + shift;
        memmove(bytes + to, bytes + from, static_cast<size_t>(n));
        for (int32_t i = 0; i < n; i++) right = right && bytes[to + i] == static_cast<uint8_t>((from + i) * 7);
      }
    }
  }
  check_ints_equal(right ? 1 : 0, 1, "F - test-memmove-overlapping"_a);
}

}  // namespace kova
