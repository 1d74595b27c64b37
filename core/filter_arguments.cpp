// The filters' command line, one piece of code for all of them. A reply is
// put together in a buffer and written at once, so that it reaches its
// descriptor in one piece.
#include "core/filter_arguments.h"

#include "core/buffered.h"

namespace kova {

namespace {

constexpr int32_t Reply_capacity = 1024;  // the longest help text, in one write
constinit buffered_fd_of<Reply_capacity> Reply{{target(1), {0, 0, Reply_capacity}}, {}};

void reply_to(target to) { Reply.b.t = to; }
void say(const array* a) { write_buffered(&Reply.b, a); }
[[noreturn]] void end_reply(int32_t status) {
  flush(&Reply.b);
  exit(status);
}

bool only_argument_p(const array* a) { return Argc == 2 && kernel_string_matches_p(Argv[1], a); }

}  // namespace

void take_filter_arguments(const filter_description* filter) {
  if (Argc < 2) return;
  if (only_argument_p("--help"_a)) {
    reply_to(1);
    say(filter->summary);
    const array* modes[] = {" test       run the self-checks\n"_a, " --help     show this text\n"_a,
                            " --version  show the version\n"_a};
    for (const array* mode : modes) {
      say("  "_a);
      say(filter->name);
      say(mode);
    }
    end_reply(0);
  }
  if (only_argument_p("--version"_a)) {
    reply_to(1);
    say(filter->name);
    say(" (kova) "_a);
    say(Kova_version);
    say(Line_end);
    end_reply(0);
  }
  reply_to(2);
  say(filter->name);
  say(": reads standard input; give the file with <: "_a);
  say(filter->name);
  say(" < "_a);
  say(filter->input_example);
  say(Line_end);
  end_reply(Usage_status);
}

}  // namespace kova
