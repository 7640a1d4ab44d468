// Standard streams left non-blocking by whoever started grovin: a read that finds no data yet,
// or a write that finds no room yet, is no error. Behind a slow peer on a non-blocking pipe the
// output is byte for byte that of a blocking run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>

#include "run_grovin.h"

namespace {

// Three MiB of blocks, three in four kept: the output outgrows a pipe's buffer, even an enlarged
// one, so a slow reader makes grovin's writes find a full pipe.
std::string big_trace() {
  std::string text = "Probex capture\n";
  for (int i = 0; text.size() < (3 << 20); ++i)
    text += std::string("/* start TP 0x") + (i % 4 == 3 ? "0D" : "0C") + " */\nline " +
            std::to_string(i) + " of the trace, kept or dropped with its block\n";
  return text;
}

// A pipe whose two ends are non-blocking. O_NONBLOCK belongs to the open file, so the end that
// grovin gets as its standard stream stays non-blocking; close-on-exec is the descriptor's own
// and goes with the copy that grovin gets, so the test's end is not inherited.
void nonblocking_pipe(int fds[2]) {
  ASSERT_EQ(0, pipe2(fds, O_NONBLOCK | O_CLOEXEC));
}

void pause_briefly() {
  std::this_thread::sleep_for(std::chrono::microseconds(20));
}

// Plays the slow peer: writes `input` to `feed` in pieces of many sizes with a pause after each,
// and reads `drain` to its end, starting only after grovin has had time to fill the pipe, then a
// piece at a time with pauses. Either descriptor may be -1; both are closed at the end.
std::string pump(int feed, const std::string &input, int drain) {
  using clock = std::chrono::steady_clock;
  const clock::time_point drain_from = clock::now() + std::chrono::milliseconds(200);
  std::string output;
  size_t fed = 0;
  for (unsigned piece = 0; feed >= 0 || drain >= 0; ++piece) {
    pollfd ready[2] = {{feed, POLLOUT, 0}, {clock::now() >= drain_from ? drain : -1, POLLIN, 0}};
    poll(ready, 2, 10);
    if (ready[0].revents != 0) {
      const size_t size = std::min<size_t>(1 + piece * 2654435761u % 4000, input.size() - fed);
      const ssize_t n = write(feed, input.data() + fed, size);
      if (n > 0)
        fed += static_cast<size_t>(n);
      if (fed == input.size() || (n < 0 && errno != EAGAIN)) {
        close(feed);
        feed = -1;
      }
      pause_briefly();
    }
    if (ready[1].revents != 0) {
      char chunk[4096];
      const ssize_t n = read(drain, chunk, sizeof chunk);
      if (n > 0)
        output.append(chunk, static_cast<size_t>(n));
      if (n == 0 || (n < 0 && errno != EAGAIN)) {
        close(drain);
        drain = -1;
      }
      pause_briefly();
    }
  }
  return output;
}

struct slow_case {
  const char *name;
  bool input_pipe;  // else a file
  bool output_pipe; // else a file
};

void PrintTo(const slow_case &c, std::ostream *os) {
  *os << c.name;
}

struct slow_streams : testing::TestWithParam<slow_case> {};

TEST_P(slow_streams, output_is_that_of_a_blocking_run) {
  const slow_case &c = GetParam();
  std::signal(SIGPIPE, SIG_IGN); // a grovin that ended early must not end the test
  const std::string input = big_trace();
  const grovin_result blocking = run_grovin({{"12"}, input});
  ASSERT_EQ(0, blocking.status);

  int in_pipe[2] = {-1, -1};
  int out_pipe[2] = {-1, -1};
  int in = -1;
  int out = -1;
  if (c.input_pipe) {
    nonblocking_pipe(in_pipe);
    in = in_pipe[0];
  } else {
    in = temp_file();
    ASSERT_EQ(static_cast<ssize_t>(input.size()), write(in, input.data(), input.size()));
    lseek(in, 0, SEEK_SET);
  }
  if (c.output_pipe) {
    nonblocking_pipe(out_pipe);
    out = out_pipe[1];
  } else {
    out = temp_file();
  }
  const int err = temp_file();

  const pid_t pid = start_grovin({"12"}, in, out, err, 30);
  close(in);
  if (c.output_pipe)
    close(out);
  std::string output = pump(in_pipe[1], input, out_pipe[0]);
  const int status = wait_grovin(pid);
  if (!c.output_pipe)
    output = read_back(out);

  EXPECT_EQ("", read_back(err));
  EXPECT_EQ(0, status);
  EXPECT_EQ(blocking.out.size(), output.size());
  EXPECT_TRUE(blocking.out == output) << "the output differs from a blocking run's";
}

INSTANTIATE_TEST_SUITE_P(non_blocking, slow_streams,
                         testing::Values(slow_case{"input", true, false},
                                         slow_case{"output", false, true},
                                         slow_case{"input_and_output", true, true}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
