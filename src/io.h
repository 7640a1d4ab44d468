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

// Adds a piece to a batch that has room for it (fewer than `capacity` pieces); an empty piece is
// left out. The piece's bytes must stay in place until the batch is flushed.
inline void batch_add(write_batch &batch, const char *data, size_t size) {
  if (size > 0)
    batch.pieces[batch.count++] = {const_cast<char *>(data), size};
}

// Writes every piece gathered.
stream_status batch_flush(write_batch &batch, int fd);

// Writes all of `data`.
stream_status write_all(int fd, std::string_view data);
