// Maps a regular file in windows and checks, before its bytes are used, that the file still
// holds them.
#include "map_source.h"

#include <algorithm>
#include <cerrno>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A window that ends off a 2 MiB boundary of the file splits the page cache's large pieces and
// costs about a third more.
constexpr off_t window_boundary = off_t{2} << 20;

// Writing what a slice of a window keeps right after scanning it, while it is in the CPU's cache,
// saves about a tenth of the time of a run that keeps everything.
constexpr size_t slice_size = size_t{2} << 20;

size_t page_size() {
  const long page = sysconf(_SC_PAGESIZE);
  return page > 0 ? static_cast<size_t>(page) : 4096;
}

} // namespace

map_source::map_source(int fd, size_t window_size) : fd(fd), page(page_size()) {
  this->window_size = std::max(window_size / page, size_t{1}) * page;
  slice = std::min(slice_size, std::max(this->window_size / 2, size_t{1}));
}

map_source::~map_source() {
  unmap();
}

void map_source::unmap() {
  if (window == nullptr)
    return;
  guard.stop_watching();
  munmap(window, window_length);
  window = nullptr;
}

// The file's size now. A file shorter than what was taken has shrunk; pages zeroed by the guard
// in a file that kept its size could not be read from their device.
stream_status map_source::file_size(off_t &size) const {
  struct stat status;
  if (fstat(fd, &status) != 0)
    return read_error(errno);
  size = status.st_size;
  if (size < furthest)
    return file_shrank();
  return guard.zeroed() ? read_error(EIO) : stream_status{};
}

stream_status map_source::intact() const {
  off_t size = 0;
  return file_size(size);
}

// Maps the file from the page that holds `from` up to a window boundary, at least one byte past
// what was taken, at most to `size`.
stream_status map_source::map_window(off_t from, off_t size) {
  const auto page_bytes = static_cast<off_t>(page);
  const auto window_bytes = static_cast<off_t>(window_size);
  const off_t base = from / page_bytes * page_bytes;
  const off_t boundary = std::min(window_bytes, window_boundary);
  off_t end = (base + window_bytes) / boundary * boundary;
  end = std::min(std::max(end, (taken / page_bytes + 1) * page_bytes), size);
  unmap();
  const auto length = static_cast<size_t>(end - base);
  void *map = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, base);
  if (map == MAP_FAILED)
    return read_error(errno);
  window = static_cast<char *>(map);
  window_length = length;
  window_at = base;
  guard.watch(window, length, page);
  return {};
}

stream_status map_source::map_from(off_t from, off_t seen) {
  unmap();
  taken = from;
  furthest = std::max({furthest, seen, from});
  // A file that cannot be asked for its size, or a refused map, is no failure of the input:
  // the caller reads the file instead.
  struct stat status;
  if (fstat(fd, &status) != 0)
    return {};
  if (from >= status.st_size)
    return status.st_size < furthest ? file_shrank() : stream_status{};
  (void)map_window(from, status.st_size);
  return {};
}

stream_status map_source::next(size_t held) {
  const off_t from = taken - static_cast<off_t>(held);
  if (taken == window_end()) {
    off_t size = 0;
    if (stream_status status = file_size(size); !status.ok())
      return status;
    if (size == taken) {
      given = {at(from), at(taken), true, this};
      return {};
    }
    // A window that cannot be mapped leaves the rest to be read.
    if (!map_window(from, size).ok())
      return {};
  }
  const auto slice_bytes = static_cast<off_t>(slice);
  taken = std::min(window_end(), (taken / slice_bytes + 1) * slice_bytes);
  furthest = std::max(furthest, taken);
  // The offset follows what was taken, as it does for a reader, so that a run cut short leaves
  // it near where the filter stopped.
  lseek(fd, taken, SEEK_SET);
  given = {at(from), at(taken), false, this};
  return {};
}
