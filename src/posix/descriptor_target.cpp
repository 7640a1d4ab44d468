// The output's descriptor on POSIX systems: a larger pipe, and a file's offset to cut reads to.
#include "output_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "system.h"

// A larger pipe lets each write move more at once; refusal is harmless.
descriptor_target::descriptor_target(int fd) : fd(fd) {
#ifdef F_SETPIPE_SZ
  constexpr int pipe_size = 1 << 20;
  fcntl(fd, F_SETPIPE_SZ, pipe_size);
#endif
}

stream_status descriptor_target::write(iovec *pieces, size_t count) {
  return write_pieces(fd, pieces, count);
}

bool descriptor_target::is_file() const {
  struct stat status;
  return fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

off_t descriptor_target::file_offset() const {
  return lseek(fd, 0, SEEK_CUR);
}
