// Reads the input on Windows into a buffer, for any kind of input: Windows has no map to take.
#pragma once

#include <cstddef>

#include "input_bytes.h"
#include "read_buffer.h"
#include "stream_status.h"

class read_source {
public:
  // Reads the descriptor `fd` of the C runtime `read_size` bytes at a time.
  read_source(int fd, size_t read_size);

  // Reads the next bytes and gives them with the last `held` bytes of the ones given before in
  // front. Fails with ERROR_NOT_ENOUGH_MEMORY if the buffer could not be had.
  stream_status next(size_t held);
  const input_bytes &bytes() const { return buffer.bytes(); }
  // Whether the buffer was had, without which next fails.
  bool has_buffer() const { return buffer.had(); }

  // For a file: whether it still holds every byte read of it, checked once the last is written.
  stream_status intact() const;

private:
  int fd;
  size_t read_size;
  read_buffer buffer;
};
