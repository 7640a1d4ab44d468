// Reads and writes on file descriptors, retried when a signal interrupts them and, on a
// descriptor left non-blocking, once it is ready.
#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <string_view>
#include <sys/types.h>
#ifdef _WIN32
// Windows has no writev: the pieces keep its shape, and each goes out in a write of its own.
struct iovec {
  void *iov_base;
  size_t iov_len;
};
#else
#include <sys/uio.h>
#endif

#include "stream_status.h"

// Reads at most `size` bytes; returns the count (0 at end of input) or -1 with the system's code
// for the error set (errno; on Windows, GetLastError's).
ssize_t read_some(int fd, char *data, size_t size);

// The status of a read that cannot go on for want of memory, with the system's code for it.
stream_status read_out_of_memory();

// Pieces of output gathered to go out in one writev: many short kept runs cost one call.
struct write_batch {
  // As many as one writev takes (IOV_MAX is 1024 on Linux): a trace where most blocks are small
  // and every few is kept then costs few calls.
#ifdef IOV_MAX
  static constexpr int capacity = std::min(IOV_MAX, 1024);
#else
  static constexpr int capacity = 16; // the least any system takes
#endif
  iovec pieces[capacity];
  int count = 0;
};

// A piece of output whose bytes stay in place until it is written.
inline iovec piece_of(std::string_view bytes) {
  return {const_cast<char *>(bytes.data()), bytes.size()};
}

// Writes the pieces [pieces, pieces + count), in order and in as few calls as the system takes;
// empty pieces are passed over. The pieces themselves are used up.
stream_status write_pieces(int fd, iovec *pieces, size_t count);

// Adds a piece to a batch that has room for it (fewer than `capacity` pieces); an empty piece is
// left out. The piece's bytes must stay in place until the batch is flushed.
inline void batch_add(write_batch &batch, const char *data, size_t size) {
  if (size > 0)
    batch.pieces[batch.count++] = piece_of({data, size});
}

// Writes every piece gathered.
inline stream_status batch_flush(write_batch &batch, int fd) {
  const auto count = static_cast<size_t>(batch.count);
  batch.count = 0;
  return write_pieces(fd, batch.pieces, count);
}

// Writes all of `data`: a message that memory ran out needs no memory and little stack.
inline stream_status write_all(int fd, std::string_view data) {
  iovec piece = piece_of(data);
  return write_pieces(fd, &piece, 1);
}
