// Maps a regular file in windows and checks, before its bytes are used, that the file still
// holds them.
#include "map_source.h"

#include <algorithm>
#include <cerrno>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "page_size.h"
#include "system.h"

namespace {

// A window that ends off a 2 MiB boundary of the file splits the page cache's large pieces and
// costs about a third more.
constexpr off_t window_boundary = off_t{2} << 20;

// The first 4 MiB of every fourth window are touched a page at a time as they are given, with
// the page faults they take counted. Touching every page would cost a tenth more on a file held
// in large pieces, whose pages come in at almost no cost: each touch misses the cache.
constexpr off_t touched_stretch = off_t{4} << 20;
constexpr int touched_every = 4;

// Writing what a slice of a window keeps right after scanning it, while it is in the CPU's cache,
// saves about a tenth of the time of a run that keeps everything.
constexpr size_t slice_size = size_t{2} << 20;

// The page faults this thread has taken.
long faults_taken() {
  rusage usage{};
#ifdef RUSAGE_THREAD
  getrusage(RUSAGE_THREAD, &usage);
#else
  getrusage(RUSAGE_SELF, &usage);
#endif
  return usage.ru_minflt + usage.ru_majflt;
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

// Touches each page of [from, to) once, so that the faults its pages take are counted here, with
// none of the filter's own among them.
void map_source::touch(off_t from, off_t to) {
  const long start = faults_taken();
  const auto page_bytes = static_cast<off_t>(page);
  for (off_t offset = from / page_bytes * page_bytes; offset < to; offset += page_bytes)
    (void)*static_cast<const volatile char *>(address(std::max(offset, window_offset)));
  touch_faults += faults_taken() - start;
  touched += to - from;
  if (to < touch_end)
    return;
  touch_end = 0;
  fault_rate = static_cast<double>(touch_faults) * (1 << 20) / static_cast<double>(touched);
  ++measure_count;
}

// Not checked by AddressSanitizer: its checks of each page would take faults of their own, which
// a build for its tests counted as the file's.
__attribute__((no_sanitize("address"))) double map_source::look_ahead(off_t length) {
  if (window_end() - taken < length)
    return -1;
  const long start = faults_taken();
  const auto page_bytes = static_cast<off_t>(page);
  for (off_t offset = taken / page_bytes * page_bytes; offset < taken + length;
       offset += page_bytes)
    (void)*static_cast<const volatile char *>(address(std::max(offset, window_offset)));
  return static_cast<double>(faults_taken() - start) * (1 << 20) / static_cast<double>(length);
}

// Maps the file from the window boundary at or before `from` up to the next one, at least one
// byte past what was taken, at most to `size`. A window that started off a 2 MiB boundary could
// not map the large piece of the page cache it started in at once: it took 13 times the faults.
stream_status map_source::map_window(off_t from, off_t size) {
  const auto page_bytes = static_cast<off_t>(page);
  const auto window_bytes = static_cast<off_t>(window_size);
  const off_t boundary = std::min(window_bytes, window_boundary);
  const off_t base =
      boundary % page_bytes == 0 ? from / boundary * boundary : from / page_bytes * page_bytes;
  off_t end = (base + window_bytes) / boundary * boundary;
  end = std::min(std::max(end, (taken / page_bytes + 1) * page_bytes), size);
  unmap();
  const auto length = static_cast<size_t>(end - base);
  void *map = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, base);
  if (map == MAP_FAILED)
    return read_error(errno);
  window = static_cast<char *>(map);
  window_length = length;
  window_offset = base;
  guard.watch(window, length, page);
  if (windows_mapped++ % touched_every == 0) {
    touch_end = std::min(from + touched_stretch, end);
    touch_faults = 0;
    touched = 0;
  }
  return {};
}

stream_status map_source::map_from(off_t from, off_t seen) {
  unmap();
  taken = from;
  furthest = std::max({furthest, seen, from});
  windows_mapped = 0;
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
    const off_t size = file_size();
    if (size < 0)
      return read_error(errno);
    if (stream_status status = intact_at(size); !status.ok())
      return status;
    if (size == taken) {
      given = {address(from), address(taken), true, this};
      return {};
    }
    // A window that cannot be mapped leaves the rest to be read.
    if (!map_window(from, size).ok())
      return {};
  }
  const auto slice_bytes = static_cast<off_t>(slice);
  const off_t slice_start = taken;
  taken = std::min(window_end(), (taken / slice_bytes + 1) * slice_bytes);
  furthest = std::max(furthest, taken);
  if (slice_start < touch_end)
    touch(slice_start, std::min(taken, touch_end));
  // The offset follows what was taken, as it does for a reader, so that a run cut short leaves
  // it near where the filter stopped.
  lseek(fd, taken, SEEK_SET);
  given = {address(from), address(taken), false, this};
  return {};
}
