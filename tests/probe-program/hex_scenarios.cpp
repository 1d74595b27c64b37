// Scenarios of hex emission: a word that is not a name must be a number, and
// a byte that is no lower-case hex digit ends the process, naming the byte.
#include "core/hex.h"
#include "tests/probe-program/scenario.h"

namespace kova {

// "3G" is two characters, so a number; its G is reported.
KOVA_SCENARIO(emit_invalid_hex, "emit-invalid-hex") {
  const array* text = "3G/imm8"_a;
  slice word{text->data(), text->data() + text->count};
  emit(Stdout, &word, 1);
  flush(Stdout);
}

}  // namespace kova
