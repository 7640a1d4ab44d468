// Preloaded into grovin by the short-call tests (LD_PRELOAD): every read of standard input takes
// at most a third of what it asks for, and every writev to standard output at most half of its
// first piece, as a pipe, a socket or a signal may leave them. Each takes a byte at least. The
// calls go to the kernel directly, so that nothing else is needed.

// The checked read of a hardened build is an inline function of the C library's header, which
// would clash with the read defined here.
#undef _FORTIFY_SOURCE

#include <cstddef>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

extern "C" {

ssize_t read(int fd, void *data, size_t size) {
  if (fd == STDIN_FILENO && size > 1)
    size = size / 3 + 1;
  return syscall(SYS_read, fd, data, size);
}

ssize_t writev(int fd, const iovec *pieces, int count) {
  if (fd != STDOUT_FILENO || count < 1)
    return syscall(SYS_writev, fd, pieces, count);
  iovec first = pieces[0];
  first.iov_len = first.iov_len / 2 + 1;
  if (first.iov_len > pieces[0].iov_len)
    first.iov_len = pieces[0].iov_len;
  return syscall(SYS_writev, fd, &first, 1);
}

} // extern "C"
