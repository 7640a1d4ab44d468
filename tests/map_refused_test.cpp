// A window that cannot be mapped after the first is no error: an address-space limit met by the
// larger window that a grown file asks for, or a hugetlbfs file that refuses a window starting
// off its huge pages. The rest of the file is read from the point reached, and what comes out
// is what the same bytes give through a pipe.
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
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "filter.h"
#include "reference.h"
#include "run_grovin.h"

namespace {

constexpr size_t mib = size_t{1} << 20;

code_set twelve() {
  code_set set;
  code_set_add(set, 12);
  return set;
}

// Blocks of 12 (kept) and 13 (dropped) of lines of 99 dots, until `size` bytes; when `start_at`
// is not 0, a start line of 12 begins exactly there.
std::string trace(size_t size, size_t start_at = 0) {
  const std::string line(99, '.');
  std::string text = "; header\n";
  for (int block = 0; text.size() < size; ++block) {
    if (start_at > text.size() && start_at - text.size() <= 2100) {
      text += std::string(start_at - text.size() - 1, '-') + "\n";
      text += "/* start TP 0x0C */ across the window's end\n";
      continue;
    }
    text += block % 2 == 0 ? "/* start TP 0x0C */\n" : "/* start TP 0x0D */\n";
    for (int i = 0; i < 20; ++i)
      text += line + "\n";
  }
  return text;
}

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
  const std::string whole = trace(48 * mib);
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
    options.switch_at = always_mapped();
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

// A hugetlbfs mount of our own with a few huge pages, given back at the end.
struct huge_pages {
  char dir[32] = "/tmp/grovin-huge-XXXXXX";
  std::string pages_before;
  bool mounted = false;
  std::string why_not;

  explicit huge_pages(int pages) {
    if (geteuid() != 0) {
      why_not = "a hugetlbfs mount and huge pages need root";
      return;
    }
    std::ifstream("/proc/sys/vm/nr_hugepages") >> pages_before;
    if (pages_before.empty()) {
      why_not = "this kernel has no huge pages";
      return;
    }
    std::ofstream("/proc/sys/vm/nr_hugepages") << std::max(std::stoi(pages_before), pages);
    int pages_now = 0;
    std::ifstream("/proc/sys/vm/nr_hugepages") >> pages_now;
    if (pages_now < pages) {
      why_not = "the kernel gave " + std::to_string(pages_now) + " huge pages, not " +
                std::to_string(pages);
      return;
    }
    if (mkdtemp(dir) == nullptr || mount("none", dir, "hugetlbfs", 0, nullptr) != 0) {
      why_not = std::string("cannot mount hugetlbfs: ") + std::strerror(errno);
      return;
    }
    mounted = true;
  }
  ~huge_pages() {
    if (mounted)
      umount2(dir, MNT_DETACH);
    rmdir(dir);
    if (!pages_before.empty())
      std::ofstream("/proc/sys/vm/nr_hugepages") << pages_before;
  }
};

// Writes `text`, a whole number of huge pages, into a new file of the mount, through a map
// (hugetlbfs takes no write, and sizes only of whole pages); returns the file open for reading,
// or -1.
int huge_file(const huge_pages &mount, const std::string &text) {
  const std::string path = std::string(mount.dir) + "/trace";
  const int fd = open(path.c_str(), O_CREAT | O_RDWR, 0600);
  const size_t huge = 2 * mib;
  const size_t room = (text.size() + huge - 1) / huge * huge;
  void *map = fd < 0 || ftruncate(fd, static_cast<off_t>(room)) != 0
                  ? MAP_FAILED
                  : mmap(nullptr, room, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  const int error = errno;
  if (map != MAP_FAILED) {
    std::memcpy(map, text.data(), text.size());
    munmap(map, room);
  }
  close(fd);
  if (map == MAP_FAILED) {
    unlink(path.c_str());
    errno = error;
    return -1;
  }
  return open(path.c_str(), O_RDONLY);
}

// The second window starts at the page that holds a start line cut by the first window's end:
// 4 KiB into a huge page, which hugetlbfs refuses with EINVAL ("Invalid argument"). The file
// takes 20 huge pages, and a private map of a window reserves 16 more.
TEST(map_refused, hugetlbfs_refuses_a_window_off_its_huge_pages) {
  huge_pages mount(48);
  if (!mount.mounted)
    GTEST_SKIP() << mount.why_not;
  std::string text = trace(40 * mib, 32 * mib - 5);
  text.resize(40 * mib);
  const int in = huge_file(mount, text);
  if (in < 0)
    GTEST_SKIP() << "cannot fill a hugetlbfs file: " << std::strerror(errno);
  const int out = temp_file();
  const pid_t pid = start_grovin({"12"}, in, out, STDERR_FILENO);
  const int status = wait_grovin(pid);
  close(in);
  EXPECT_EQ(0, status);
  EXPECT_TRUE(read_back(out) == banner + reference_filter(text, twelve()));
}

} // namespace
