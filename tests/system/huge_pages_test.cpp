// A hugetlbfs file refuses a map that starts off its huge pages: the filter reads the rest of the
// file from the point reached, and what comes out is what a plain read gives. Needs root, to
// mount hugetlbfs and to ask the kernel for huge pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/mman.h>
#include <sys/mount.h>
#include <unistd.h>

#include "reference.h"
#include "run_grovin.h"

namespace {

constexpr size_t mib = size_t{1} << 20;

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
  std::string text = alternating_trace(40 * mib, 32 * mib - 5);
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
