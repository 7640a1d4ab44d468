// Reads the input into a buffer, for any kind of input.
#pragma once

#include <cstddef>
#include <sys/types.h>

#include "input_bytes.h"
#include "output_target.h"
#include "read_buffer.h"
#include "stream_status.h"

class read_source {
public:
  // Reads `fd` `read_size` bytes at a time; `target` is where the output goes, whose offset in a
  // file the reads are cut to.
  read_source(int fd, const output_target &target, size_t read_size);

  // Reads the next bytes and gives them with the last `held` bytes of the ones given before in
  // front. Fails with ENOMEM if the buffer could not be had.
  stream_status next(size_t held);
  const input_bytes &bytes() const { return buffer.bytes(); }
  // Whether the buffer was had, without which next fails.
  bool has_buffer() const { return buffer.had(); }

  // Whether the input is a regular file whose size and offset are known.
  bool is_file() const { return file; }
  // The file's bytes up to here were given.
  off_t offset() const { return next_offset; }
  // The furthest offset reached in the file, by this source or another.
  off_t seen() const { return furthest; }
  // Goes on reading the file from `from`, which a source before this one reached, having seen
  // it at least `seen` bytes long. Returns the error of the seek, if it fails.
  stream_status go_on_from(off_t from, off_t seen);

  // For a file: whether it still holds every byte read of it, checked once the last is written.
  stream_status intact() const;

private:
  int fd;
  const output_target &target;
  size_t page; // reads land on its boundaries, and writes into a file are cut to them
  size_t read_size;
  read_buffer buffer;
  bool aligns = false;   // the output is a file, with an offset to align the reads to
  bool file = false;     // a regular file that tells its size, so that a shrink shows
  bool direct = false;   // opened with O_DIRECT
  off_t next_offset = 0; // for a file: the offset after the last read
  off_t furthest = 0;    // for a file: it was at least this long
};

// Whether `fd` was opened with O_DIRECT, which takes only reads of whole blocks into aligned
// memory and fails any other with EINVAL.
bool opened_direct(int fd);
