// The image's headers: one ELF header and one program header per segment,
// each written from a constant template whose few varying fields are
// patched just before it is written, and where the run asks for them a
// PT_TLS header (the template of each thread's storage, for a C library's
// startup to copy) and a PT_GNU_STACK header last: without that one the
// kernel makes every readable mapping of a 32-bit program executable. There are no section headers; the
// loader needs only the program headers.
#include "core/fixtures.h"
#include "core/tables.h"
#include "survey/check_support.h"
#include "survey/lines.h"
#include "survey/survey.h"

namespace kova {

namespace {

constexpr uint32_t Flags_read_execute = 5;
constexpr uint32_t Flags_read_write = 6;
constexpr int32_t P_align = 28;  // a program header's alignment field

constinit array_of<Elf_header_size> Elf_header_template{
    {Elf_header_size},
    {
        0x7f, 'E', 'L', 'F',     // magic
        0x01,                    // class: 32-bit objects
        0x01,                    // data encoding: little-endian
        0x01,                    // identification version
        0x00,                    // OS ABI: none
        0, 0, 0, 0, 0, 0, 0, 0,  // rest of the identification
        0x02, 0x00,              // e_type: executable file
        0x03, 0x00,              // e_machine: Intel 80386
        0x01, 0x00, 0x00, 0x00,  // e_version
        0x00, 0x00, 0x00, 0x00,  // e_entry: filled, the address of Entry
        0x34, 0x00, 0x00, 0x00,  // e_phoff: the program headers follow this header
        0x00, 0x00, 0x00, 0x00,  // e_shoff: no section headers
        0x00, 0x00, 0x00, 0x00,  // e_flags
        0x34, 0x00,              // e_ehsize
        0x20, 0x00,              // e_phentsize
        0x00, 0x00,              // e_phnum: filled, the number of segments
        0x00, 0x00,              // e_shentsize
        0x00, 0x00,              // e_shnum
        0x00, 0x00,              // e_shstrndx
    }};

constinit array_of<Program_header_size> Program_header_template{
    {Program_header_size},
    {
        0x01, 0x00, 0x00, 0x00,  // p_type: loadable segment
        0x00, 0x00, 0x00, 0x00,  // p_offset: filled, the segment's offset in the file
        0x00, 0x00, 0x00, 0x00,  // p_vaddr: filled, its start address
        0x00, 0x00, 0x00, 0x00,  // p_paddr: filled, its start address
        0x00, 0x00, 0x00, 0x00,  // p_filesz: filled, its size
        0x00, 0x00, 0x00, 0x00,  // p_memsz: filled, its size
        0x00, 0x00, 0x00, 0x00,  // p_flags: filled, 5 (read, execute) for "code", else 6 (read, write)
        0x00, 0x10, 0x00, 0x00,  // p_align: 4 KiB pages
    }};

constexpr array_of<Program_header_size> Stack_header{
    {Program_header_size},
    {
        0x51, 0xe5, 0x74, 0x64,  // p_type: PT_GNU_STACK, the access of the stack
        0x00, 0x00, 0x00, 0x00,  // p_offset
        0x00, 0x00, 0x00, 0x00,  // p_vaddr
        0x00, 0x00, 0x00, 0x00,  // p_paddr
        0x00, 0x00, 0x00, 0x00,  // p_filesz
        0x00, 0x00, 0x00, 0x00,  // p_memsz
        0x06, 0x00, 0x00, 0x00,  // p_flags: read, write, never execute
        0x00, 0x00, 0x00, 0x00,  // p_align
    }};

constinit array_of<Program_header_size> Tls_header_template{
    {Program_header_size},
    {
        0x07, 0x00, 0x00, 0x00,  // p_type: PT_TLS, the template of each thread's storage
        0x00, 0x00, 0x00, 0x00,  // p_offset: filled, the template's offset in the file
        0x00, 0x00, 0x00, 0x00,  // p_vaddr: filled, its address
        0x00, 0x00, 0x00, 0x00,  // p_paddr: filled, its address
        0x00, 0x00, 0x00, 0x00,  // p_filesz: filled, the template's bytes
        0x00, 0x00, 0x00, 0x00,  // p_memsz: filled, the storage's, zeros past the template
        0x04, 0x00, 0x00, 0x00,  // p_flags: read
        0x00, 0x00, 0x00, 0x00,  // p_align: filled
    }};

bool stack_header_p() { return Running_stage != nullptr && Running_stage->settings->stack_header; }
const tls_header* tls_header_asked() { return Running_stage != nullptr ? Running_stage->settings->tls : nullptr; }

void store_word(uint8_t* at, uint32_t value) {
  for (int32_t i = 0; i < 4; i++) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

void store_half(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

// The template's offset is that of its address in the segment that holds
// all its bytes; with no such segment (or no such label) the address or the
// offset is 0, which the driver reports of a template that has bytes.
void write_tls_header(image_sink* out, const tls_header* t, stream* segments, stream* labels) {
  uint32_t address = t->address;
  if (!slice_empty(&t->label)) {
    uint8_t* row = maybe_get_slice(labels, &t->label, Label_row_size);
    address = row != nullptr ? label_row_of(row)->address : 0;
  }
  uint32_t offset = 0;
  for (int32_t at = 0; at < segments->write; at += Segment_row_size) {
    const segment_row* row = reinterpret_cast<const segment_row*>(segments->data() + at);
    uint32_t into = address - row->start_address;
    if (into <= row->size && t->file_size <= row->size - into) offset = row->file_offset + into;
  }
  uint8_t* fields = Tls_header_template.bytes;
  store_word(fields + P_offset, offset);
  store_word(fields + P_vaddr, address);
  store_word(fields + P_paddr, address);
  store_word(fields + P_filesz, t->file_size);
  store_word(fields + P_memsz, t->memory_size);
  store_word(fields + P_align, t->align);
  out->bytes(out, Tls_header_template.bytes, Program_header_size);
}

}  // namespace

int32_t program_header_count(const stream* segments) {
  return segments->write / Segment_row_size + (tls_header_asked() != nullptr ? 1 : 0) + (stack_header_p() ? 1 : 0);
}

void emit_output(stream* in, image_sink* out, stream* segments, stream* labels) {
  write_image_headers(out, segments, labels);
  emit_segments(in, out, segments, labels);
}

void write_image_headers(image_sink* out, stream* segments, stream* labels) {
  write_elf_header(out, segments, labels);
  for (int32_t at = 0; at < segments->write; at += Segment_row_size)
    write_program_header(out, reinterpret_cast<const segment_row*>(segments->data() + at));
  if (tls_header_asked() != nullptr) write_tls_header(out, tls_header_asked(), segments, labels);
  if (stack_header_p()) out->bytes(out, Stack_header.bytes, Program_header_size);
}

void write_elf_header(image_sink* out, stream* segments, stream* labels) {
  const label_row* entry = label_row_of(get(labels, "Entry"_a, Label_row_size, "label table"_a, problem::no_entry));
  store_word(Elf_header_template.bytes + E_entry, entry->address);
  store_half(Elf_header_template.bytes + E_phnum, static_cast<uint32_t>(program_header_count(segments)));
  out->bytes(out, Elf_header_template.bytes, Elf_header_size);
}

void write_program_header(image_sink* out, const segment_row* row) {
  uint8_t* fields = Program_header_template.bytes;
  store_word(fields + P_offset, row->file_offset);
  store_word(fields + P_vaddr, row->start_address);
  store_word(fields + P_paddr, row->start_address);
  store_word(fields + P_filesz, row->size);
  store_word(fields + P_memsz, row->size);
  const array* name = reinterpret_cast<const array*>(lookup(row->name));
  store_word(fields + P_flags, same_string_p(name, "code"_a) ? Flags_read_execute : Flags_read_write);
  out->bytes(out, Program_header_template.bytes, Program_header_size);
}

// --- self-checks ---

// Asked for, the stack's header comes after the segments' and counts in
// e_phnum, and every segment starts 0x20 bytes later for it.
KOVA_CHECK(test_kova_survey_stack_header) {
  fill_fixture_run(
      "== code 0x09000000\n"
      "Entry:\n"
      "bb 07 00 00 00\n"
      "== data 0x0a000000\n"
      "01\n"_a);
  stage_settings settings{};
  settings.stack_header = true;
  run_fixture_stage(kova_survey, &settings);
  check_stream_data_equal(
      Fixture_output_stream,
      "7f 45 4c 46 01 01 01 00 00 00 00 00 00 00 00 00 02 00 03 00 01 00 00 00 94 00 00 09 34 00 00 00 "
      "00 00 00 00 00 00 00 00 34 00 20 00 03 00 00 00 00 00 00 00 \n"
      "01 00 00 00 94 00 00 00 94 00 00 09 94 00 00 09 05 00 00 00 05 00 00 00 05 00 00 00 00 10 00 00 \n"
      "01 00 00 00 99 00 00 00 99 00 00 0a 99 00 00 0a 01 00 00 00 01 00 00 00 06 00 00 00 00 10 00 00 \n"
      "51 e5 74 64 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 06 00 00 00 00 00 00 00 \n"
      "bb 07 00 00 00 \n"
      "01 \n"_a,
      "F - test-kova-survey-stack-header"_a);
}

// Asked for, the PT_TLS header comes after the segments' and counts in
// e_phnum: its template at its label's address and file offset, its sizes
// and alignment as asked.
KOVA_CHECK(test_kova_survey_tls_header) {
  fill_fixture_run(
      "== code 0x09000000\n"
      "Entry:\n"
      "bb 07 00 00 00\n"
      "== data 0x0a000000\n"
      "01\n"
      "Tls:\n"
      "02\n"_a);
  stage_settings settings{};
  tls_header tls{slice_of_array("Tls"_a), 0, 1, 8, 4};
  settings.tls = &tls;
  run_fixture_stage(kova_survey, &settings);
  check_stream_data_equal(
      Fixture_output_stream,
      "7f 45 4c 46 01 01 01 00 00 00 00 00 00 00 00 00 02 00 03 00 01 00 00 00 94 00 00 09 34 00 00 00 "
      "00 00 00 00 00 00 00 00 34 00 20 00 03 00 00 00 00 00 00 00 \n"
      "01 00 00 00 94 00 00 00 94 00 00 09 94 00 00 09 05 00 00 00 05 00 00 00 05 00 00 00 00 10 00 00 \n"
      "01 00 00 00 99 00 00 00 99 00 00 0a 99 00 00 0a 02 00 00 00 02 00 00 00 06 00 00 00 00 10 00 00 \n"
      "07 00 00 00 9a 00 00 00 9a 00 00 0a 9a 00 00 0a 01 00 00 00 08 00 00 00 04 00 00 00 04 00 00 00 \n"
      "bb 07 00 00 00 \n"
      "01 \n"
      "02 \n"_a,
      "F - test-kova-survey-tls-header"_a);
}

}  // namespace kova
