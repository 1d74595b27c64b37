// The byte scans, sixteen bytes a step through SSE2 and four a step through
// word arithmetic. The wide forms are compiled for SSE2 alone (the rest of
// the programs stays plain i386 code) and run only where the processor says
// it has it.
#include "core/byte_scan.h"

#include "core/fixtures.h"
#include "core/runtime.h"

namespace kova {

namespace {

// --- four bytes a step ---

// The top bit of each byte of w that is zero, and no other bit: exact, with
// no false alarm above a true zero.
inline uint32_t zero_bytes_of(uint32_t w) { return ~(((w & 0x7f7f7f7fu) + 0x7f7f7f7fu) | w) & 0x80808080u; }

// The four byte lanes of lanes added up.
inline int32_t lane_sum(uint32_t lanes) {
  uint32_t pairs = (lanes & 0x00ff00ffu) + ((lanes >> 8) & 0x00ff00ffu);
  return static_cast<int32_t>((pairs & 0xffffu) + (pairs >> 16));
}

// --- sixteen bytes a step ---

typedef unsigned char count_lanes __attribute__((vector_size(16)));  // counts that wrap, as unsigned bytes do
typedef long long quad_lanes __attribute__((vector_size(16)));
typedef int32_t word_lanes __attribute__((vector_size(16)));

constexpr int32_t Steps_per_sum = 255;  // a byte lane counts to 255 before it is emptied

}  // namespace

[[gnu::target("sse2")]] const uint8_t* find_byte_wide(const uint8_t* p, const uint8_t* end, uint8_t c) {
  const byte_lanes pattern = lanes_of(c);
  for (; end - p >= Lane_bytes; p += Lane_bytes) {
    uint32_t found = lane_bits(reinterpret_cast<byte_lanes>(load_lanes(p) == pattern));
    if (found != 0) return p + __builtin_ctz(found);
  }
  return find_byte_by_words(p, end, c);
}

namespace {

[[gnu::target("sse2")]] int32_t count_bytes_wide(const uint8_t* p, const uint8_t* end, uint8_t a, uint8_t b,
                                                 bool* nul) {
  const byte_lanes pattern_a = lanes_of(a), pattern_b = lanes_of(b), zero = {};
  byte_lanes nuls = {};
  int32_t count = 0;
  while (end - p >= Lane_bytes) {
    int32_t steps = static_cast<int32_t>((end - p) / Lane_bytes);
    const uint8_t* stop = p + Lane_bytes * (steps < Steps_per_sum ? steps : Steps_per_sum);
    count_lanes lanes = {};
    for (; p < stop; p += Lane_bytes) {
      byte_lanes v = load_lanes(p);
      // A match is all ones in its lane: taking it away adds one.
      lanes -= reinterpret_cast<count_lanes>((v == pattern_a) | (v == pattern_b));
      nuls |= reinterpret_cast<byte_lanes>(v == zero);
    }
    word_lanes sums = reinterpret_cast<word_lanes>(
        static_cast<quad_lanes>(__builtin_ia32_psadbw128(reinterpret_cast<byte_lanes>(lanes), zero)));
    count += sums[0] + sums[2];
  }
  bool tail_nul = false;
  count += count_bytes_by_words(p, end, a, b, nul != nullptr ? &tail_nul : nullptr);
  if (nul != nullptr) *nul = tail_nul || __builtin_ia32_pmovmskb128(nuls) != 0;
  return count;
}

// EFLAGS bit 21 can be flipped only where there is a cpuid instruction; its
// leaf 1 gives SSE2 as bit 26 of edx.
bool processor_has_sse2() {
  uint32_t flags, flipped;
  asm volatile(
      "pushfl\n\t"
      "pushfl\n\t"
      "popl %0\n\t"
      "movl %0, %1\n\t"
      "xorl $0x200000, %1\n\t"
      "pushl %1\n\t"
      "popfl\n\t"
      "pushfl\n\t"
      "popl %1\n\t"
      "popfl"
      : "=&r"(flags), "=&r"(flipped)
      :
      : "cc");
  if (((flags ^ flipped) & 0x200000u) == 0) return false;
  uint32_t eax = 1, ebx, ecx = 0, edx;
  asm volatile("cpuid" : "+a"(eax), "=b"(ebx), "+c"(ecx), "=d"(edx));
  return ((edx >> 26) & 1u) != 0;
}

}  // namespace

constinit bool Wide_scans = false;

void ask_for_wide_scans() { Wide_scans = processor_has_sse2(); }

const uint8_t* find_byte_by_words(const uint8_t* p, const uint8_t* end, uint8_t c) {
  const uint32_t pattern = 0x01010101u * c;
  for (; end - p >= 4; p += 4) {
    uint32_t found = zero_bytes_of(load_word(p) ^ pattern);
    if (found != 0) return p + (__builtin_ctz(found) >> 3);
  }
  for (; p < end; p++) {
    if (*p == c) return p;
  }
  return nullptr;
}

int32_t count_bytes_by_words(const uint8_t* p, const uint8_t* end, uint8_t a, uint8_t b, bool* nul) {
  const uint32_t pattern_a = 0x01010101u * a, pattern_b = 0x01010101u * b;
  int32_t count = 0;
  uint32_t nuls = 0;
  while (end - p >= 4) {
    uint32_t lanes = 0;
    const uint8_t* stop = end - p >= 4 * 255 ? p + 4 * 255 : p + ((end - p) & ~3);
    for (; p < stop; p += 4) {
      uint32_t w = load_word(p);
      lanes += (zero_bytes_of(w ^ pattern_a) | zero_bytes_of(w ^ pattern_b)) >> 7;
      nuls |= zero_bytes_of(w);
    }
    count += lane_sum(lanes);
  }
  for (; p < end; p++) {
    count += *p == a || *p == b ? 1 : 0;
    if (*p == 0) nuls = 1;
  }
  if (nul != nullptr) *nul = nuls != 0;
  return count;
}

int32_t count_bytes(const uint8_t* p, const uint8_t* end, uint8_t a, uint8_t b, bool* nul) {
  return Wide_scans ? count_bytes_wide(p, end, a, b, nul) : count_bytes_by_words(p, end, a, b, nul);
}

namespace {

// Texts that put a match in every lane, at each end, past a sum's 255 steps
// and in the tail, at every starting offset.
void fill_scan_text(uint8_t* text, int32_t n) {
  uint32_t x = 12345;
  for (int32_t i = 0; i < n; i++) {
    x = x * 1103515245u + 12345u;
    uint32_t r = (x >> 16) % 23;
    text[i] = r == 0 ? '\n' : r == 1 ? ':' : r == 2 ? 0 : static_cast<uint8_t>('a' + r);
  }
}

}  // namespace

KOVA_CHECK(test_byte_scans_agree) {
  constexpr int32_t N = 16 * 300 + 37;  // past one sum of 255 steps, with a tail
  static uint8_t text[N];
  fill_scan_text(text, N);
  bool same = true;
  if (Wide_scans) {
    for (int32_t from = 0; from < 40; from++) {
      const int32_t ends[] = {from, from + 1, from + 15, from + 16, from + 17, N / 2, N - 1, N};
      for (int32_t to : ends) {
        if (to < from) continue;
        const uint8_t *p = text + from, *end = text + to;
        bool nul_wide = false, nul_words = false;
        same = same && count_bytes_wide(p, end, '\n', ':', &nul_wide) ==
                           count_bytes_by_words(p, end, '\n', ':', &nul_words);
        same = same && nul_wide == nul_words;
        same = same && count_bytes_wide(p, end, 'b', 'b', nullptr) == count_bytes_by_words(p, end, 'b', 'b', nullptr);
        same = same && find_byte_wide(p, end, '\n') == find_byte_by_words(p, end, '\n');
        same = same && find_byte_wide(p, end, 0xff) == nullptr;
      }
    }
  }
  check_ints_equal(same ? 1 : 0, 1, "F - test-byte-scans-agree"_a);
}

// Every byte a match: each lane counts to its 255 before it is emptied.
KOVA_CHECK(test_byte_scans_count_full_lanes) {
  constexpr int32_t N = 16 * 600 + 5;
  static uint8_t text[N];
  for (int32_t i = 0; i < N; i++) text[i] = '\n';
  check_ints_equal(count_bytes(text, text + N, '\n', '\n', nullptr), N, "F - test-byte-scans-count-full-lanes"_a);
  check_ints_equal(count_bytes_by_words(text, text + N, '\n', '\n', nullptr), N,
                   "F - test-byte-scans-count-full-lanes/words"_a);
}

KOVA_CHECK(test_byte_scans_count_and_find) {
  const uint8_t text[] = "ab\ncd:\n\0e:";
  const uint8_t* end = text + sizeof text - 1;
  bool nul = false;
  check_ints_equal(count_bytes(text, end, '\n', ':', &nul), 4, "F - test-byte-scans-count-and-find/count"_a);
  check_ints_equal(nul ? 1 : 0, 1, "F - test-byte-scans-count-and-find/nul"_a);
  check_ints_equal(count_bytes(text, text + 7, '\n', '\n', &nul), 2, "F - test-byte-scans-count-and-find/one"_a);
  check_ints_equal(nul ? 1 : 0, 0, "F - test-byte-scans-count-and-find/no-nul"_a);
  check_ints_equal(static_cast<int32_t>(find_byte(text, end, ':') - text), 5,
                   "F - test-byte-scans-count-and-find/find"_a);
  check_ints_equal(find_byte(text, text + 2, '\n') == nullptr ? 1 : 0, 1,
                   "F - test-byte-scans-count-and-find/none"_a);
}

}  // namespace kova
