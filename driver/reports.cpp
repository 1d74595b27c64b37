// The driver's report, and the places in the sources it names.
#include "driver/reports.h"

#include "core/number_text.h"
#include "driver/output_files.h"
#include "driver/pipeline.h"
#include "driver/system.h"

namespace kova {

namespace {
constexpr int32_t Message_capacity = 0x6000;  // the driver's report, a stage's included
constinit stream_of<Message_capacity> Message_storage{};
stream* const Message = &Message_storage.s;
}  // namespace

void say(const array* a) { say_bytes(a->data(), static_cast<int32_t>(a->count)); }
void say_bytes(const uint8_t* bytes, int32_t n) {
  int32_t room = Message->size - Message->write;
  append_bytes(Message, bytes, n < room ? n : room);
}
void say_string(const char* s) { say_bytes(reinterpret_cast<const uint8_t*>(s), kernel_string_length(s)); }
void say_decimal(int32_t n) {
  stream_of<16> digits;
  write_int32_decimal(&digits.s, n);
  say_bytes(digits.s.data(), digits.s.write);
}

int32_t kernel_string_length(const char* s) {
  int32_t n = 0;
  while (s[n] != 0) n++;
  return n;
}

[[noreturn]] void finish_report(int32_t status) {
  remove_unfinished_outputs();
  _write_stream(2, Message);
  exit(status);
}

[[noreturn]] void fail(const array* message) {
  say("kova: "_a);
  say(message);
  say(Line_end);
  finish_report(1);
}

[[noreturn]] void fail_on_file(const array* what, const char* path, int32_t negative_errno) {
  say("kova: "_a);
  say(what);
  say(" '"_a);
  say_string(path);
  say("': "_a);
  stream_of<80> reason;
  append_reason(&reason.s, negative_errno);
  say_bytes(reason.s.data(), reason.s.write);
  say(Line_end);
  finish_report(1);
}

bool say_file_and_line(int32_t n) {
  int32_t line;
  const source_file* f = locate(Sources, Source_count, n, &line);
  if (f == nullptr) return false;
  say_string(f->path);
  say(":"_a);
  say_decimal(line);
  return true;
}

void say_place(int32_t n) {
  if (say_file_and_line(n)) say(": "_a);
}

void say_source_line(int32_t n) {
  slice text;
  if (!nth_line(Road.sources, n, &text)) return;
  say("    "_a);
  say_bytes(text.start, static_cast<int32_t>(text.end - text.start));
  say(Line_end);
}

}  // namespace kova
