// Chooses, stretch by stretch, whether a regular file is mapped or read.
#include "file_source.h"

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads are measured over at least 4 MiB, or 1 MiB for a sample.
constexpr off_t reads_measured = off_t{4} << 20;
constexpr off_t least_measured = off_t{1} << 20;
// A sample of reads: four of 512 KiB.
constexpr off_t read_sample = off_t{2} << 20;
// A figure for reading older than this is measured again before it decides, unless the map
// costs less than half of it: the cost of a read varies along a file written a few KiB at a
// time, twice as dear at its start as further on (Linux 7.3).
constexpr off_t read_cost_kept = off_t{32} << 20;
// While reading, the map is tried again soon after a map that paid, then ever less often while
// each try costs more.
constexpr off_t first_map_try_gap = off_t{32} << 20;
constexpr off_t last_map_try_gap = off_t{128} << 20;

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
  if (mapping) {
    const double cost = map_cost_due();
    return cost < 0 || stay_mapped(from, cost);
  }
  if (sample_end)
    return from >= *sample_end && leave_sample(from);
  measure_reads(from, reads_measured);
  return from >= next_map_try;
}

// What the map costs a byte, when it has a new figure to judge it by; else below 0.
double file_source::map_cost_due() {
  if (mapped.measures() == map_measures_seen || mapped.page_in_cost() < 0)
    return -1;
  map_measures_seen = mapped.measures();
  return mapped.page_in_cost() + mapped.unmap_cost();
}

// Whether to go on mapping after a stretch that cost `cost` a byte: yes when reading costs more,
// by a recent figure; with none, a sample of reads decides.
bool file_source::stay_mapped(off_t from, double cost) {
  map_cost = cost;
  const bool read_cost_old = read_cost < 0 || from - read_cost_at >= read_cost_kept;
  if (read_cost_old && !(cost < read_cost / 2)) {
    sample_end = from + read_sample;
    return false;
  }
  if (cost <= read_cost) {
    map_paid = true;
    return true;
  }
  return give_up_map(from);
}

// At the end of a sample of reads: map again unless the map, as last measured, costs more.
bool file_source::leave_sample(off_t from) {
  sample_end.reset();
  measure_reads(from, least_measured);
  if (map_cost < 0 || map_cost <= read_cost)
    return true;
  return give_up_map(from);
}

// Reads on, and sets when to try the map again.
bool file_source::give_up_map(off_t from) {
  map_try_gap = map_paid ? first_map_try_gap : std::min(map_try_gap * 2, last_map_try_gap);
  next_map_try = from + map_try_gap;
  return false;
}

// Takes the cost of the reads since the last figure, once they brought at least `least` bytes.
void file_source::measure_reads(off_t from, off_t least) {
  const off_t bytes = reader.read_bytes() - reads_bytes_before;
  if (bytes < least)
    return;
  read_cost = static_cast<double>(reader.read_ns() - reads_ns_before) / static_cast<double>(bytes);
  read_cost_at = from;
  reads_ns_before = reader.read_ns();
  reads_bytes_before = reader.read_bytes();
}

// Maps the file from `from` on; a map that cannot be had (nothing left to map, an address-space
// limit, a file system that refuses the offset) leaves the file read.
stream_status file_source::use_map(off_t from) {
  if (stream_status status = mapped.map_from(from, reader.seen()); !status.ok())
    return status;
  mapping = mapped.mapped();
  map_measures_seen = mapped.measures();
  map_paid = false;
  if (mapping)
    return {};
  give_up_map(from);
  return use_reads(from);
}

stream_status file_source::use_reads(off_t from) {
  mapped.unmap();
  mapping = false;
  reads_ns_before = reader.read_ns();
  reads_bytes_before = reader.read_bytes();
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
    give_up_map(from);
    if (stream_status reading = use_reads(from); !reading.ok())
      return reading;
    held = 0;
  }
  return reader.next(held);
}
