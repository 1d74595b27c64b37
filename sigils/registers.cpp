// The register table, built by the compiler: each row holds a key handle and
// the register number, and each key handle points at a static block that
// starts with the same alloc-id, as a lookup requires of any key.
#include "sigils/registers.h"

#include <stddef.h>

#include "core/fixtures.h"
#include "core/tables.h"

namespace kova {

namespace {

// A key block as a lookup sees it: the alloc-id word, then the name array.
struct register_key {
  uint32_t alloc_id;
  array_of<4> name;  // "eax", "al", "xmm0": four bytes at most
};

// A row as the table operations see it: a handle (alloc-id, payload), then
// the value. The payload is typed as the key block so that taking its
// address stays a constant expression.
struct register_row {
  uint32_t alloc_id;
  const register_key* key;
  int32_t number;
};
static_assert(sizeof(register_row) == Register_row_size);
static_assert(offsetof(register_row, key) == offsetof(handle, payload));

struct register_table {
  stream header;
  register_row rows[Register_count];
};
static_assert(offsetof(register_table, rows) == sizeof(stream));

template <uint32_t N> constexpr register_key key_block(const char (&name)[N]) {
  static_assert(N - 1 <= 4);
  register_key k{Register_alloc_id, {}};
  k.name.count = N - 1;
  for (uint32_t i = 0; i + 1 < N; i++) k.name.bytes[i] = static_cast<uint8_t>(name[i]);
  return k;
}

// In table order; a name's number is its position within its group of eight.
constexpr register_key Register_keys[Register_count] = {
    key_block("eax"),  key_block("ecx"),  key_block("edx"),  key_block("ebx"),
    key_block("esp"),  key_block("ebp"),  key_block("esi"),  key_block("edi"),
    key_block("al"),   key_block("cl"),   key_block("dl"),   key_block("bl"),
    key_block("ah"),   key_block("ch"),   key_block("dh"),   key_block("bh"),
    key_block("xmm0"), key_block("xmm1"), key_block("xmm2"), key_block("xmm3"),
    key_block("xmm4"), key_block("xmm5"), key_block("xmm6"), key_block("xmm7"),
};

constexpr int32_t Register_table_bytes = Register_count * Register_row_size;

constexpr register_table Register_table = [] {
  register_table t{{Register_table_bytes, 0, Register_table_bytes}, {}};
  for (int32_t i = 0; i < Register_count; i++) t.rows[i] = {Register_alloc_id, &Register_keys[i], i % 8};
  return t;
}();

}  // namespace

// The table operations take a writable stream but only read this one.
constinit stream* const Registers = const_cast<stream*>(&Register_table.header);

int32_t unknown_register_number(const slice* name, const array* label) {
  return *reinterpret_cast<const int32_t*>(get_slice(Registers, name, Register_row_size, label, problem::unknown_register));
}

namespace {

// Names that are not in the table, each near one that is.
constexpr const char* Not_registers[] = {"",    "e",    "ea",   "eaxx", "EAX", "fax", "eex", "exx",  "esx",
                                         "ah ", "a",    "el",   "ax",   "sp",  "xh",  "xmm", "xmm8", "xmm00",
                                         "xm0", "ymm0", "Xmm0", "al/",  "eh",  "dx",  "bp"};

}  // namespace

// The names read from their bytes give what a search of the table gives.
KOVA_CHECK(test_known_register) {
  bool same = true;
  for (int32_t i = 0; i < Register_count; i++) {
    slice name = slice_of_array(&Register_keys[i].name);
    const uint8_t* row = maybe_get_slice(Registers, &name, Register_row_size);
    same = same && row != nullptr && known_register(&name) == *reinterpret_cast<const int32_t*>(row);
  }
  for (const char* text : Not_registers) {
    const uint8_t* start = reinterpret_cast<const uint8_t*>(text);
    const uint8_t* end = start;
    while (*end != 0) end++;
    slice name{start, end};
    same = same && maybe_get_slice(Registers, &name, Register_row_size) == nullptr && known_register(&name) == -1;
  }
  check_ints_equal(same ? 1 : 0, 1, "F - test-known-register"_a);
}

}  // namespace kova
