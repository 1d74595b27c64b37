// Hex emission: bytes written straight into a buffered-fd as byte words
// ("ab "), a number least significant byte first. A number is never
// formatted into a scratch string; each digit goes to the buffer as it is
// found, and the buffer flushes itself when it fills.
#include "core/hex.h"

#include "core/fixtures.h"
#include "core/notation.h"
#include "core/number_text.h"
#include "core/scanning.h"

namespace kova {

void emit_hex(buffered_fd* out, int32_t n, int32_t w) {
  // Unsigned, so that bytes past the fourth are zeros even for a negative n.
  uint32_t v = static_cast<uint32_t>(n);
  for (int32_t i = 0; i < w; i++) {
    write_byte_hex_buffered(out, static_cast<int32_t>(v & 0xff));
    write_byte_buffered(out, ' ');
    v >>= 8;
  }
}

void emit(buffered_fd* out, const slice* word, int32_t w) {
  slice value;
  next_token_from_slice(word->start, word->end, '/', &value);
  if (is_valid_name(&value)) {
    write_slice_buffered(out, word);
    write_buffered(out, " "_a);
    return;
  }
  emit_hex(out, parse_hex_int_from_slice(&value), w);
}

void emit_hex_array(buffered_fd* out, const array* a) {
  const uint8_t* bytes = a->data();
  for (uint32_t i = 0; i < a->count; i++) emit_hex(out, bytes[i], 1);
}

}  // namespace kova

// --- self-checks ---

namespace kova {

namespace {

struct emit_hex_case {
  const array* name;
  int32_t n;
  int32_t w;
  const array* expected;
};

constexpr emit_hex_case Emit_hex_cases[] = {
    {"F - test-emit-hex-single-byte"_a, 0xab, 1, "ab "_a},
    {"F - test-emit-hex-multiple-byte/1"_a, 0x1234, 2, "34 12 "_a},
    {"F - test-emit-hex-zero-pad/1"_a, 0xab, 2, "ab 00 "_a},
    {"F - test-emit-hex-negative/1"_a, -1, 2, "ff ff "_a},
    {"F - test-emit-hex-zero-width"_a, 0xab, 0, ""_a},
    {"F - test-emit-hex-negative-width"_a, 0xab, -1, ""_a},
    {"F - test-emit-hex-wider-than-a-number"_a, -2, 6, "fe ff ff ff 00 00 "_a},
};

struct emit_case {
  const array* name;
  const array* word;
  int32_t w;
  const array* expected;
};

constexpr emit_case Emit_cases[] = {
    {"F - test-emit-number/1"_a, "30"_a, 1, "30 "_a},
    {"F - test-emit-number/1"_a, "-2"_a, 2, "fe ff "_a},
    {"F - test-emit-number-with-metadata"_a, "-2/foo"_a, 2, "fe ff "_a},
    {"F - test-emit-two-character-value-with-metadata"_a, "ab/imm8"_a, 1, "ab "_a},
    {"F - test-emit-number-with-0x-prefix"_a, "0x1234/imm32"_a, 4, "34 12 00 00 "_a},
    {"F - test-emit-non-number"_a, "xyz"_a, 2, "xyz "_a},
    {"F - test-emit-non-number-with-metadata"_a, "xyz/"_a, 2, "xyz/ "_a},
    {"F - test-emit-non-number-with-all-hex-digits"_a, "abcd/xyz"_a, 2, "abcd/xyz "_a},
};

// Empties the output fixture and its buffer, so each case sees only its own text.
void reset_output() {
  wipe_stream(Fixture_output_stream);
  wipe_buffered(Fixture_output_buffered_fd);
}

}  // namespace

KOVA_CHECK(test_emit_hex) {
  for (const emit_hex_case& c : Emit_hex_cases) {
    reset_output();
    emit_hex(Fixture_output_buffered_fd, c.n, c.w);
    flush(Fixture_output_buffered_fd);
    check_stream_data_equal(Fixture_output_stream, c.expected, c.name);
  }
}

KOVA_CHECK(test_emit) {
  for (const emit_case& c : Emit_cases) {
    reset_output();
    slice word{c.word->data(), c.word->data() + c.word->count};
    emit(Fixture_output_buffered_fd, &word, c.w);
    flush(Fixture_output_buffered_fd);
    check_stream_data_equal(Fixture_output_stream, c.expected, c.name);
  }
}

KOVA_CHECK(test_emit_hex_array) {
  reset_output();
  emit_hex_array(Fixture_output_buffered_fd, "\x01\x02\x03"_a);
  flush(Fixture_output_buffered_fd);
  check_stream_data_equal(Fixture_output_stream, "01 02 03 "_a, "F - test-emit-hex-array"_a);
}

}  // namespace kova
