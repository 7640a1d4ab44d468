// Reads that bring less than they asked for and writes that take less than they were given are
// gone on with, never reported: a shim preloaded into grovin cuts every read of standard input
// to a third and every writev to standard output to half of its first piece. The output is that
// of a run without it, whole, with status 0.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "run_grovin.h"

namespace {

// Blocks of 12, kept, and 13, dropped, of many sizes, until `size` bytes: pieces of every length.
std::string trace(size_t size) {
  std::string text = "Probex capture\n";
  for (int i = 0; text.size() < size; ++i)
    text += std::string(i % 2 == 0 ? "/* start TP 0x0C */\n" : "/* start TP 0x0D */\n") +
            std::string(static_cast<size_t>(i * 37 % 3000), 'k') + "\n";
  return text;
}

struct short_calls_case {
  const char *name;
  stdin_from in;
};

void PrintTo(const short_calls_case &c, std::ostream *os) {
  *os << c.name;
}

struct short_calls_test : testing::TestWithParam<short_calls_case> {};

TEST_P(short_calls_test, are_finished_not_reported) {
  if (sanitized)
    GTEST_SKIP() << "AddressSanitizer's own read and writev, built into grovin, come before any "
                    "preloaded library, so the shim would cut nothing";
  if (grovin_command().size() > 1)
    GTEST_SKIP() << "an emulator would take the preloaded shim as its own";
  const short_calls_case &c = GetParam();
  const std::string input = trace(3 << 20);
  const grovin_result plain = run_grovin({{"12"}, input, c.in});
  ASSERT_EQ(0, plain.status) << visible(plain.err);
  setenv("LD_PRELOAD", GROVIN_SHORT_CALLS_SHIM, 1);
  const grovin_result r = run_grovin({{"12"}, input, c.in});
  unsetenv("LD_PRELOAD");
  EXPECT_EQ("", r.err);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(plain.out.size(), r.out.size());
  EXPECT_TRUE(plain.out == r.out) << "the output differs from that of whole calls";
}

INSTANTIATE_TEST_SUITE_P(inputs, short_calls_test,
                         testing::Values(short_calls_case{"mapped_file", stdin_from::file},
                                         short_calls_case{"pipe", stdin_from::pipe}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
