// The pieces of output gathered to go out together, and their writes: a batch to an output
// target, and a string through the system's write_pieces (system.h).
#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <string_view>
#include <sys/uio.h> // on Windows, ours: src/windows/compat/sys/uio.h

#include "output_target.h"
#include "stream_status.h"
#include "system.h"

// Pieces of output gathered to go out in one writev (on Windows, in a write a piece): many short
// kept runs cost one call.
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

// Adds a piece to a batch that has room for it (fewer than `capacity` pieces); an empty piece is
// left out. The piece's bytes must stay in place until the batch is flushed.
inline void batch_add(write_batch &batch, const char *data, size_t size) {
  if (size > 0)
    batch.pieces[batch.count++] = piece_of({data, size});
}

// Writes every piece gathered.
inline stream_status batch_flush(write_batch &batch, output_target &target) {
  const auto count = static_cast<size_t>(batch.count);
  batch.count = 0;
  return target.write(batch.pieces, count);
}

// Writes all of `data`: a message that memory ran out needs no memory and little stack.
inline stream_status write_all(int fd, std::string_view data) {
  iovec piece = piece_of(data);
  return write_pieces(fd, &piece, 1);
}
