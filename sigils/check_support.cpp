// One static buffer holds the message being put together; a message that
// does not fit is a fault in the checks themselves and ends the run.
#include "sigils/check_support.h"

namespace kova {

namespace {

constexpr uint32_t Check_message_capacity = 160;  // "F - ", a check's name and a suffix
constinit array_of<Check_message_capacity> Check_message{};

void append_to_message(const array* piece) {
  if (Check_message.count + piece->count > Check_message_capacity) fatal("check-ints-equal-named: message too long\n"_a);
  for (uint32_t i = 0; i < piece->count; i++) Check_message.bytes[Check_message.count++] = piece->data()[i];
}

}  // namespace

void check_ints_equal_named(int32_t actual, int32_t expected, const array* name, const array* suffix) {
  Check_message.count = 0;
  append_to_message("F - "_a);
  append_to_message(name);
  append_to_message(suffix);
  check_ints_equal(actual, expected, &Check_message);
}

}  // namespace kova
