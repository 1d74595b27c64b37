// pack's self-checks: tables of lines and what they pack to, or the error
// they are refused with, all run through kova_pack on the fixtures with a
// trap armed, so a refusal comes back here instead of ending the run.
#include "core/fixtures.h"
#include "pack/pack.h"

namespace kova {

namespace {

struct pack_case {
  const array* input;
  const array* expected;  // the packed text, or the error text
  const array* name;
};

// Runs kova_pack on input: 0 when it was accepted, 2 when the run stopped.
int32_t run_pack(const array* input) {
  prepare_fixture_run(input);
  return run_fixture_stage(kova_pack) ? 0 : 2;
}

constexpr pack_case Instruction_cases[] = {
    {"89/<- 3/mod/direct 0x00000001/rm32 0/r32/eax\n"_a, "89 c1 \n"_a, "test-pack-modrm-direct"_a},
    {"8b/-> 2/mod/*+disp32 4/rm32/sib 0x00000001/base 0x00000002/index 0x00000003/scale 0xfffffffc/disp32 0/r32/eax\n"_a,
     "8b 84 d1 fc ff ff ff \n"_a, "test-pack-sib-and-disp32"_a},
    {"8b 0/r32 2/mod 0x00000001/base 4/rm32/sib 0xfffffffc/disp32 3/scale 2/index\n"_a, "8b 84 d1 fc ff ff ff \n"_a,
     "test-pack-operand-order"_a},
    {"8b 0/mod 5/rm32/.disp32 Foo/disp32 0/r32\n"_a, "8b 05 Foo/disp32 \n"_a, "test-pack-absolute-label"_a},
    {"e8 Foo/disp32\n"_a, "e8 Foo/disp32 \n"_a, "test-pack-call-target"_a},
    {"b8/copy-to-eax 1/imm32\n"_a, "b8 01 00 00 00 \n"_a, "test-pack-imm32"_a},
    {"68 Foo/imm32\n"_a, "68 Foo/imm32 \n"_a, "test-pack-label-imm32"_a},
    {"c8 0x10/imm16 -1/imm8\n"_a, "c8 10 00 ff \n"_a, "test-pack-immediates-in-order"_a},
    {"81 0/subop 3/mod 0/rm32 0xfffffff8/imm32\n"_a, "81 c0 f8 ff ff ff \n"_a, "test-pack-subop"_a},
    {"8b 1/mod 4/rm32 4/base 0xfffffff8/disp8 1/r32\n"_a, "8b 4c 24 f8 \n"_a, "test-pack-sib-default-index"_a},
    {"b8 04 00 00 00\n"_a, "b8 04 00 00 00 \n"_a, "test-pack-packed-line"_a},
    {"0f 84 Foo/disp32\n"_a, "0f 84 Foo/disp32 \n"_a, "test-pack-jcc-near"_a},
    {"8b 15 Foo/disp32\n"_a, "8b 15 Foo/disp32 \n"_a, "test-pack-packed-modrm-and-label"_a},
    {"c7 05 Foo/disp32 1/imm32 c3\n"_a, "c7 05 Foo/disp32 01 00 00 00 c3 \n"_a, "test-pack-packed-words-in-order"_a},
};

constexpr pack_case Line_cases[] = {
    {"# only a comment\n\n  \t\r\n"_a, ""_a, "test-pack-drops-blank-and-comment-lines"_a},
    {"  == code 0x09000000  # the code\r\nEntry: # start\r\n\tcd 80 # trap\r\n"_a,
     "  == code 0x09000000  # the code\nEntry: \ncd 80 \n"_a, "test-pack-header-label-comment-crlf"_a},
    {"== data 0x0a000000\n0a/imm32 \"a\\n\"\nFoo/imm32 -0x8 ff/imm16\n"_a,
     "== data 0x0a000000\n0a 00 00 00 61 0a \nFoo/imm32 f8 ff 00 \n"_a, "test-pack-data-widths"_a},
    {"== data 1\n\"\\t\\r\\0\\\\\\\"\"\n"_a, "== data 1\n09 0d 00 5c 22 \n"_a, "test-pack-string-escapes"_a},
    {"== data 1\n== code 2\nb8/copy 1/imm32\n"_a, "== data 1\n== code 2\nb8 01 00 00 00 \n"_a, "test-pack-header-changes-segment"_a},
    {"== 1\n01\n"_a, "== 1\n01 \n"_a, "test-pack-unnamed-segment-is-data"_a},
};

constexpr pack_case Refused_cases[] = {
    {"1/imm32 b8\n"_a, "Error: '1/imm32' comes before any opcode word in '1/imm32 b8'\n"_a, "test-pack-refuses-operand-first"_a},
    {"8b 1/mod 0/rm32 0/r32\n"_a, "Error: missing disp8 for mod 1 in '8b 1/mod 0/rm32 0/r32'\n"_a, "test-pack-refuses-missing-disp8"_a},
    {"B8 1/imm32\n"_a, "Error: 'B8' is not a byte word (upper-case hex) in 'B8 1/imm32'\n"_a, "test-pack-refuses-upper-case"_a},
    {"cd 1\n"_a, "Error: '1' is not a byte word (a byte is two hex digits) in 'cd 1'\n"_a, "test-pack-refuses-one-digit"_a},
    // rx32 has rm32's length, first byte and last byte: only its middle tells them apart.
    {"b8 1/rx32\n"_a, "Error: '1/rx32' has no operand name in 'b8 1/rx32'\n"_a, "test-pack-refuses-a-near-name"_a},
    {"89 %ecx\n"_a, "Error: '%ecx' is addressing shorthand (run sigils first) in '89 %ecx'\n"_a, "test-pack-refuses-shorthand"_a},
    {"ff 6/subop 0/mod 5/rm32 Foo/imm32/disp32\n"_a,
     "Error: 'Foo/imm32/disp32' has two operand names (a label after '*' takes no width) in 'ff 6/subop 0/mod 5/rm32 Foo/imm32/disp32'\n"_a,
     "test-pack-refuses-label-width-after-star"_a},
    {"8b 0/mod 4/rm32 0/r32 1/base 4/scale\n"_a,
     "Error: '4/scale' is out of range: scale is 0 to 3 (the scale is a shift count: <<2 for times 4) in '8b 0/mod 4/rm32 0/r32 1/base 4/scale'\n"_a,
     "test-pack-refuses-scale-as-factor"_a},
    {"== data 1\n\"a\\q\"\n"_a, "Error: '\"a\\q\"' has an unknown escape '\\q' (the escapes are \\n \\t \\r \\0 \\\\ \\\") in '\"a\\q\"'\n"_a,
     "test-pack-refuses-unknown-escape"_a},
    // The first line's instruction passes; the second differs only where a number became a label.
    {"8b 1/mod 0/rm32 1/disp8 0/r32\n8b 1/mod 0/rm32 Foo/disp8 0/r32\n"_a,
     "Error: 'Foo/disp8' is a label as disp8, which survey writes as a distance from the end of the line: only a short "
     "jump's target is that in '8b 1/mod 0/rm32 Foo/disp8 0/r32'\n"_a,
     "test-pack-refuses-a-label-after-its-number"_a},
    {"68 \"hi\"/imm32\n"_a,
     "Error: '\"hi\"/imm32' is a string literal in an instruction (put it in a data segment under a label) in '68 \"hi\"/imm32'\n"_a,
     "test-pack-refuses-string-in-code"_a},
};

void check_packs(const pack_case* cases, int32_t count) {
  for (int32_t i = 0; i < count; i++) {
    const pack_case& c = cases[i];
    check_ints_equal_named(run_pack(c.input), 0, c.name, "/accepted"_a);
    check_ints_equal_named(stream_data_equal(Fixture_output_stream, c.expected), 1, c.name, ""_a);
  }
}

}  // namespace

KOVA_CHECK(test_pack_instructions) { check_packs(Instruction_cases, sizeof(Instruction_cases) / sizeof(pack_case)); }

KOVA_CHECK(test_pack_lines) { check_packs(Line_cases, sizeof(Line_cases) / sizeof(pack_case)); }

// A refusal stops the run with nothing written to out.
KOVA_CHECK(test_pack_refusals) {
  for (const pack_case& c : Refused_cases) {
    check_ints_equal_named(run_pack(c.input), 2, c.name, "/stopped"_a);
    check_ints_equal_named(stream_data_equal(Fixture_error_stream, c.expected), 1, c.name, ""_a);
    check_ints_equal_named(Fixture_output_stream->write, 0, c.name, "/no-output"_a);
  }
}

// A report names the line being packed, for the driver's report; a last line
// without newline counts as a line.
KOVA_CHECK(test_pack_line_number) {
  run_pack("cd 80\n\n# c\nB8\ncd 80\n"_a);
  check_ints_equal(Fixture_report_line, 4, "F - test-pack-line-number/error"_a);
  run_pack("cd 80\n\nB8"_a);
  check_ints_equal(Fixture_report_line, 3, "F - test-pack-line-number/end"_a);
}

}  // namespace kova
