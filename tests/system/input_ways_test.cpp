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

// Two windows of a map, with a start line that the end of the first cuts 6 bytes from its end.
const std::string &two_window_input() {
  static const std::string text = alternating_trace(34 * mib, 32 * mib - 6);
  return text;
}

enum class way { direct_file, pipe, fifo, socket, character_device };

struct input_way {
  const char *name;
  way how;
  off_t start = 0;                    // of a file: where its offset is when grovin starts
  bool map_refused = false;           // by an address-space limit
  bool second_window_refused = false; // of two_window_input(), by a failed mmap
  const std::string &input() const {
    return second_window_refused ? two_window_input() : ::input();
  }
};

void PrintTo(const input_way &c, std::ostream *os) {
  *os << c.name;
}

// The file of `text`, opened once with O_DIRECT for every case, or -1 where no file system at
// hand holds O_DIRECT to whole blocks.
int direct_input(const std::string &text) {
  if (&text == &two_window_input()) {
    static const int fd = direct_file(text);
    return fd;
  }
  static const int fd = direct_file(text);
  return fd;
}

// Forks a child that writes `text` into the descriptor `open_end` gives it, then ends.
template <class opener> pid_t start_writer(const std::string &text, opener open_end) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open_end();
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
    if (direct_input(c.input()) < 0)
      return {-1, -1, "neither the working folder nor /tmp reads with O_DIRECT in whole blocks"};
    in.fd = dup(direct_input(c.input())); // shares the offset, which each case sets
    lseek(in.fd, c.start, SEEK_SET);
    break;
  case way::pipe:
    EXPECT_EQ(0, pipe(fds));
    in.writer = start_writer(c.input(), [&] { return close(fds[0]), fds[1]; });
    close(fds[1]);
    in.fd = fds[0];
    break;
  case way::fifo: {
    const std::string path = folder + "/fifo";
    EXPECT_EQ(0, mkfifo(path.c_str(), 0600));
    in.writer = start_writer(c.input(), [&] { return open(path.c_str(), O_WRONLY); });
    in.fd = open(path.c_str(), O_RDONLY);
    unlink(path.c_str());
    break;
  }
  case way::socket:
    EXPECT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
    in.writer = start_writer(c.input(), [&] { return close(fds[0]), fds[1]; });
    close(fds[1]);
    in.fd = fds[0];
    break;
  case way::character_device:
    in.fd = open("/dev/null", O_RDONLY);
    break;
  }
  return in;
}

// Runs grovin on the case's input, under the parent's limits, with its whole output, its error
// output and its status.
grovin_result run_on(const input_way &c, const parent_state &parent, std::string &skip) {
  char folder[] = "/tmp/grovin-input-ways-XXXXXX";
  if (mkdtemp(folder) == nullptr)
    return {"", "no scratch folder", -1};
  const fed_input in = open_input(c, folder);
  rmdir(folder);
  skip = in.skip;
  if (in.fd < 0)
    return {"", "no input", -1};
  const int out = temp_file();
  const int err = temp_file();
  const pid_t pid = start_grovin({"12"}, in.fd, out, err, 30, parent);
  close(in.fd);
  const int status = wait_grovin(pid);
  if (in.writer > 0)
    waitpid(in.writer, nullptr, 0);
  return {read_back(out), read_back(err), status};
}

// The preloaded shim of the allocation tests: it fails the allocation `fail` numbers (0: none),
// and counts them into `count_path`, while it lives.
struct failing_allocation {
  failing_allocation(unsigned long fail, const char *count_path) {
    setenv("LD_PRELOAD", GROVIN_ALLOCATION_SHIM, 1);
    setenv("GROVIN_FAIL_ALLOCATION", std::to_string(fail).c_str(), 1);
    setenv("GROVIN_ALLOCATION_COUNT", count_path, 1);
  }
  ~failing_allocation() {
    unsetenv("LD_PRELOAD");
    unsetenv("GROVIN_FAIL_ALLOCATION");
    unsetenv("GROVIN_ALLOCATION_COUNT");
  }
};

// run_on with the shim, which fails allocation `fail` and counts the maps and the other
// allocations that the run asked for into `count`.
grovin_result run_counted(const input_way &c, const parent_state &parent, unsigned long fail,
                          unsigned long &count, std::string &skip) {
  char count_path[] = "/tmp/grovin-allocations-XXXXXX";
  const int count_fd = mkstemp(count_path);
  grovin_result r;
  {
    const failing_allocation shim(fail, count_path);
    r = run_on(c, parent, skip);
  }
  unlink(count_path);
  const std::string counted = read_back(count_fd);
  count = counted.empty() ? 0 : std::stoul(counted);
  return r;
}

struct input_ways_test : testing::TestWithParam<input_way> {};

TEST_P(input_ways_test, give_the_output_of_a_plain_read) {
  const input_way &c = GetParam();
  const bool refused = c.map_refused || c.second_window_refused;
  if (refused && sanitized)
    GTEST_SKIP() << "AddressSanitizer's shadow memory needs more address space than the limit, "
                    "and the sanitizer, which takes every allocation itself, must be the first "
                    "library loaded: the shim that counts the maps cannot come before it";
  if (refused && grovin_command().size() > 1)
    GTEST_SKIP() << "an emulator needs more address space than the limit, and would take the "
                    "shim as its own";
  parent_state parent;
  if (c.map_refused)
    parent.address_space = refusing_limit;
  std::string skip;
  grovin_result r;
  if (refused) {
    // The maps and allocations of the run with every map had, which the run with one refused
    // asks for too, and no more: it does not ask for a refused map again. The map of the second
    // window is the last allocation of the run.
    unsigned long allowed = 0;
    r = run_counted(c, {}, 0, allowed, skip);
    if (skip.empty()) {
      ASSERT_EQ(0, r.status) << visible(r.err);
      unsigned long asked = 0;
      r = run_counted(c, parent, c.second_window_refused ? allowed : 0, asked, skip);
      EXPECT_EQ(allowed, asked) << "a refused map was asked for again";
    }
  } else {
    r = run_on(c, parent, skip);
  }
  if (!skip.empty())
    GTEST_SKIP() << skip;
  const std::string given = c.how == way::character_device ? "" : c.input().substr(c.start);
  const std::string expected = banner + reference_filter(given, twelve());
  EXPECT_EQ("", r.err);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(expected.size(), r.out.size());
  EXPECT_TRUE(expected == r.out) << "the output differs from that of a plain read";
}

// Regression: a direct file whose map was refused went on with reads from where the map would
// have started, off a block boundary, and failed with "Invalid argument" after 512 KiB; it
// asked for the refused map again before every read. A map refused after the first window went
// on with reads from off a block boundary too.
INSTANTIATE_TEST_SUITE_P(
    ways, input_ways_test,
    testing::Values(
        input_way{"direct_file_from_0", way::direct_file, 0},
        input_way{"direct_file_from_a_block_boundary", way::direct_file, 8192},
        input_way{"direct_file_from_inside_a_block", way::direct_file, 1000},
        input_way{"direct_file_from_0_map_refused", way::direct_file, 0, true},
        input_way{"direct_file_from_a_block_boundary_map_refused", way::direct_file, 8192, true},
        input_way{"direct_file_from_inside_a_block_map_refused", way::direct_file, 1000, true},
        input_way{"direct_file_second_window_refused", way::direct_file, 0, false, true},
        input_way{"pipe", way::pipe}, input_way{"fifo", way::fifo},
        input_way{"socket", way::socket}, input_way{"character_device", way::character_device}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
