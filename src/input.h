// How the input's bytes reach the filter: read into a buffer, or mapped in place from a regular
// file. Either way the filter asks for the next bytes, naming how many at the end of the last
// ones it still needs (a start line whose code may run on), and gets them again in front.
#pragma once

#include <csignal>
#include <cstddef>
#include <memory>
#include <sys/types.h>
#include <vector>

// The most bytes the filter ever needs again: a start line's code is read from the line's first
// 64 KiB, so a held start line is shorter than that.
constexpr size_t code_window = size_t{64} * 1024;

struct mapped_input;

struct input_bytes {
  const char *begin = nullptr;
  const char *end = nullptr;
  bool last = false;                    // no more input comes after these
  const mapped_input *mapped = nullptr; // the map these bytes lie in, if they do
};

// An error of the input's own, beside errno values: the file got shorter than what was taken.
constexpr int input_shrank = -1;

// Reads into a buffer, for any kind of input.
struct read_input {
  int fd = -1;
  int out = -1; // the output, whose offset in a file the reads are cut to
  size_t block_size = 0;
  std::unique_ptr<char, void (*)(void *)> buffer{nullptr, nullptr};
  char *fresh = nullptr;     // where each read lands; held bytes go just before it
  const char *end = nullptr; // the end of the bytes last given
  bool aligns = false;       // the output is a file, with an offset to align to
  bool file = false;         // a regular file that tells its size, so a shrink shows
  off_t at = 0;              // for a file: the offset after the last read
  off_t seen = 0;            // for a file: it was at least this long
};

// Returns false when the buffer cannot be had.
bool read_open(read_input &input, int fd, int out, size_t block_size);
// Returns 0, an errno value, or input_shrank.
int next_bytes(read_input &input, size_t held, input_bytes &bytes);

// Maps a regular file read-only, a window at a time, and moves the descriptor's offset along
// after the last byte taken. A file cut short under the map would raise SIGBUS on the next page
// touched: while a window is mapped, a handler maps zero pages over the rest of it and notes it,
// so that the filter goes on to the next check, which reports the shrink.
struct mapped_input {
  int fd = -1;
  size_t window_size = 0;
  size_t slice = 0; // the window is handed out in slices of this size
  size_t page = 0;
  char *window = nullptr; // the mapping, of the file from window_at
  size_t window_length = 0;
  off_t window_at = 0;
  off_t taken = 0; // the file's bytes up to here were given
  off_t seen = 0;  // the file was at least this long
  struct sigaction previous_bus = {};
  bool bus_was_blocked = false; // in the thread's signal mask, before the guard unblocked it
  mapped_input() = default;
  mapped_input(const mapped_input &) = delete;
  mapped_input &operator=(const mapped_input &) = delete;
  ~mapped_input();
};

// Sets up the SIGBUS guard for `fd`; maps nothing yet.
void map_open(mapped_input &input, int fd, size_t window_size);
// Maps the file from `from` on, for the bytes given next. Returns 0, an errno value or
// input_shrank; nothing is mapped when `from` is at or past the file's end.
int map_from(mapped_input &input, off_t from);
// Returns 0, an errno value, or input_shrank.
int next_bytes(mapped_input &input, size_t held, input_bytes &bytes);
// Checks, before bytes of the window are written, that none of them has gone: 0, input_shrank, or
// an errno value (EIO for pages that could not be read).
int input_intact(const mapped_input &input);

// A regular file, mapped or read from the point reached, whichever costs less. How the page
// cache holds the file decides it: pages kept in large pieces (as read back from disk) map in
// few faults and cost less than copying them out, pages written a little at a time fault often
// and cost more. So each stretch of a map is judged by the faults it took, and while the file is
// read a stretch is mapped now and then to see whether the rest of it is held otherwise.
struct file_input {
  read_input reader;
  mapped_input mapped;
  bool mapping = false;
  bool direct = false;   // opened with O_DIRECT
  off_t judged_from = 0; // the map's faults are counted from here ...
  long faults = 0;       // ... where the process had taken this many
  int judged = 0;        // stretches of this map judged so far
  int dear_in_a_row = 0; // of them, the last ones that cost more than reading
  off_t probe_at = 0;    // while reading: map again from here
  off_t probe_gap = 0;
  // For tests: the way alternates at each of these offsets, starting with a map, instead of
  // following the faults.
  const std::vector<off_t> *plan = nullptr;
  size_t plan_step = 0;
};

// Returns false, having changed nothing, when `fd` is no regular file with a size or its buffer
// cannot be had; the input is then read as any other.
bool file_open(file_input &input, int fd, int out, size_t block_size, size_t window_size,
               const std::vector<off_t> *plan);
// Returns 0, an errno value, or input_shrank.
int next_bytes(file_input &input, size_t held, input_bytes &bytes);
