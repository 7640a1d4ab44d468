// Every way the input can come gives the same output: a regular file opened with O_DIRECT, from
// a block boundary and from inside a block, with its map had and with it refused; a pipe, a FIFO,
// a socket and a character device. Each run is the built grovin, with its whole output, its error
// output and its status checked.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "direct_file.h"
#include "reference.h"
#include "run_grovin.h"

namespace {

constexpr size_t mib = size_t{1} << 20;

// More than a read, with a start line that the first read of a file cuts 6 bytes from its end,
// as the filter's bytes held across a switch to reads. The whole file is one window of its map.
const std::string &input() {
  static const std::string text = alternating_trace(24 * mib, 512 * 1024 - 6);
  return text;
}

// Room for grovin and its read buffer, none for the 24 MiB window of the file.
constexpr rlim_t refusing_limit = 20 * mib;

enum class way { direct_file, pipe, fifo, socket, character_device };

struct input_way {
  const char *name;
  way how;
  off_t start = 0;          // of a file: where its offset is when grovin starts
  bool map_refused = false; // by an address-space limit
};

void PrintTo(const input_way &c, std::ostream *os) {
  *os << c.name;
}

// The file, opened once with O_DIRECT for every case, or -1 where no file system at hand holds
// O_DIRECT to whole blocks.
int direct_input() {
  static const int fd = direct_file(input());
  return fd;
}

// Forks a child that writes the input into the descriptor `open_end` gives it, then ends.
template <class opener> pid_t start_writer(opener open_end) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open_end();
    const std::string &text = input();
    for (size_t done = 0; done < text.size();) {
      const ssize_t n = write(fd, text.data() + done, text.size() - done);
      if (n <= 0)
        _exit(1);
      done += static_cast<size_t>(n);
    }
    _exit(0);
  }
  return pid;
}

// grovin's standard input for the case, with the writer that feeds it, if any; "" or why the
// case cannot run here.
struct fed_input {
  int fd = -1;
  pid_t writer = -1;
  std::string skip;
};

fed_input open_input(const input_way &c, const std::string &folder) {
  fed_input in;
  int fds[2];
  switch (c.how) {
  case way::direct_file:
    if (direct_input() < 0)
      return {-1, -1, "neither the working folder nor /tmp reads with O_DIRECT in whole blocks"};
    in.fd = dup(direct_input()); // shares the offset, which each case sets
    lseek(in.fd, c.start, SEEK_SET);
    break;
  case way::pipe:
    EXPECT_EQ(0, pipe(fds));
    in.writer = start_writer([&] { return close(fds[0]), fds[1]; });
    close(fds[1]);
    in.fd = fds[0];
    break;
  case way::fifo: {
    const std::string path = folder + "/fifo";
    EXPECT_EQ(0, mkfifo(path.c_str(), 0600));
    in.writer = start_writer([&] { return open(path.c_str(), O_WRONLY); });
    in.fd = open(path.c_str(), O_RDONLY);
    unlink(path.c_str());
    break;
  }
  case way::socket:
    EXPECT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
    in.writer = start_writer([&] { return close(fds[0]), fds[1]; });
    close(fds[1]);
    in.fd = fds[0];
    break;
  case way::character_device:
    in.fd = open("/dev/null", O_RDONLY);
    break;
  }
  return in;
}

struct input_ways_test : testing::TestWithParam<input_way> {};

TEST_P(input_ways_test, give_the_output_of_a_plain_read) {
  const input_way &c = GetParam();
  if (c.map_refused && sanitized)
    GTEST_SKIP() << "AddressSanitizer's shadow memory needs more address space than the limit";
  if (c.map_refused && grovin_command().size() > 1)
    GTEST_SKIP() << "an emulator needs more address space than the limit";
  char folder[] = "/tmp/grovin-input-ways-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(folder));
  const fed_input in = open_input(c, folder);
  rmdir(folder);
  if (!in.skip.empty())
    GTEST_SKIP() << in.skip;
  ASSERT_GE(in.fd, 0);
  parent_state parent;
  if (c.map_refused)
    parent.address_space = refusing_limit;
  const int out = temp_file();
  const int err = temp_file();
  const pid_t pid = start_grovin({"12"}, in.fd, out, err, 30, parent);
  close(in.fd);
  const int status = wait_grovin(pid);
  if (in.writer > 0)
    waitpid(in.writer, nullptr, 0);
  const std::string given = c.how == way::character_device ? "" : input().substr(c.start);
  const std::string expected = banner + reference_filter(given, twelve());
  const std::string output = read_back(out);
  EXPECT_EQ("", read_back(err));
  EXPECT_EQ(0, status);
  EXPECT_EQ(expected.size(), output.size());
  EXPECT_TRUE(expected == output) << "the output differs from that of a plain read";
}

// Regression: a direct file whose map was refused went on with reads from where the map would
// have started, off a block boundary, and failed with "Invalid argument" after 512 KiB.
INSTANTIATE_TEST_SUITE_P(
    ways, input_ways_test,
    testing::Values(
        input_way{"direct_file_from_0", way::direct_file, 0},
        input_way{"direct_file_from_a_block_boundary", way::direct_file, 8192},
        input_way{"direct_file_from_inside_a_block", way::direct_file, 1000},
        input_way{"direct_file_from_0_map_refused", way::direct_file, 0, true},
        input_way{"direct_file_from_a_block_boundary_map_refused", way::direct_file, 8192, true},
        input_way{"direct_file_from_inside_a_block_map_refused", way::direct_file, 1000, true},
        input_way{"pipe", way::pipe}, input_way{"fifo", way::fifo},
        input_way{"socket", way::socket}, input_way{"character_device", way::character_device}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
