#include "io.h"

#include <cerrno>
#include <unistd.h>

ssize_t read_some(int fd, char *data, size_t size) {
  ssize_t n;
  do
    n = read(fd, data, size);
  while (n < 0 && errno == EINTR);
  return n;
}

int write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return errno;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}
