// A regular file, mapped or read from the point reached, whichever costs less.
#pragma once

#include <cstddef>
#include <optional>
#include <sys/types.h>
#include <vector>

#include "input_bytes.h"
#include "map_source.h"
#include "read_source.h"
#include "stream_status.h"

// How the page cache holds the file decides which costs less, and so does the kernel: pages kept
// in large pieces (a file read back from disk, or written 1 MiB a write) map in few page faults
// and cost a fraction of copying them out; pages written a little at a time cost about as much
// to map and unmap as to copy, more on some kernels and less on others. So the file source
// measures both by the CPU time they take: the map's as its pages come in and go again, the
// reads' as they copy. It maps first, reads a short sample when it has no recent figure for
// reading, and keeps to the cheaper; while it reads, it tries the map again now and then, in
// case the rest of the file is held otherwise. Changing from one to the other changes no byte
// given and no offset.
class file_source {
public:
  // Whether `fd` is a regular file with bytes left past its offset, which this source takes.
  static bool takes(int fd);

  // `plan`, for tests: the file is mapped up to the first of these offsets, read up to the next,
  // and so on, whatever each costs.
  file_source(int fd, int out, size_t block_size, size_t window_size,
              std::optional<std::vector<off_t>> plan = std::nullopt);

  // Gives the next bytes, with the last `held` bytes of the ones given before in front.
  stream_status next(size_t held);
  const input_bytes &bytes() const { return mapping ? mapped.bytes() : reader.bytes(); }

private:
  bool map_next(off_t from);
  double map_cost_due();
  bool stay_mapped(off_t from, double cost);
  bool leave_sample(off_t from);
  bool give_up_map(off_t from);
  void measure_reads(off_t from, off_t least);
  stream_status use_map(off_t from);
  stream_status use_reads(off_t from);

  read_source reader;
  map_source mapped;
  bool mapping = false;
  bool direct; // opened with O_DIRECT

  // CPU nanoseconds a byte, or below 0 while not yet measured.
  double map_cost = -1;
  double read_cost = -1;
  off_t read_cost_at = 0;    // where read_cost was last measured
  int map_measures_seen = 0; // the map's figures taken into account so far
  bool map_paid = false;     // a stretch of this map cost less than reading
  // While reading: the read counts when the figure for reads was last taken.
  long long reads_ns_before = 0;
  off_t reads_bytes_before = 0;
  std::optional<off_t> sample_end; // while reading a sample: where it ends
  off_t next_map_try = 0;          // while reading: map again from here
  off_t map_try_gap = 0;           // and after a try that did not pay, this much further on

  std::optional<std::vector<off_t>> plan;
  size_t plan_step = 0;
};
