// Regular files opened with O_DIRECT, for the tests of direct input.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

// Whether reads of `fd` must be of whole blocks: a read of 100 bytes into aligned memory fails.
// tmpfs may take O_DIRECT without asking for that.
inline bool asks_for_whole_blocks(int fd) {
  void *page = std::aligned_alloc(4096, 4096);
  const bool refused = pread(fd, page, 100, 0) < 0 && errno == EINVAL;
  std::free(page);
  return refused;
}

// A file holding `text`, opened with O_DIRECT, in the first of the working folder (the build
// tree) and /tmp whose file system holds such reads to whole blocks; -1 when neither does
// (tmpfs refuses O_DIRECT or takes reads of any size).
inline int direct_file(const std::string &text) {
  for (std::string folder : {".", "/tmp"}) {
    std::string path = folder + "/grovin-direct-XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0)
      continue;
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    const int direct = written ? open(path.c_str(), O_RDONLY | O_DIRECT) : -1;
    unlink(path.c_str());
    if (direct >= 0 && asks_for_whole_blocks(direct))
      return direct;
    if (direct >= 0)
      close(direct);
  }
  return -1;
}
