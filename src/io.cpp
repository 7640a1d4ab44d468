#include "io.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace {

// Whether a read or write that just failed is worth another try: a signal interrupted it, or
// the descriptor was left non-blocking by whoever opened it and had no data or no room yet, in
// which case this waits until it has. A failure that stays one keeps its errno.
bool try_again(int fd, short ready_for) {
  const int error = errno;
  if (error == EINTR)
    return true;
  if (error != EAGAIN && error != EWOULDBLOCK)
    return false;
  pollfd wait_for = {fd, ready_for, 0};
  int n;
  do
    n = poll(&wait_for, 1, -1);
  while (n < 0 && errno == EINTR);
  errno = error;
  return n > 0; // a hang-up or an error shows in the call tried again
}

} // namespace

ssize_t read_some(int fd, char *data, size_t size) {
  ssize_t n;
  do
    n = read(fd, data, size);
  while (n < 0 && try_again(fd, POLLIN));
  return n;
}

int write_all(int fd, std::string_view data) {
  write_batch batch;
  batch_add(batch, data.data(), data.size());
  return batch_flush(batch, fd);
}

void batch_add(write_batch &batch, const char *data, size_t size) {
  if (size > 0)
    batch.pieces[batch.count++] = {const_cast<char *>(data), size};
}

int batch_flush(write_batch &batch, int fd) {
  iovec *piece = batch.pieces;
  iovec *const end = batch.pieces + batch.count;
  batch.count = 0;
  for (;;) {
    if (piece == end)
      return 0;
    const ssize_t n = writev(fd, piece, static_cast<int>(end - piece));
    if (n < 0 && try_again(fd, POLLOUT))
      continue;
    if (n < 0)
      return errno;
    if (n == 0)
      return EIO; // no progress and no error: give up rather than spin
    // A short write: skip what went out, then go on from inside the piece it stopped in.
    for (auto done = static_cast<size_t>(n); done > 0;) {
      const size_t step = done < piece->iov_len ? done : piece->iov_len;
      piece->iov_base = static_cast<char *>(piece->iov_base) + step;
      piece->iov_len -= step;
      done -= step;
      if (piece->iov_len == 0)
        ++piece;
    }
  }
}
