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

// How the page cache holds the file decides which costs less: pages kept in large pieces (as read
// back from disk) map in few page faults and cost less than copying them out; pages written a
// little at a time fault often and cost more. So each stretch of a map is measured by the faults
// it took, and while the file is read, a stretch is mapped now and then to see whether the rest
// of it is held otherwise. Changing from one to the other changes no byte given and no offset.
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
  bool stretch_costly(off_t from);
  stream_status use_map(off_t from);
  stream_status use_reads(off_t from);

  read_source reader;
  map_source mapped;
  bool mapping = false;
  bool direct;                // opened with O_DIRECT
  off_t stretch_start = 0;    // the map's faults are counted from here ...
  long faults_at_start = 0;   // ... where the process had taken this many
  int stretches_measured = 0; // stretches of this map measured so far
  int costly_in_a_row = 0;    // of them, the last ones that cost more than reading
  off_t next_map_try = 0;     // while reading: map again from here
  off_t map_try_gap = 0;      // and after a try that did not pay, this much further on
  std::optional<std::vector<off_t>> plan;
  size_t plan_step = 0;
};
