// Failing standard streams: a failed read or write is never reported as success.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <ostream>
#include <string>
#include <sys/wait.h>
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

// Short blocks of 12, kept, between blocks of 13, dropped: each kept block is copied, and the
// copies fill and go out three times, so that the second and the third write come in the middle
// of the run. The start lines' codes follow the marker as `kept_code` and `dropped_code` show
// them (%X for the code).
std::string start_line(const std::string &shape, const char *code) {
  const size_t at = shape.find("%X");
  return "/* start TP 0x" + shape.substr(0, at) + code + shape.substr(at + 2);
}

std::string copied_blocks(const std::string &kept_code, const std::string &dropped_code) {
  const std::string kept = start_line(kept_code, "000C");
  const std::string dropped = start_line(dropped_code, "000D");
  std::string text = "head\n";
  while (text.size() < 480000)
    text += kept + "\n" + std::string(60, 'k') + "\n" + dropped + "\ndropped\n";
  return text;
}

// The usual start lines; a blank before every code, so that the one reader reads each; and a
// blank before the kept blocks' codes only, so that the judge reads the dropped blocks' start
// lines in batches that the one reader reads the others of.
std::string usual_blocks() {
  return copied_blocks("%X", "%X");
}
std::string odd_blocks() {
  return copied_blocks(" %X */", " %X */");
}
std::string odd_kept_blocks() {
  return copied_blocks(" %X */", "%X");
}

// 131 kept blocks of 1000 bytes, which fill the copies but for 72 bytes, then one more at the
// end of the input, added with the input's last bytes: it finds no room, so the copies go out
// as it is added.
std::string last_piece_finds_no_room() {
  const std::string kept = "/* start TP 0x000C\n" + std::string(980, 'k') + "\n";
  std::string text;
  for (int i = 0; i < 131; ++i)
    text += kept + "/* start TP 0x000D\nd\n";
  return text + kept;
}

// Whether strace is here and may trace.
bool strace_works() {
  return std::system("strace -qq -o /dev/null true >/dev/null 2>&1") == 0;
}

// `grovin 12` over `input`, mapped from a file or read from a pipe, under strace, which makes
// the call that `inject` names fail.
grovin_result run_injected(const std::string &inject, const std::string &input, stdin_from in) {
  int feed[2] = {-1, -1};
  const int in_fd = in == stdin_from::file ? file_holding(input) : pipe(feed) == 0 ? feed[0] : -1;
  const int out = temp_file();
  const int err = temp_file();
  std::vector<std::string> words = {
      "strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=writev", "-e", "inject=" + inject};
  for (const std::string &word : grovin_command())
    words.push_back(word);
  words.emplace_back("12");
  std::vector<char *> argv;
  for (std::string &word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (feed[1] >= 0)
      close(feed[1]);
    dup2(in_fd, 0);
    dup2(out, 1);
    dup2(err, 2);
    // LeakSanitizer stops the threads with ptrace at exit, which it cannot under strace.
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(in_fd);
  if (feed[1] >= 0) {
    // grovin may stop reading at the failed write: the rest of the input is not wanted.
    const auto old = signal(SIGPIPE, SIG_IGN);
    for (size_t done = 0; done < input.size();) {
      const ssize_t n = write(feed[1], input.data() + done, input.size() - done);
      if (n <= 0)
        break;
      done += static_cast<size_t>(n);
    }
    close(feed[1]);
    signal(SIGPIPE, old);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  lseek(out, 0, SEEK_SET);
  lseek(err, 0, SEEK_SET);
  return {read_back(out), read_back(err),
          WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)};
}

struct failed_write_case {
  const char *name;
  stdin_from in;
  const char *inject;
  const char *err;
  std::string (*input)() = usual_blocks;
};

void PrintTo(const failed_write_case &c, std::ostream *os) {
  *os << c.name;
}

struct failed_write : testing::TestWithParam<failed_write_case> {};

// A write that fails in the middle of the run, when the copies are full, ends it with the error,
// even where the writes after it would succeed; the output holds what went out before. A bad
// address (EFAULT) from a write of a mapped input is the map's page that failed, a read error;
// from a read input, it is the write's own. The write fails where the batch judge or the one
// reader ends a kept block, or where the last bytes at hand are added.
TEST_P(failed_write, in_the_middle_ends_the_run) {
  if (!strace_works())
    GTEST_SKIP() << "strace is not installed (Debian: strace), or may not trace here";
  const failed_write_case &c = GetParam();
  const std::string input = c.input();
  const grovin_result whole = run_grovin({{"12"}, input, c.in});
  ASSERT_EQ(0, whole.status) << whole.err;
  const grovin_result r = run_injected(c.inject, input, c.in);
  EXPECT_EQ(c.err, r.err);
  EXPECT_EQ(2, r.status);
  EXPECT_LT(r.out.size(), whole.out.size());
  EXPECT_EQ(whole.out.substr(0, r.out.size()), r.out);
}

const char *const write_eio = "grovin: error writing standard output: Input/output error\n";
const char *const write_efault = "grovin: error writing standard output: Bad address\n";
const char *const read_eio = "grovin: error reading standard input: Input/output error\n";

INSTANTIATE_TEST_SUITE_P(
    strace, failed_write,
    testing::Values(failed_write_case{"mapped_second_write", stdin_from::file,
                                      "writev:error=EIO:when=2", write_eio},
                    failed_write_case{"mapped_third_write", stdin_from::file,
                                      "writev:error=EIO:when=3", write_eio},
                    failed_write_case{"mapped_bad_address", stdin_from::file,
                                      "writev:error=EFAULT:when=2", read_eio},
                    failed_write_case{"mapped_one_reader", stdin_from::file,
                                      "writev:error=EIO:when=2", write_eio, odd_blocks},
                    failed_write_case{"mapped_judge_and_reader", stdin_from::file,
                                      "writev:error=EIO:when=2", write_eio, odd_kept_blocks},
                    failed_write_case{"mapped_last_piece", stdin_from::file,
                                      "writev:error=EIO:when=2", write_eio,
                                      last_piece_finds_no_room},
                    failed_write_case{"read_last_piece", stdin_from::pipe,
                                      "writev:error=EIO:when=2", write_eio,
                                      last_piece_finds_no_room},
                    failed_write_case{"read_second_write", stdin_from::pipe,
                                      "writev:error=EIO:when=2", write_eio},
                    failed_write_case{"read_bad_address", stdin_from::pipe,
                                      "writev:error=EFAULT:when=2", write_efault}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
