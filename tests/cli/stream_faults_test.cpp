// Failing standard streams: a failed read or write is never reported as success.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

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
  EXPECT_EQ("grovin: error writing standard output: No space left on device\n", r.err);
  EXPECT_EQ(2, r.status);
}

TEST(stream_faults, full_disk_with_large_output_stops_at_the_first_error) {
  const grovin_result r = run_grovin({{"12"}, big_input(), stdin_from::pipe, stdout_to::dev_full});
  EXPECT_EQ("grovin: error writing standard output: No space left on device\n", r.err);
  EXPECT_EQ(2, r.status);
}

TEST(stream_faults, full_disk_on_usage_text) {
  const grovin_result r = run_grovin({{}, "", stdin_from::file, stdout_to::dev_full});
  EXPECT_EQ("grovin: error writing standard output: No space left on device\n", r.err);
  EXPECT_EQ(2, r.status);
}

struct banner_case {
  const char *name;
  std::vector<std::string> args;
  std::string input;
};

void PrintTo(const banner_case &c, std::ostream *os) {
  *os << c.name;
}

struct full_disk_on_the_banner : testing::TestWithParam<banner_case> {};

// Runs where the banner, with the parser's messages, is all there is to write: the filter writes
// nothing after it, or never runs, so only the banner's own write can tell of the full disk. An
// empty selection too ends with the write error, not with 26.
TEST_P(full_disk_on_the_banner, is_a_write_error) {
  const banner_case &c = GetParam();
  const grovin_result r = run_grovin({c.args, c.input, stdin_from::file, stdout_to::dev_full});
  EXPECT_EQ("grovin: error writing standard output: No space left on device\n", r.err);
  EXPECT_EQ(2, r.status);
}

INSTANTIATE_TEST_SUITE_P(alone, full_disk_on_the_banner,
                         testing::Values(banner_case{"empty_input", {"12"}, ""},
                                         banner_case{
                                             "dropped_block_only", {"12"}, "/* start TP 0x0D\nx\n"},
                                         banner_case{"empty_selection", {"x"}, ""},
                                         banner_case{"unreadable_code_list", {"abc"}, ""}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(stream_faults, closed_standard_output) {
  const grovin_result r = run_grovin({{"12"}, "x\n", stdin_from::file, stdout_to::closed});
  EXPECT_EQ("grovin: error writing standard output: Bad file descriptor\n", r.err);
  EXPECT_EQ(2, r.status);
}

TEST(stream_faults, directory_as_standard_input_keeps_what_was_written) {
  const grovin_result r = run_grovin({{"12"}, "", stdin_from::directory});
  EXPECT_EQ(banner, r.out);
  EXPECT_EQ("grovin: error reading standard input: Is a directory\n", r.err);
  EXPECT_EQ(2, r.status);
}

TEST(stream_faults, closed_standard_input) {
  const grovin_result r = run_grovin({{"12"}, "", stdin_from::closed});
  EXPECT_EQ(banner, r.out);
  EXPECT_EQ("grovin: error reading standard input: Bad file descriptor\n", r.err);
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

// A regular file holding `text`, at its start.
int file_holding(const std::string &text) {
  const int fd = temp_file();
  EXPECT_EQ(static_cast<ssize_t>(text.size()), write(fd, text.data(), text.size()));
  lseek(fd, 0, SEEK_SET);
  return fd;
}

struct parent_case {
  const char *name;
  parent_state parent;
};

void PrintTo(const parent_case &c, std::ostream *os) {
  *os << c.name;
}

struct broken_pipe : testing::TestWithParam<parent_case> {};

// The quiet end holds whatever the parent did to SIGPIPE: with the signal blocked, a write to
// the closed pipe would fail with EPIPE and be reported as a write error. The output is far more
// than the pipe holds, so grovin is still writing when the reader leaves after one byte.
TEST_P(broken_pipe, ends_quietly_whatever_the_parent_left) {
  const parent_case &c = GetParam();
  std::signal(SIGPIPE, SIG_IGN); // the test's own read end closes under nothing it writes
  const int in = file_holding(big_input());
  int pipe_fds[2];
  ASSERT_EQ(0, pipe2(pipe_fds, O_CLOEXEC));
  const int err = temp_file();
  const pid_t pid = start_grovin({"12"}, in, pipe_fds[1], err, 10, c.parent);
  close(in);
  close(pipe_fds[1]);
  char first = 0;
  EXPECT_EQ(1, read(pipe_fds[0], &first, 1));
  close(pipe_fds[0]);
  const int status = wait_grovin(pid);
  EXPECT_EQ(banner[0], first);
  EXPECT_EQ("", read_back(err));
  EXPECT_EQ(141, status); // 128 + SIGPIPE
}

INSTANTIATE_TEST_SUITE_P(
    sigpipe, broken_pipe,
    testing::Values(parent_case{"as_is", {}}, parent_case{"ignored", {{}, {SIGPIPE}}},
                    parent_case{"blocked", {{SIGPIPE}, {}}},
                    parent_case{"blocked_and_ignored", {{SIGPIPE}, {SIGPIPE}}}),
    [](const auto &info) { return std::string(info.param.name); });

const std::string too_large = "grovin: error writing standard output: File too large\n";

struct file_size_case {
  const char *name;
  stdin_from in;
  parent_state parent; // what the parent did to SIGXFSZ
  std::string err;
  int status;
};

void PrintTo(const file_size_case &c, std::ostream *os) {
  *os << c.name;
}

struct file_size_limit : testing::TestWithParam<file_size_case> {};

// A limit on the size of the files grovin writes (ulimit -f) ends it by SIGXFSZ once its output
// reaches the limit, as it ends any program; with the signal ignored or blocked, the write that
// finds no room fails, as a full disk's does. Either way the output holds exactly what the limit
// let in.
TEST_P(file_size_limit, output_stops_at_the_limit) {
  const file_size_case &c = GetParam();
  constexpr rlim_t limit = 64 * 1024;
  const std::string input = big_input(); // blocks of code 12 only: all of it is kept
  parent_state parent = c.parent;
  parent.file_size = limit;
  const grovin_result r = run_grovin({{"12"}, input, c.in, stdout_to::file, parent});
  EXPECT_EQ(visible((banner + input).substr(0, limit)), visible(r.out));
  EXPECT_EQ(c.err, r.err);
  EXPECT_EQ(c.status, r.status);
}

INSTANTIATE_TEST_SUITE_P(
    ulimit_f, file_size_limit,
    testing::Values(
        file_size_case{"mapped_input", stdin_from::file, {}, "", 153},
        file_size_case{"read_input", stdin_from::pipe, {}, "", 153},
        file_size_case{"signal_ignored", stdin_from::file, {{}, {SIGXFSZ}}, too_large, 2},
        file_size_case{"signal_blocked", stdin_from::file, {{SIGXFSZ}, {}}, too_large, 2}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
