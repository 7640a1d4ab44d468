// Standard output a socket that keeps message boundaries (SOCK_SEQPACKET, SOCK_DGRAM): each write
// is one message, and one longer than the socket's send buffer is refused whole (EMSGSIZE)
// instead of being cut short. grovin writes in pieces the socket takes, and a reader that joins
// the messages gets every byte, in order.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <ostream>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "run_grovin.h"

namespace {

// Six MiB of blocks, most kept: a mapped input is written in slices of 2 MiB, far more than a
// socket's send buffer, and a read input 128 KiB at a time.
struct filtered_trace {
  std::string input;
  std::string output;
};

filtered_trace make_trace() {
  filtered_trace trace{"Probex capture\n", "Probex capture\n"};
  const std::string line(120, '.');
  for (int i = 0; trace.input.size() < (6 << 20); ++i) {
    const bool kept = i % 8 != 7;
    std::string block = std::string("/* start TP 0x") + (kept ? "0C" : "0D") + " */\n";
    for (int n = 0; n < 40; ++n)
      block += std::to_string(i) + line + "\n";
    trace.input += block;
    if (kept)
      trace.output += block;
  }
  return trace;
}

struct packet_case {
  const char *name;
  int type;        // of the socket pair
  bool input_pipe; // else a regular file, which is mapped
  int send_buffer; // SO_SNDBUF of grovin's end, or 0 to leave it
};

void PrintTo(const packet_case &c, std::ostream *os) {
  *os << c.name;
}

// The exit status of a child that has ended, or -1 while it runs.
int ended(pid_t pid) {
  int wait_status = 0;
  if (waitpid(pid, &wait_status, WNOHANG) != pid)
    return -1;
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

// Joins the messages that arrive at `fd` until grovin has ended and none is left. A datagram
// socket shows no end when its peer closes, so the end is grovin's exit: every message it sent
// is queued here by then. Returns the exit status.
int collect(int fd, pid_t pid, std::string &joined) {
  std::vector<char> message(size_t{8} << 20); // more than any send buffer
  int status = -1;
  for (;;) {
    const ssize_t n = recv(fd, message.data(), message.size(), MSG_DONTWAIT | MSG_TRUNC);
    if (n > static_cast<ssize_t>(message.size())) {
      ADD_FAILURE() << "a message of " << n << " bytes was cut";
      return -1;
    }
    if (n > 0) {
      joined.append(message.data(), static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
      return -1;
    if (status >= 0 || n == 0) // nothing left of an ended run, or the peer closed
      return status >= 0 ? status : wait_grovin(pid);
    status = ended(pid);
    if (status < 0) {
      pollfd ready = {fd, POLLIN, 0};
      poll(&ready, 1, 20);
    }
  }
}

struct packet_output : testing::TestWithParam<packet_case> {};

TEST_P(packet_output, every_byte_arrives_in_order) {
  const packet_case &c = GetParam();
  std::signal(SIGPIPE, SIG_IGN); // feeding a grovin that ended early must not end the test
  static const filtered_trace trace = make_trace();
  int sockets[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, c.type | SOCK_CLOEXEC, 0, sockets));
  if (c.send_buffer != 0) {
    ASSERT_EQ(0,
              setsockopt(sockets[0], SOL_SOCKET, SO_SNDBUF, &c.send_buffer, sizeof c.send_buffer));
  }
  int feed = -1;
  int in = -1;
  if (c.input_pipe) {
    int pipe_fds[2];
    ASSERT_EQ(0, pipe2(pipe_fds, O_CLOEXEC));
    in = pipe_fds[0];
    feed = pipe_fds[1];
  } else {
    in = temp_file();
    ASSERT_EQ(static_cast<ssize_t>(trace.input.size()),
              write(in, trace.input.data(), trace.input.size()));
    lseek(in, 0, SEEK_SET);
  }
  const int err = temp_file();
  const pid_t pid = start_grovin({"12"}, in, sockets[0], err, 30);
  close(in);
  close(sockets[0]);
  std::thread feeder;
  if (feed >= 0) {
    feeder = std::thread([&] {
      for (size_t done = 0; done < trace.input.size();) {
        const ssize_t n = write(feed, trace.input.data() + done, trace.input.size() - done);
        if (n <= 0)
          break;
        done += static_cast<size_t>(n);
      }
      close(feed);
    });
  }
  std::string out;
  const int status = collect(sockets[1], pid, out);
  if (feeder.joinable())
    feeder.join();
  close(sockets[1]);
  EXPECT_EQ("", read_back(err));
  EXPECT_EQ(0, status);
  EXPECT_EQ(banner.size() + trace.output.size(), out.size());
  EXPECT_TRUE(banner + trace.output == out) << "the bytes that arrived differ from the output";
}

// A send buffer of 4096 bytes refuses even a read input's blocks.
INSTANTIATE_TEST_SUITE_P(
    sockets, packet_output,
    testing::Values(packet_case{"seqpacket_mapped_input", SOCK_SEQPACKET, false, 0},
                    packet_case{"datagram_mapped_input", SOCK_DGRAM, false, 0},
                    packet_case{"seqpacket_read_input_small_buffer", SOCK_SEQPACKET, true, 4096},
                    packet_case{"datagram_read_input_small_buffer", SOCK_DGRAM, true, 4096}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
