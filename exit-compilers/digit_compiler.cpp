// digit-compiler: reads one decimal digit and writes a three-line program
// that exits with it as its status; whatever follows the digit is ignored.
// A one-byte look-ahead, Look, drives the recognizer; nothing goes to the
// output until the digit is read, so a failed run leaves standard output empty.
#include "core/exit_trap.h"
#include "core/fixtures.h"

namespace kova {

constinit const bool Program_maps_trace = false;

// The next unconsumed input byte, or Eof. It outlives every call, so each
// self-check that wants fresh input advances it first.
constinit int32_t Look = 0;

constexpr int32_t Number_capacity = 7;  // room enough for the one digit taken

void advance_look(buffered_fd* in) { Look = read_byte_buffered(in); }

int32_t is_digit_char_p(int32_t value) { return value >= '0' && value <= '9' ? 1 : 0; }

// "Error: ", what, " expected\n" to err, then stop(trap, 1).
[[noreturn]] void report_expected(exit_trap* trap, target err, const array* what) {
  write(err, "Error: "_a);
  write(err, what);
  write(err, " expected\n"_a);
  stop(trap, 1);
}

// Appends the digit at Look to number and moves Look on by one byte.
void get_num(buffered_fd* in, stream* number, target err, exit_trap* trap) {
  if (!is_digit_char_p(Look)) report_expected(trap, err, "integer"_a);
  append_byte(number, Look);
  advance_look(in);
}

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
// non-digit (Eof).

KOVA_CHECK(test_get_num_reads_single_digit) {
  fill_stream(Fixture_stream, "3"_a);
  wipe_buffered(Fixture_buffered_fd);
  advance_look(Fixture_buffered_fd);
  wipe_stream(Fixture_output_stream);
  exit_trap trap;
  int32_t value =
      call_trapped(trap, [&] { get_num(Fixture_buffered_fd, Fixture_output_stream, Fixture_error_stream, &trap); });
  check_ints_equal(value, 0, "F - test-get-num-reads-single-digit: no stop"_a);
  check_stream_data_equal(Fixture_output_stream, "3"_a, "F - test-get-num-reads-single-digit"_a);
}

KOVA_CHECK(test_get_num_aborts_on_non_digit_in_Look) {
  wipe_stream(Fixture_output_stream);
  wipe_stream(Fixture_error_stream);
  exit_trap trap;
  int32_t value =
      call_trapped(trap, [&] { get_num(Fixture_buffered_fd, Fixture_output_stream, Fixture_error_stream, &trap); });
  check_ints_equal(value, 2, "F - test-get-num-aborts-on-non-digit-in-Look"_a);
  check_stream_data_equal(Fixture_error_stream, "Error: integer expected\n"_a,
                          "F - test-get-num-aborts-on-non-digit-in-Look: message"_a);
}

}  // namespace kova
