// A regular file, mapped or read from the point reached, whichever costs less.
#pragma once

#include <cstddef>
#include <optional>
#include <sys/types.h>
#include <vector>

#include "input_bytes.h"
#include "map_source.h"
#include "output_target.h"
#include "read_source.h"
#include "stream_status.h"

// How the page cache holds the file decides which costs less. Pages held in large pieces (a file
// read back from disk, or written 1 MiB a write) map a piece a fault and cost less to map than to
// copy out. Pages held in small pieces (a file copied by cat, or written a few KiB a write) map
// 16 pages a fault and cost more: besides the faults, the search then misses the TLB on every
// page. The faults tell the two apart, so the file source maps first, counts the faults its
// pages take, and reads on where the pieces are small; while it reads, it tries the map again
// now and then, in case the rest of the file is held otherwise. Changing from one to the other
// changes no byte given and no offset.
class file_source {
public:
  // Whether `fd` is a regular file with bytes left past its offset, which this source takes.
  static bool takes(int fd);

  // `plan`, for tests: the file is mapped up to the first of these offsets, read up to the next,
  // and so on, whatever each costs.
  file_source(int fd, const output_target &target, size_t read_size, size_t window_size,
              std::optional<std::vector<off_t>> plan = std::nullopt);

  // Gives the next bytes, with the last `held` bytes of the ones given before in front.
  stream_status next(size_t held);
  const input_bytes &bytes() const { return using_map ? map.bytes() : reader_bytes; }
  // Whether the buffer for reads was had, without which next fails once it reads.
  bool has_buffer() const { return reader.has_buffer(); }

  // Whether the file still holds every byte taken of it.
  stream_status intact() const { return using_map ? map.intact() : reader.intact(); }

private:
  bool map_next(off_t from);
  bool give_up_map(off_t from);
  stream_status use_map(off_t from);
  stream_status use_reads(off_t from);
  stream_status read_next(size_t held);

  read_source reader;
  map_source map;
  bool using_map = false;
  bool direct;              // opened with O_DIRECT
  bool map_refused = false; // a map was asked for and not had
  input_bytes reader_bytes; // the reader's bytes, less those before the point reached
  size_t skip = 0;          // bytes the reader gives next that were given before

  int map_measures_seen = 0; // the map's figures taken into account so far
  bool map_paid = false;     // a stretch of this map was held in large pieces
  off_t next_map_try = 0;    // while reading: map again from here
  off_t map_try_gap = 0;     // and after a try that did not pay, this much further on

  std::optional<std::vector<off_t>> plan;
  size_t plan_step = 0;
};
