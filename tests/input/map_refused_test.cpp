// A window that cannot be mapped after the first is no error: here, an address-space limit met
// by the larger window that a grown file asks for (huge_pages_test.cpp has a hugetlbfs file that
// refuses a window). The rest of the file is read from the point reached, and what comes out is
// what the same bytes give through a pipe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "filter.h"
#include "reference.h"
#include "run_grovin.h"

namespace {

constexpr size_t mib = size_t{1} << 20;

// The address space the process holds now, from /proc/self/status.
rlim_t address_space_in_use() {
  std::ifstream status("/proc/self/status");
  std::string word;
  while (status >> word)
    if (word == "VmSize:") {
      rlim_t kib = 0;
      status >> kib;
      return kib * 1024;
    }
  return 0;
}

// Regression: a file grown past its first window while the filter waited asked for a 32 MiB
// window that an address-space limit had no room for, and the run ended with "Cannot allocate
// memory" and a short output.
TEST(map_refused, address_space_limit_met_by_a_later_window) {
  if (sanitized)
    GTEST_SKIP() << "AddressSanitizer's shadow memory needs more address space than the limit";
  const std::string whole = alternating_trace(48 * mib);
  const size_t first = 4 * mib; // the file's size when the filter starts, and its first window
  char path[] = "/tmp/grovin-refused-XXXXXX";
  const int writer = mkstemp(path);
  const int reader = open(path, O_RDONLY);
  unlink(path);
  ASSERT_EQ(static_cast<ssize_t>(first), write(writer, whole.data(), first));
  int pipe_fds[2];
  ASSERT_EQ(0, pipe(pipe_fds));
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fds[0]);
    // Room for the first window and the filter's buffers, none for a window of 32 MiB.
    const rlim_t room = address_space_in_use() + 16 * mib;
    const rlimit limit{room, room};
    setrlimit(RLIMIT_AS, &limit);
    filter_options options;
    options.switch_offsets = always_mapped();
    const stream_status status = filter_input(twelve(), reader, pipe_fds[1], options);
    _exit(status.failed == stream_status::failure::reading && status.error == ENOMEM
              ? 3
              : !status.ok());
  }
  close(pipe_fds[1]);
  ASSERT_TRUE(wait_until_pipe_full(pipe_fds[0]));
  ASSERT_EQ(static_cast<ssize_t>(whole.size() - first),
            pwrite(writer, whole.data() + first, whole.size() - first, static_cast<off_t>(first)));
  const std::string out = read_back(pipe_fds[0]);
  int wait_status = 0;
  waitpid(pid, &wait_status, 0);
  close(reader);
  close(writer);
  ASSERT_TRUE(WIFEXITED(wait_status));
  EXPECT_EQ(0, WEXITSTATUS(wait_status)) << "3: Cannot allocate memory";
  EXPECT_TRUE(out == reference_filter(whole, twelve()))
      << out.size() << " bytes, not " << reference_filter(whole, twelve()).size();
}

} // namespace
