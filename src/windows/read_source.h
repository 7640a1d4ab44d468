// Reads the input on Windows into a buffer, for any kind of input: Windows has no map to take.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

#include "input_bytes.h"
#include "stream_status.h"

class read_source {
public:
  // Reads the descriptor `fd` of the C runtime `block_size` bytes at a time.
  read_source(int fd, size_t block_size);

  // Reads the next bytes and gives them with the last `held` bytes of the ones given before in
  // front. Fails with ERROR_NOT_ENOUGH_MEMORY if the buffer could not be had.
  stream_status next(size_t held);
  const input_bytes &bytes() const { return given; }
  // Whether the buffer was had, without which next fails.
  bool has_buffer() const { return buffer != nullptr; }

  // For a file: whether it still holds every byte read of it, checked once the last is written.
  stream_status intact() const;

private:
  int fd;
  size_t block_size;
  std::unique_ptr<char, decltype(&std::free)> buffer{nullptr, &std::free};
  char *fresh = nullptr; // reads land here; held bytes go just before
  input_bytes given;
};
