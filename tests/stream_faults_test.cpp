// Failing standard streams: a failed read or write is never reported as success.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "run_grovin.h"

namespace {

std::string big_input() {
  std::string text;
  while (text.size() < (8 << 20))
    text += "/* start TP 0x0C\nsome trace text that is kept, line after line\n";
  return text;
}

TEST(stream_faults, full_disk_with_small_output) {
  const grovin_result r = run_grovin({{"12"}, "x\n", stdin_from::file, stdout_to::dev_full});
  EXPECT_EQ("error writing standard output: No space left on device\n", r.err);
  EXPECT_EQ(2, r.status);
}

TEST(stream_faults, full_disk_with_large_output_stops_at_the_first_error) {
  const grovin_result r = run_grovin({{"12"}, big_input(), stdin_from::pipe, stdout_to::dev_full});
  EXPECT_EQ("error writing standard output: No space left on device\n", r.err);
  EXPECT_EQ(2, r.status);
}

TEST(stream_faults, full_disk_on_usage_text) {
  const grovin_result r = run_grovin({{}, "", stdin_from::file, stdout_to::dev_full});
  EXPECT_EQ("error writing standard output: No space left on device\n", r.err);
  EXPECT_EQ(2, r.status);
}

TEST(stream_faults, closed_standard_output) {
  const grovin_result r = run_grovin({{"12"}, "x\n", stdin_from::file, stdout_to::closed});
  EXPECT_EQ("error writing standard output: Bad file descriptor\n", r.err);
  EXPECT_EQ(2, r.status);
}

TEST(stream_faults, directory_as_standard_input_keeps_what_was_written) {
  const grovin_result r = run_grovin({{"12"}, "", stdin_from::directory});
  EXPECT_EQ(banner, r.out);
  EXPECT_EQ("error reading standard input: Is a directory\n", r.err);
  EXPECT_EQ(2, r.status);
}

TEST(stream_faults, closed_standard_input) {
  const grovin_result r = run_grovin({{"12"}, "", stdin_from::closed});
  EXPECT_EQ(banner, r.out);
  EXPECT_EQ("error reading standard input: Bad file descriptor\n", r.err);
  EXPECT_EQ(2, r.status);
}

TEST(stream_faults, empty_selection_reads_no_input) {
  const grovin_result r = run_grovin({{"x"}, "", stdin_from::closed});
  EXPECT_EQ(banner, r.out);
  EXPECT_EQ("no minor codes specified.\n", r.err);
  EXPECT_EQ(26, r.status);
}

// A reader that goes away ends the run quietly, as for any filter. The input never ends, so only
// the closed pipe downstream can stop the run, and it must within a second (it takes a few
// milliseconds); `timeout` turns anything slower into a failure.
TEST(stream_faults, broken_pipe_ends_quietly) {
  std::string words;
  for (const std::string &word : grovin_command())
    words += " '" + word + "'";
  const std::string script =
      "bash -c 'err=$(mktemp); yes \"/* start TP 0x0C\" | timeout 1 \"$@\" 12 2>\"$err\""
      " | head -c 1 >/dev/null; status=${PIPESTATUS[1]}; cat \"$err\"; rm -f \"$err\";"
      " echo status $status' bash" +
      words;
  FILE *shell = popen(script.c_str(), "r");
  ASSERT_NE(nullptr, shell);
  std::string printed;
  char chunk[256];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, shell)) > 0;)
    printed.append(chunk, n);
  pclose(shell);
  EXPECT_EQ("status 141\n", printed); // 128 + SIGPIPE, and nothing on standard error
}

} // namespace
