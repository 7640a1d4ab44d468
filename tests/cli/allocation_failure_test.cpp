// Every allocation a run makes, failing in turn: the run ends with status 2, the message that
// memory ran out and nothing written, or, where the program can do without what it asked for (a
// map of the input, the runtime's reserve for exceptions), with the whole output and status 0.
// A shim preloaded into grovin counts the allocations of a run as the program makes them, then
// fails the first, the second and so on, one a run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "run_grovin.h"

namespace {

const std::string code_lists_message =
    "grovin: error reading the code lists: Cannot allocate memory\n";
const std::string input_message = "grovin: error reading standard input: Cannot allocate memory\n";

// Blocks of 12, kept, and 13, dropped, until `size` bytes.
std::string trace(size_t size) {
  std::string text = "Probex capture\n";
  while (text.size() < size)
    text += "/* start TP 0x0C */\nkept line\n/* start TP 0x0D */\ndropped line\n";
  return text;
}

// Every other code from 1 to 201, each a range of its own, so that the code set grows.
std::vector<std::string> many_codes() {
  std::string list = "12";
  for (int code = 1; code <= 201; code += 2)
    list += "," + std::to_string(code);
  return {list};
}

struct allocation_case {
  const char *name;
  std::vector<std::string> args;
  std::string input;
  stdin_from in;
};

void PrintTo(const allocation_case &c, std::ostream *os) {
  *os << c.name;
}

// What a run of grovin ended with, in the order a run goes through: the code lists, then the
// input. Each failed allocation must end one of these ways.
enum class outcome { whole, code_lists_failed, input_failed, broken };

// Runs the case with the shim, failing allocation `fail` (0: none) of those that take more than
// `over` bytes, and counts them into `count_path`.
grovin_result run_with_shim(const allocation_case &c, unsigned long fail, const char *count_path,
                            size_t over = 0) {
  setenv("LD_PRELOAD", GROVIN_ALLOCATION_SHIM, 1);
  setenv("GROVIN_FAIL_ALLOCATION", std::to_string(fail).c_str(), 1);
  setenv("GROVIN_FAIL_ALLOCATION_OVER", std::to_string(over).c_str(), 1);
  setenv("GROVIN_ALLOCATION_COUNT", count_path, 1);
  grovin_result r = run_grovin({c.args, c.input, c.in});
  unsetenv("LD_PRELOAD");
  unsetenv("GROVIN_FAIL_ALLOCATION");
  unsetenv("GROVIN_FAIL_ALLOCATION_OVER");
  unsetenv("GROVIN_ALLOCATION_COUNT");
  return r;
}

// Both sweeps run grovin with the shim preloaded, which only a plain build on its own CPU allows.
struct allocation_failure_test : testing::TestWithParam<allocation_case> {
  void SetUp() override {
    if (sanitized)
      GTEST_SKIP()
          << "AddressSanitizer takes every allocation itself and must be the first library "
             "loaded, so the shim cannot be put in front of it";
    if (grovin_command().size() > 1)
      GTEST_SKIP() << "an emulator would take the preloaded shim as its own";
  }
};

TEST_P(allocation_failure_test, ends_with_the_message_or_the_whole_output) {
  const allocation_case &c = GetParam();
  char count_path[] = "/tmp/grovin-allocations-XXXXXX";
  const int count_fd = mkstemp(count_path);
  ASSERT_GE(count_fd, 0);
  const grovin_result plain = run_grovin({c.args, c.input, c.in});
  ASSERT_EQ(0, plain.status) << visible(plain.err);
  ASSERT_EQ(0, run_with_shim(c, 0, count_path).status);
  const unsigned long count = std::stoul(read_back(count_fd));
  unlink(count_path);
  ASSERT_GE(count, 3u) << "the shim counted no allocation of the run's own";
  std::vector<std::string> broken;
  outcome last = outcome::whole;
  for (unsigned long n = 1; n <= count; ++n) {
    const grovin_result r = run_with_shim(c, n, "/dev/null");
    const outcome now =
        r.status == 0 && r.out == plain.out && r.err.empty()            ? outcome::whole
        : r.status == 2 && r.out.empty() && r.err == code_lists_message ? outcome::code_lists_failed
        : r.status == 2 && r.out.empty() && r.err == input_message      ? outcome::input_failed
                                                                        : outcome::broken;
    // The code lists are read before the input: no failure once the input is read names them.
    if (now == outcome::broken ||
        (now == outcome::code_lists_failed && last == outcome::input_failed))
      broken.push_back("allocation " + std::to_string(n) + " of " + std::to_string(count) +
                       ": status " + std::to_string(r.status) + ", " +
                       std::to_string(r.out.size()) + " bytes written, error output " +
                       visible(r.err));
    if (now != outcome::whole)
      last = now;
  }
  EXPECT_EQ(0u, broken.size()) << testing::PrintToString(broken);
  EXPECT_EQ(outcome::input_failed, last) << "no allocation failed the filter's memory";
}

// The filter's own memory (its room of 128 KiB and more, the read buffer, a map window) is all
// that a run with these code lists takes in pieces of more than 100 KiB: each of those failing
// alone ends with the input's message, or with the whole output where the filter can do without
// it, never with the code lists' message, which the code lists' handler of memory that ran out
// would write if it were left in place for the filter.
TEST_P(allocation_failure_test, the_filters_memory_failing_alone_names_the_input) {
  const allocation_case &c = GetParam();
  constexpr size_t large = 100 * 1024;
  char count_path[] = "/tmp/grovin-allocations-XXXXXX";
  const int count_fd = mkstemp(count_path);
  ASSERT_GE(count_fd, 0);
  const grovin_result plain = run_grovin({c.args, c.input, c.in});
  ASSERT_EQ(0, plain.status) << visible(plain.err);
  ASSERT_EQ(0, run_with_shim(c, 0, count_path, large).status);
  const unsigned long count = std::stoul(read_back(count_fd));
  unlink(count_path);
  ASSERT_GE(count, 2u) << "the shim counted neither the filter's room nor its read buffer";
  for (unsigned long n = 1; n <= count; ++n) {
    const grovin_result r = run_with_shim(c, n, "/dev/null", large);
    if (r.status == 0 && r.out == plain.out && r.err.empty())
      continue;
    EXPECT_EQ(2, r.status) << "large allocation " << n << " of " << count;
    EXPECT_EQ("", r.out) << "large allocation " << n << " of " << count;
    EXPECT_EQ(input_message, r.err) << "large allocation " << n << " of " << count;
  }
}

// A small file, mapped; a pipe, read; a file of two map windows, the second mapped apart; and a
// code set that grows as its codes are read.
INSTANTIATE_TEST_SUITE_P(
    runs, allocation_failure_test,
    testing::Values(allocation_case{"small_file", {"12"}, trace(1000), stdin_from::file},
                    allocation_case{"pipe", {"12"}, trace(1 << 20), stdin_from::pipe},
                    allocation_case{
                        "file_of_two_windows", {"12"}, trace(40 << 20), stdin_from::file},
                    allocation_case{"many_codes", many_codes(), trace(1000), stdin_from::file}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
