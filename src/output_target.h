// Where the output's bytes go, as the output and the sources see it: a descriptor, or any other
// target that takes pieces in order.
#pragma once

#include <cstddef>
#include <sys/types.h>

#include "stream_status.h"

struct iovec;

class output_target {
public:
  // Writes the pieces [pieces, pieces + count), in order; empty pieces are passed over. The
  // pieces themselves are used up.
  virtual stream_status write(iovec *pieces, size_t count) = 0;
  // Whether the target is a file, with an offset that a source may cut its reads to.
  virtual bool is_file() const = 0;
  // Where the target's next byte goes in its file, or -1 when it cannot tell.
  virtual off_t file_offset() const = 0;

protected:
  output_target() = default;
  ~output_target() = default;
  output_target(const output_target &) = default;
  output_target &operator=(const output_target &) = default;
};

// A descriptor, the standard output say. Each system makes its own half (descriptor_target.cpp):
// POSIX systems enlarge a pipe and tell a file's offset.
class descriptor_target final : public output_target {
public:
  explicit descriptor_target(int fd);

  stream_status write(iovec *pieces, size_t count) override;
  bool is_file() const override;
  off_t file_offset() const override;

private:
  int fd;
};
