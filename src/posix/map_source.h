// Maps a regular file read-only, a window at a time, and hands the window out in slices.
#pragma once

#include <cstddef>
#include <sys/types.h>

#include "bus_guard.h"
#include "input_bytes.h"
#include "stream_status.h"

// Windows start and end on 2 MiB boundaries of the file (on multiples of the window's size, when
// that is smaller), or at its end: each starts on the boundary at or before the first byte the
// filter still needs, and so overlaps the window before it. The descriptor's offset follows the
// bytes given, as it would for a reader. A file cut short under the map shows as file_shrank, never
// as a crash: the guard turns the lost pages into zeros, and every check below looks at the file
// before its bytes are used.
class map_source final : public intact_check {
public:
  map_source(int fd, size_t window_size);
  ~map_source();
  map_source(const map_source &) = delete;
  map_source &operator=(const map_source &) = delete;

  // Maps the file from `from` on, for the bytes given next, having seen it at least `seen` bytes
  // long. Maps nothing when `from` is at or past the file's end.
  stream_status map_from(off_t from, off_t seen);
  void unmap();
  bool mapped() const { return window != nullptr; }

  // Gives the next slice of the window, with the last `held` bytes of the ones given before in
  // front, mapping the next window when this one is used up. A next window that cannot be mapped
  // leaves nothing mapped, and mapped() false.
  stream_status next(size_t held);
  const input_bytes &bytes() const { return given; }

  // Before bytes of the window are written: whether all of them are still the file's
  // (map_check.cpp).
  stream_status intact() const override;

  off_t offset() const { return taken; }
  off_t seen() const { return furthest; }

  // How finely the page cache holds the file under the map: the page faults a MiB that its
  // pages took to come in, as last measured, or below 0 before that. Measured anew now and then;
  // measures() counts each new figure.
  double faults_per_mib() const { return fault_rate; }
  int measures() const { return measure_count; }

  // The page faults a MiB that the pages from the next byte to give on take, up to `length`
  // bytes and the window's end, touched now, before any of them is given; below 0 when the
  // window is shorter than `length`.
  double look_ahead(off_t length);

private:
  off_t file_size() const;
  stream_status intact_at(off_t size) const;
  void touch(off_t from, off_t to);
  stream_status map_window(off_t from, off_t size);
  const char *address(off_t offset) const { return window + (offset - window_offset); }
  off_t window_end() const { return window_offset + static_cast<off_t>(window_length); }

  int fd;
  size_t page;
  size_t window_size;
  size_t slice; // the window is handed out in slices of this size
  bus_guard guard;
  char *window = nullptr; // the mapping, of the file from window_offset
  size_t window_length = 0;
  off_t window_offset = 0; // the file offset of the window's first byte
  off_t taken = 0;         // the file's bytes up to here were given
  off_t furthest = 0;      // the file was at least this long
  input_bytes given;
  int windows_mapped = 0; // since map_from
  off_t touch_end = 0;    // the pages before this are touched as they are given
  long touch_faults = 0;
  off_t touched = 0;
  double fault_rate = -1;
  int measure_count = 0;
};
