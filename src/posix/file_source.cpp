// Chooses, stretch by stretch, whether a regular file is mapped or read.
#include "file_source.h"

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Pages that came in at more than this many faults a MiB are held in small pieces, which cost
// more to map than to read. Measured on a 1 GiB file written n KiB a write (Linux 7.3, AMD EPYC),
// the map took 16 faults a MiB for n up to 64, 8 for 128, 4 for 256 and 1 for 1024; against
// reading, it cost 1.25 to 1.45 times as much up to 64 KiB, 1.07 at 128, and 0.91 at 256.
constexpr double small_piece_faults = 6;
// While reading, the map is tried again soon, then ever less often while each try finds small
// pieces. Soon, because small pieces are often few: a file read back from disk is held in them
// for its first 6 MiB or so, as the kernel's read-ahead starts small, and here and there later.
constexpr off_t first_map_try_gap = off_t{4} << 20;
constexpr off_t last_map_try_gap = off_t{128} << 20;
// Each map is first looked at over its first MiB, touched before the filter takes a byte of it:
// where the pieces are small, the file is read on from there at once. Measured as the bytes were
// given instead, every try took its first 4 MiB through a map of small pieces, which cost the
// normal trace copied by cat 5% (1 GiB, AMD EPYC Zen 5, Linux 7.3).
constexpr off_t looked_stretch = off_t{1} << 20;
// A direct input's reads start on a multiple of this, which every block size divides.
constexpr off_t direct_block = 4096;

} // namespace

bool file_source::takes(int fd) {
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
    return false;
  // Nothing to map, or a file such as /proc's that shows no size.
  const off_t offset = lseek(fd, 0, SEEK_CUR);
  return offset >= 0 && offset < status.st_size;
}

file_source::file_source(int fd, const output_target &target, size_t read_size, size_t window_size,
                         std::optional<std::vector<off_t>> plan)
    : reader(fd, target, read_size), map(fd, window_size), direct(opened_direct(fd)),
      next_map_try(reader.offset()), map_try_gap(first_map_try_gap / 2), plan(std::move(plan)) {
  // The first map is no try after reads: it waits the first gap when it does not pay.
}

// Whether the bytes from `from` on should be mapped.
bool file_source::map_next(off_t from) {
  // A file whose offset could not be had is read on from where it is.
  if (!reader.is_file())
    return false;
  if (plan) {
    while (plan_step < plan->size() && (*plan)[plan_step] <= from)
      ++plan_step;
    return plan_step % 2 == 0;
  }
  // A direct input is read only where it cannot be mapped: a read of it takes whole blocks, and
  // the bytes before the point reached are passed over. A map once refused is not asked for
  // again, or it would be asked for, and refused, before every read.
  if (direct)
    return !map_refused;
  if (!using_map)
    return from >= next_map_try;
  if (map.measures() == map_measures_seen)
    return true;
  map_measures_seen = map.measures();
  if (map.faults_per_mib() <= small_piece_faults) {
    map_paid = true;
    return true;
  }
  return give_up_map(from);
}

// Reads on, and sets when to try the map again.
bool file_source::give_up_map(off_t from) {
  map_try_gap = map_paid ? first_map_try_gap : std::min(map_try_gap * 2, last_map_try_gap);
  next_map_try = from + map_try_gap;
  return false;
}

// Maps the file from `from` on; a map that cannot be had (nothing left to map, an address-space
// limit, a file system that refuses the offset) leaves the file read.
stream_status file_source::use_map(off_t from) {
  if (stream_status status = map.map_from(from, reader.seen()); !status.ok())
    return status;
  using_map = map.mapped();
  map_measures_seen = map.measures();
  map_paid = false;
  if (using_map && (plan || direct || map.look_ahead(looked_stretch) <= small_piece_faults))
    return {};
  if (!using_map)
    map_refused = true;
  give_up_map(from);
  return use_reads(from);
}

stream_status file_source::use_reads(off_t from) {
  map.unmap();
  using_map = false;
  const off_t start = direct ? from / direct_block * direct_block : from;
  skip = static_cast<size_t>(from - start);
  return reader.go_on_from(start, map.seen());
}

// The reader's next bytes, without those it reads again from the block boundary before the
// point where reads took over. Nothing is held while such bytes are passed over: the switch to
// reads gave them up.
stream_status file_source::read_next(size_t held) {
  for (;;) {
    if (stream_status status = reader.next(held); !status.ok())
      return status;
    reader_bytes = reader.bytes();
    const auto size = static_cast<size_t>(reader_bytes.end - reader_bytes.begin);
    const size_t passed = std::min(skip, size);
    reader_bytes.begin += passed;
    skip -= passed;
    if (reader_bytes.begin != reader_bytes.end || reader_bytes.last)
      return {};
  }
}

stream_status file_source::next(size_t held) {
  // The file's bytes up to here were given, by whichever source gives them now.
  const off_t taken = using_map ? map.offset() : reader.offset();
  const off_t from = taken - static_cast<off_t>(held);
  if (const bool wants_map = map_next(from); wants_map != using_map) {
    if (stream_status status = wants_map ? use_map(from) : use_reads(from); !status.ok())
      return status;
    held = 0; // the new source takes those bytes again
  }
  if (using_map) {
    const stream_status status = map.next(held);
    if (!status.ok() || map.mapped())
      return status;
    // The next window could not be mapped: read on from there.
    map_refused = true;
    give_up_map(from);
    if (stream_status reading = use_reads(from); !reading.ok())
      return reading;
    held = 0;
  }
  return read_next(held);
}
