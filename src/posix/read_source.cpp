// Reads the input into one buffer that keeps room in front for the bytes the filter still needs.
#include "read_source.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "page_size.h"
#include "system.h"

namespace {

// The room for one read of `read_size` bytes, in whole pages of `page` bytes.
size_t room_for(size_t read_size, size_t page) {
  return (read_size + page - 1) / page * page;
}

// The buffer for reads of `read_size` bytes: the room for held bytes, then the reads, which land
// up to a page after its start (see next), page-aligned for a direct input. code_limit is a whole
// number of pages, as aligned_alloc needs.
char *reads_memory(size_t read_size, size_t page) {
  return static_cast<char *>(
      std::aligned_alloc(page, code_limit + room_for(read_size, page) + page));
}

} // namespace

bool opened_direct([[maybe_unused]] int fd) {
#ifdef O_DIRECT
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_DIRECT) != 0;
#else
  return false;
#endif
}

read_source::read_source(int fd, const output_target &target, size_t read_size)
    : fd(fd), target(target), page(page_size()), buffer(reads_memory(read_size, page)) {
  // A direct input reads the whole room, whole pages and so whole blocks, every time.
  direct = opened_direct(fd);
  this->read_size = direct ? room_for(read_size, page) : read_size;
  struct stat status;
  aligns = !direct && read_size > page && target.is_file();
  const off_t start = lseek(fd, 0, SEEK_CUR);
  file = start >= 0 && fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > start;
  next_offset = furthest = file ? start : 0;
}

stream_status read_source::next(size_t held) {
  if (!buffer.had())
    return read_out_of_memory();
  // The kernel copies a file's bytes fastest to the same place in a page as they have in the
  // file: reads that landed 1 to 26 bytes before it took 4 times as long (Linux 7.3, AMD EPYC).
  // After a switch from the map, reads start anywhere in a page.
  char *const land =
      buffer.start() + (file && !direct ? next_offset % static_cast<off_t>(page) : 0);
  char *const begin = buffer.hold(held, land);
  // A write into a file that ends inside a page makes the kernel copy the slow way, and the
  // banner leaves the output off by its length. So each read is cut short by as much as the
  // output is off a page boundary: a block kept whole then ends its write on one.
  const off_t out_offset = aligns ? target.file_offset() : -1;
  aligns = out_offset >= 0;
  const size_t want =
      read_size - static_cast<size_t>(out_offset > 0 ? out_offset % static_cast<off_t>(page) : 0);
  const ssize_t n = read_some(fd, land, want);
  if (n < 0)
    return read_error(errno);
  next_offset += n;
  furthest = std::max(furthest, next_offset);
  if (n == 0 && file) {
    // The end of a file that is now shorter than what was taken of it is no end: bytes went.
    if (stream_status status = intact(); !status.ok())
      return status;
  }
  buffer.give(begin, land + n, n == 0);
  return {};
}

stream_status read_source::intact() const {
  struct stat status;
  if (file && fstat(fd, &status) == 0 && status.st_size < furthest)
    return file_shrank();
  return {};
}

stream_status read_source::go_on_from(off_t from, off_t seen) {
  next_offset = from;
  furthest = std::max(furthest, seen);
  buffer.clear();
  if (lseek(fd, from, SEEK_SET) < 0)
    return read_error(errno);
  return {};
}
