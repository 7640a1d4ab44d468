// How the input's bytes reach the filter: read into a buffer, or mapped in place from a regular
// file. Either way the filter asks for the next bytes, naming how many at the end of the last
// ones it still needs (a start line whose code may run on), and gets them again in front.
#pragma once

#include <csignal>
#include <cstddef>
#include <memory>
#include <sys/types.h>

// The most bytes the filter ever needs again: a start line's code is read from the line's first
// 64 KiB, so a held start line is shorter than that.
constexpr size_t code_window = size_t{64} * 1024;

struct input_bytes {
  const char *begin = nullptr;
  const char *end = nullptr;
  bool last = false; // no more input comes after these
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
};

// Returns false when the buffer cannot be had.
bool read_open(read_input &input, int fd, int out, size_t block_size);
// Returns 0, an errno value, or input_shrank.
int next_bytes(read_input &input, size_t held, input_bytes &bytes);

// Maps a regular file read-only, a window at a time, from the descriptor's offset on; leaves the
// offset after the last byte taken. A file cut short under the map would raise SIGBUS on the
// next page touched: while a window is mapped, a handler maps zero pages over the rest of it and
// notes it, so that the filter goes on to the next check, which reports the shrink.
struct mapped_input {
  int fd = -1;
  size_t window_size = 0;
  size_t slice = 0; // the window is handed out in slices of this size
  size_t page = 0;
  char *window = nullptr; // the mapping, of the file from window_at
  size_t window_length = 0;
  off_t window_at = 0;
  off_t taken = 0; // the file's bytes up to here were given
  struct sigaction previous_bus = {};
  bool bus_was_blocked = false; // in the thread's signal mask, before the guard unblocked it
  mapped_input() = default;
  mapped_input(const mapped_input &) = delete;
  mapped_input &operator=(const mapped_input &) = delete;
  ~mapped_input();
};

// Returns false, having changed nothing, when `fd` is no regular file with a size or its first
// window cannot be mapped; the input is then read.
bool map_open(mapped_input &input, int fd, size_t window_size);
// Returns 0, an errno value, or input_shrank.
int next_bytes(mapped_input &input, size_t held, input_bytes &bytes);
// Checks, before bytes of the window are written, that none of them has gone: 0, input_shrank, or
// an errno value (EIO for pages that could not be read).
int input_intact(const mapped_input &input);
