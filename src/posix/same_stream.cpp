// The same-stream check on POSIX systems, by the device and the inode of the two descriptors.
#include "same_stream.h"

#include <unistd.h>

#include "system.h"

// The names and the way each stream was opened do not matter; the device and the inode do. A
// socket shared by both streams is an inetd-style service's, and a terminal an interactive run's:
// neither reads back what is written.
std::string_view same_stream_of(const struct stat &in, const struct stat &out) {
  if (in.st_dev != out.st_dev || in.st_ino != out.st_ino)
    return {};
  if (S_ISREG(in.st_mode))
    return same_file_message;
  if (S_ISFIFO(in.st_mode))
    return same_pipe_message;
  return {};
}

// Whatever cannot be asked about is taken to be two different streams.
std::string_view same_stream() {
  struct stat in {};
  struct stat out {};
  if (fstat(STDIN_FILENO, &in) != 0 || fstat(STDOUT_FILENO, &out) != 0)
    return {};
  return same_stream_of(in, out);
}
