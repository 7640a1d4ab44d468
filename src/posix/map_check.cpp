// The check that a mapped file still holds every byte taken of it, which the output asks before
// and after each write of mapped bytes.
#include "map_source.h"

#include <cerrno>
#include <sys/stat.h>

// The file's size now, or -1 with errno set when it cannot be asked.
off_t map_source::file_size() const {
  struct stat status;
  return fstat(fd, &status) == 0 ? status.st_size : -1;
}

// A file shorter than what was taken has shrunk; pages zeroed by the guard in a file that kept
// its size could not be read from their device.
stream_status map_source::intact_at(off_t size) const {
  if (size < furthest)
    return file_shrank();
  return guard.zeroed() ? read_error(EIO) : stream_status{};
}

stream_status map_source::intact() const {
  const off_t size = file_size();
  return size < 0 ? read_error(errno) : intact_at(size);
}
