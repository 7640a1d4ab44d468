// How a run of the filter reads its input, and which kernel it takes: what the tests and the
// benchmark may set, and every system's source reads.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <sys/types.h>
#include <vector>

constexpr size_t default_read_size = size_t{512} * 1024;
constexpr size_t default_window_size = size_t{32} << 20;

struct filter_options {
  size_t read_size = default_read_size;     // bytes per read, when the input is read
  size_t window_size = default_window_size; // bytes per window, when the input is mapped
  bool map_files = true;                    // map a regular input file where it pays
  // For tests: a regular file is mapped up to the first of these offsets, read up to the next,
  // and so on, whatever each costs.
  std::optional<std::vector<off_t>> switch_offsets;
  // For tests and the benchmark: the name of the kernel to run instead of the quickest this CPU
  // has. It must be one of usable_kernels() (filter.h).
  std::optional<std::string_view> kernel;
};
