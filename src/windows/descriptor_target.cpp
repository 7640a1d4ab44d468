// The output's descriptor on Windows, whose reads are never cut to the output's offset.
#include "output_target.h"

#include "system.h"

descriptor_target::descriptor_target(int fd) : fd(fd) {}

stream_status descriptor_target::write(iovec *pieces, size_t count) {
  return write_pieces(fd, pieces, count);
}

// Windows' reads are not cut to the output's offset (read_source.cpp), so none is told.
bool descriptor_target::is_file() const {
  return false;
}

off_t descriptor_target::file_offset() const {
  return -1;
}
