// Reads and writes that go on through signals, short writes and non-blocking descriptors.
#include "system.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <unistd.h>

#include "write_batch.h"

namespace {

// Whether a read or write that just failed should be tried again: when a signal interrupted it,
// or when the descriptor is non-blocking (whoever opened it chose so) and had no data or no room
// yet. Then this waits until it has. Otherwise errno stays that of the failed call, or becomes
// that of the wait that failed: "Resource temporarily unavailable" would hide why.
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
  return n > 0; // a hang-up or an error shows in the call tried again
}

constexpr size_t no_limit = SIZE_MAX;

// One writev of the pieces from `piece` on, of at most `most` bytes: the last piece it takes may
// be cut, for this call only.
ssize_t writev_at_most(int fd, iovec *piece, iovec *end, size_t most) {
  if (most == no_limit)
    return writev(fd, piece, static_cast<int>(end - piece));
  iovec *last = piece;
  size_t before_last = 0;
  for (; last + 1 != end && before_last + last->iov_len < most; ++last)
    before_last += last->iov_len;
  const size_t whole = last->iov_len;
  last->iov_len = std::min(whole, most - before_last);
  const ssize_t n = writev(fd, piece, static_cast<int>(last - piece + 1));
  last->iov_len = whole;
  return n;
}

size_t bytes_in(const iovec *piece, const iovec *end) {
  size_t size = 0;
  for (; piece != end; ++piece)
    size += piece->iov_len;
  return size;
}

} // namespace

stream_status read_out_of_memory() {
  return read_error(ENOMEM);
}

ssize_t read_some(int fd, char *data, size_t size) {
  ssize_t n;
  do
    n = read(fd, data, size);
  while (n < 0 && try_again(fd, POLLIN));
  return n;
}

stream_status write_pieces(int fd, iovec *pieces, size_t count) {
  iovec *piece = pieces;
  iovec *const end = pieces + count;
  // A socket that keeps message boundaries (SOCK_SEQPACKET, SOCK_DGRAM) refuses a message longer
  // than it can take whole instead of taking part of it: the rest then goes in pieces of half
  // the size, and half again, until one is taken.
  size_t most = no_limit;
  for (;;) {
    while (piece != end && piece->iov_len == 0)
      ++piece;
    if (piece == end)
      return {};
    const ssize_t n = writev_at_most(fd, piece, end, most);
    if (n < 0 && errno == EMSGSIZE) {
      most = std::min(most, bytes_in(piece, end)) / 2;
      if (most == 0)
        return write_error(EMSGSIZE);
      continue;
    }
    if (n < 0 && try_again(fd, POLLOUT))
      continue;
    if (n < 0)
      return write_error(errno);
    if (n == 0)
      return write_error(EIO); // no progress and no error: give up rather than spin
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
