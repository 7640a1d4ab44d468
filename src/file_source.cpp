// Chooses, stretch by stretch, whether a regular file is mapped or read.
#include "file_source.h"

#include <algorithm>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A map that takes more page faults than this a MiB costs more than reading the same bytes: the
// page cache then holds the file in small pieces (it was written a few KiB at a time), and the
// map pays a fault for each few of them. A file read back from disk is held in pieces of up to
// 2 MiB and takes about one fault for every two MiB; its worst stretches take eight a MiB.
constexpr long faults_per_mib_to_read = 6;

// A map's first stretch is short, so that a file held in small pieces costs little before it is
// read; later stretches are longer. The first costly stretch, or two costly ones in a row later
// on, give the file over to reads.
constexpr off_t first_stretch = off_t{2} << 20;
constexpr off_t later_stretch = off_t{8} << 20;

// While reading, the map is tried again soon after a map that paid, then ever less often while
// each try costs more.
constexpr off_t first_map_try_gap = off_t{32} << 20;
constexpr off_t last_map_try_gap = off_t{128} << 20;

long minor_faults() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

} // namespace

bool file_source::takes(int fd) {
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
    return false;
  // Nothing to map, or a file such as /proc's that shows no size.
  const off_t at = lseek(fd, 0, SEEK_CUR);
  return at >= 0 && at < status.st_size;
}

file_source::file_source(int fd, int out, size_t block_size, size_t window_size,
                         std::optional<std::vector<off_t>> plan)
    : reader(fd, out, block_size), mapped(fd, window_size), direct(opened_direct(fd)),
      next_map_try(reader.offset()), map_try_gap(first_map_try_gap / 2), plan(std::move(plan)) {
  // The first map is no try after reads: it waits the first gap when it does not pay.
}

// Whether the map's last stretch, up to `from`, took more faults than reading would cost.
bool file_source::stretch_costly(off_t from) {
  const long now = minor_faults();
  const bool costly =
      (now - faults_at_start) * (off_t{1} << 20) > faults_per_mib_to_read * (from - stretch_start);
  faults_at_start = now;
  stretch_start = from;
  return costly;
}

// Whether the bytes from `from` on should be mapped.
bool file_source::map_next(off_t from) {
  if (plan) {
    while (plan_step < plan->size() && (*plan)[plan_step] <= from)
      ++plan_step;
    return plan_step % 2 == 0;
  }
  // Reads of a direct input must start on a block boundary, which `from` seldom is: such a file
  // is read only where it cannot be mapped.
  if (direct)
    return true;
  if (!mapping)
    return from >= next_map_try;
  const bool first = stretches_measured == 0;
  if (from - stretch_start < (first ? first_stretch : later_stretch))
    return true;
  ++stretches_measured;
  costly_in_a_row = stretch_costly(from) ? costly_in_a_row + 1 : 0;
  if (costly_in_a_row == 0 || (!first && costly_in_a_row < 2))
    return true;
  map_try_gap = first ? std::min(map_try_gap * 2, last_map_try_gap) : first_map_try_gap;
  next_map_try = from + map_try_gap;
  return false;
}

// Maps the file from `from` on; a map that cannot be had (nothing left to map, an address-space
// limit, a file system that refuses the offset) leaves the file read.
stream_status file_source::use_map(off_t from) {
  if (stream_status status = mapped.map_from(from, reader.seen()); !status.ok())
    return status;
  mapping = mapped.mapped();
  stretch_start = from;
  faults_at_start = minor_faults();
  stretches_measured = 0;
  costly_in_a_row = 0;
  if (mapping)
    return {};
  next_map_try = from + map_try_gap;
  map_try_gap = std::min(map_try_gap * 2, last_map_try_gap);
  return use_reads(from);
}

stream_status file_source::use_reads(off_t from) {
  mapped.unmap();
  mapping = false;
  return reader.go_on_from(from, mapped.seen());
}

stream_status file_source::next(size_t held) {
  // The file's bytes up to here were given, by whichever source gives them now.
  const off_t taken = mapping ? mapped.offset() : reader.offset();
  const off_t from = taken - static_cast<off_t>(held);
  if (const bool map = map_next(from); map != mapping) {
    if (stream_status status = map ? use_map(from) : use_reads(from); !status.ok())
      return status;
    held = 0; // the new source takes those bytes again
  }
  if (mapping) {
    const stream_status status = mapped.next(held);
    if (!status.ok() || mapped.mapped())
      return status;
    // The next window could not be mapped: read on from there.
    next_map_try = from + map_try_gap;
    if (stream_status reading = use_reads(from); !reading.ok())
      return reading;
    held = 0;
  }
  return reader.next(held);
}
