// number-compiler: reads a decimal number of one to seven digits and writes
// a three-line program that exits with it as its status. A one-byte
// look-ahead, Look, drives the recognizer; nothing goes to the output until
// the whole number is read, so a failed run leaves standard output empty.
#include "core/exit_trap.h"
#include "core/fixtures.h"

namespace kova {

constinit const bool Program_maps_trace = false;

// The next unconsumed input byte, or Eof. It outlives every call, so each
// self-check that wants fresh input advances it first.
constinit int32_t Look = 0;

constexpr int32_t Number_capacity = 7;  // digits: an exit status needs no more

void advance_look(buffered_fd* in) { Look = read_byte_buffered(in); }

int32_t is_digit_char_p(int32_t value) { return value >= '0' && value <= '9' ? 1 : 0; }

// "Error: ", what, " expected\n" to err, then stop(trap, 1).
[[noreturn]] void report_expected(exit_trap* trap, target err, const array* what) {
  write(err, "Error: "_a);
  write(err, what);
  write(err, " expected\n"_a);
  stop(trap, 1);
}

// Appends the digits that start at Look to number and leaves Look on the
// first byte after them; the rest of the input is never read.
void get_num(buffered_fd* in, stream* number, target err, exit_trap* trap) {
  if (!is_digit_char_p(Look)) report_expected(trap, err, "integer"_a);
  do {
    if (number->write >= number->size) report_error(trap, err, "get-num: too many digits in number"_a);
    append_byte(number, Look);
    advance_look(in);
  } while (is_digit_char_p(Look));
}

// The digits go out as they came: no conversion, leading zeros kept.
void compile_number(buffered_fd* in, target out, target err, exit_trap* trap) {
  advance_look(in);
  stream_of<Number_capacity> number;
  wipe_stream(&number.s);
  get_num(in, &number.s, err, trap);
  write(out, "bb/copy-to-ebx  "_a);
  write_stream(out, &number.s);
  write(out, Line_end);
  write(out, "b8/copy-to-eax  1/imm32/exit\n"_a);
  write(out, "cd/syscall  0x80/imm8\n"_a);
}

void program_main() {
  compile_number(Stdin, 1, 2, nullptr);
}

// --- self-checks ---
// They run in this order: the second relies on the first leaving Look on a
// non-digit (Eof), and every one leaves it on a non-digit again.

namespace {
// Fresh input in Fixture_stream, read through Fixture_buffered_fd.
void start_input(const array* text) {
  fill_stream(Fixture_stream, text);
  wipe_buffered(Fixture_buffered_fd);
  advance_look(Fixture_buffered_fd);
}

// get-num into Fixture_output_stream, errors into Fixture_error_stream; the
// trap's value.
int32_t run_get_num() {
  wipe_stream(Fixture_output_stream);
  wipe_stream(Fixture_error_stream);
  exit_trap trap;
  return call_trapped(trap, [&] { get_num(Fixture_buffered_fd, Fixture_output_stream, Fixture_error_stream, &trap); });
}
}  // namespace

KOVA_CHECK(test_get_num_reads_single_digit) {
  start_input("3"_a);
  check_ints_equal(run_get_num(), 0, "F - test-get-num-reads-single-digit: no stop"_a);
  check_stream_data_equal(Fixture_output_stream, "3"_a, "F - test-get-num-reads-single-digit"_a);
}

KOVA_CHECK(test_get_num_aborts_on_non_digit_in_Look) {
  check_ints_equal(run_get_num(), 2, "F - test-get-num-aborts-on-non-digit-in-Look"_a);
  check_stream_data_equal(Fixture_error_stream, "Error: integer expected\n"_a,
                          "F - test-get-num-aborts-on-non-digit-in-Look: message"_a);
}

KOVA_CHECK(test_get_num_reads_multiple_digits) {
  start_input("3456"_a);
  run_get_num();
  check_stream_data_equal(Fixture_output_stream, "3456"_a, "F - test-get-num-reads-multiple-digits"_a);
}

KOVA_CHECK(test_get_num_reads_multiple_digits_followed_by_nondigit) {
  start_input("3456 x"_a);
  run_get_num();
  check_stream_data_equal(Fixture_output_stream, "3456"_a, "F - test-get-num-reads-multiple-digits-followed-by-nondigit"_a);
  check_ints_equal(Look, ' ', "F - test-get-num-reads-multiple-digits-followed-by-nondigit: Look"_a);
}

}  // namespace kova
