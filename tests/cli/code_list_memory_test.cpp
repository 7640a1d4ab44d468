// Code lists too large for the memory grovin is allowed: the run ends with a message and a status,
// never with an uncaught std::bad_alloc, and writes nothing, so that no output looks like a
// selection that was only partly read. And under any limit on its address space or its stack, a
// run either writes everything or says what failed: it never ends by a signal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_grovin.h"

namespace {

constexpr int parameters = 12;
constexpr int codes_each = 10000;

// 120 000 codes that are never neighbours, so that each is a range of its own: 100000, 100002
// and so on, six digits each, in parameters short enough for the system to pass.
std::vector<std::string> many_codes() {
  std::vector<std::string> args;
  int code = 100000;
  for (int p = 0; p < parameters; ++p) {
    std::string list;
    for (int i = 0; i < codes_each; ++i, code += 2)
      list += (i > 0 ? "," : "") + std::to_string(code);
    args.push_back(list);
  }
  return args;
}

// Parameters as long as those, all naming code 12: the same command line, one range to hold.
std::vector<std::string> one_code_as_long() {
  std::string list = "000012";
  for (int i = 1; i < codes_each; ++i)
    list += ",000012";
  return std::vector<std::string>(parameters, list);
}

const std::string header = "Probex capture\n";
const std::string twelve = "/* start TP 0x0C */\ntwelve\n";
const std::string first_of_many = "/* start TP 0x186A0 */\none hundred thousand\n";
const std::string input = header + twelve + first_of_many;

constexpr rlim_t mib = rlim_t{1} << 20;

// The smallest address space, to a MiB, in which grovin runs with the command line of
// one_code_as_long(): what the program, its libraries and its arguments take. 0 when there is
// none up to 256 MiB.
rlim_t smallest_address_space() {
  for (rlim_t limit = 4 * mib; limit <= 256 * mib; limit += mib) {
    parent_state parent;
    parent.address_space = limit;
    const grovin_result r =
        run_grovin({one_code_as_long(), input, stdin_from::file, stdout_to::file, parent});
    if (r.status == 0 && r.out == banner + header + twelve)
      return limit;
  }
  return 0;
}

TEST(code_list_memory, many_codes_run_where_there_is_room) {
  const grovin_result r = run_grovin({many_codes(), input});
  EXPECT_EQ(visible(banner + header + first_of_many), visible(r.out));
  EXPECT_EQ("", r.err);
  EXPECT_EQ(0, r.status);
}

// 120 000 ranges take megabytes more than one range does: in the room that one needs, they
// cannot all be held.
TEST(code_list_memory, too_many_codes_for_the_room_end_with_a_message) {
  if (sanitized)
    GTEST_SKIP() << "AddressSanitizer's shadow memory needs more address space than the limit";
  if (grovin_command().size() > 1)
    GTEST_SKIP() << "an emulator needs more address space than the limit";
  const rlim_t limit = smallest_address_space();
  ASSERT_NE(0u, limit) << "grovin never ran under a limit on its address space";
  parent_state parent;
  parent.address_space = limit;
  const grovin_result r =
      run_grovin({many_codes(), input, stdin_from::file, stdout_to::file, parent});
  EXPECT_EQ("", visible(r.out));
  EXPECT_EQ("grovin: error reading the code lists: Cannot allocate memory\n", r.err);
  EXPECT_EQ(2, r.status); // 134, SIGABRT, for an uncaught std::bad_alloc
}

// A run of 1 MiB or so: blocks of code 12 and of code 100000 between blocks of neither, so that
// either selection writes many pieces, copied and in place.
struct trace {
  std::string input = header;
  std::string twelves = header;    // what `grovin 12` keeps of it
  std::string many_codes = header; // and what the 120 000 codes keep
};

trace long_trace() {
  const std::string other = "/* start TP 0x0D */\n" + std::string(1500, 'd') + "\n";
  trace t;
  for (int i = 0; t.input.size() < (size_t{1} << 20); ++i) {
    const std::string mine = i % 3 == 0 ? twelve + std::string(i * 37 % 3000, 't') + "\n" : twelve;
    t.input += mine + other + first_of_many + other;
    t.twelves += mine;
    t.many_codes += first_of_many;
  }
  return t;
}

bool ends_with(const std::string &text, std::string_view end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Whether a run under a limit kept its promise: status 0 and the whole output, or status 2 and a
// message that memory ran out with nothing written, since a run takes the memory it needs before
// its first byte. (Nothing is stricter than an exact prefix of the whole: it also catches a run
// that wrote everything and then failed for want of memory it did not need.) A start that the
// loader refuses, before grovin runs, is no run of grovin's. Returns what broke it, or nothing.
std::string broken_promise(const grovin_result &r, const std::string &whole) {
  const bool one_line = r.err.find('\n') == r.err.size() - 1;
  if (r.status == 0 && r.out == whole && r.err.empty())
    return "";
  if (r.status == 2 && r.out.empty() && one_line && ends_with(r.err, ": Cannot allocate memory\n"))
    return "";
  if (r.status == 127 && r.out.empty() &&
      r.err.find("error while loading shared libraries") != std::string::npos)
    return "";
  const bool prefix = whole.compare(0, r.out.size(), r.out) == 0;
  return "status " + std::to_string(r.status) + ", " + std::to_string(r.out.size()) + " of " +
         std::to_string(whole.size()) + " bytes written" + (prefix ? "" : ", not a prefix") +
         ", error output " + visible(r.err);
}

struct limited_run {
  const char *name;
  std::vector<std::string> args;
  std::string input;
  stdin_from in;
  std::string whole; // the output of the run without a limit
};

std::vector<limited_run> limited_runs() {
  const trace t = long_trace();
  const std::vector<std::string> one = {"12"};
  return {
      {"one code, three lines", one, input, stdin_from::file, banner + header + twelve},
      {"one code, 1 MiB file", one, t.input, stdin_from::file, banner + t.twelves},
      {"one code, 1 MiB pipe", one, t.input, stdin_from::pipe, banner + t.twelves},
      {"120 000 codes, three lines", many_codes(), input, stdin_from::file,
       banner + header + first_of_many},
      {"120 000 codes, 1 MiB file", many_codes(), t.input, stdin_from::file, banner + t.many_codes},
      {"120 000 codes, 1 MiB pipe", many_codes(), t.input, stdin_from::pipe, banner + t.many_codes},
  };
}

// Each run of `runs` under the limits `limited` sets; every one that broke its promise, with
// the limit it ran under.
template <class limit_setter>
std::vector<std::string> broken_runs(const std::vector<limited_run> &runs,
                                     const std::vector<rlim_t> &limits, limit_setter limited) {
  std::vector<std::string> broken;
  for (const rlim_t limit : limits)
    for (const limited_run &run : runs) {
      parent_state parent;
      limited(parent, limit);
      const grovin_result r = run_grovin({run.args, run.input, run.in, stdout_to::file, parent});
      if (const std::string why = broken_promise(r, run.whole); !why.empty())
        broken.push_back(std::string(run.name) + " under " + std::to_string(limit / 1024) +
                         " KiB: " + why);
    }
  return broken;
}

// Where the address space gives out, a map, a buffer or a page of stack may be what cannot be
// had: every 256 KiB from the least limit in which one code runs up to 16 MiB more, each run
// writes everything or says what failed.
TEST(limits, every_address_space_limit_ends_in_output_or_a_message) {
  if (sanitized)
    GTEST_SKIP() << "AddressSanitizer's shadow memory needs more address space than the limits";
  if (grovin_command().size() > 1)
    GTEST_SKIP() << "an emulator needs more address space than the limits";
  constexpr rlim_t step = 256 * 1024;
  rlim_t least = 4 * mib;
  for (;; least += step) {
    ASSERT_LE(least, 256 * mib) << "grovin never ran under a limit on its address space";
    parent_state parent;
    parent.address_space = least;
    const grovin_result r = run_grovin({{"12"}, input, stdin_from::file, stdout_to::file, parent});
    if (r.status == 0 && r.out == banner + header + twelve)
      break;
  }
  std::vector<rlim_t> limits;
  for (rlim_t limit = least; limit <= least + 16 * mib; limit += step)
    limits.push_back(limit);
  const std::vector<std::string> broken =
      broken_runs(limited_runs(), limits,
                  [](parent_state &parent, rlim_t limit) { parent.address_space = limit; });
  EXPECT_EQ(0u, broken.size()) << broken.size() << " runs broke their promise, the first "
                               << ::testing::PrintToString(std::vector<std::string>(
                                      broken.begin(),
                                      broken.begin() + std::min<size_t>(8, broken.size())));
}

// grovin's stack stays small: a run needs no more than a small stack limit leaves it.
TEST(limits, every_stack_limit_ends_in_output_or_a_message) {
  std::vector<rlim_t> limits;
  for (rlim_t limit = 128 * 1024; limit <= 512 * 1024; limit += 32 * 1024)
    limits.push_back(limit);
  std::vector<limited_run> runs = limited_runs();
  // 120 000 codes are more than the system passes to a program whose stack is limited so.
  runs.resize(3);
  const std::vector<std::string> broken =
      broken_runs(runs, limits, [](parent_state &parent, rlim_t limit) { parent.stack = limit; });
  EXPECT_EQ(0u, broken.size()) << broken.size() << " runs broke their promise, the first "
                               << ::testing::PrintToString(std::vector<std::string>(
                                      broken.begin(),
                                      broken.begin() + std::min<size_t>(8, broken.size())));
}

} // namespace
