// The copy of a Probex trace that keeps its header and the selected TP blocks.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "code_index.h"
#include "code_set.h"
#include "search/kind.h"
#include "stream_status.h"

constexpr size_t default_read_size = size_t{512} * 1024;
constexpr size_t default_window_size = size_t{32} << 20;

struct filter_options {
  size_t read_size = default_read_size;     // bytes per read, when the input is read
  size_t window_size = default_window_size; // bytes per window, when the input is mapped
  bool map_files = true;                    // map a regular input file where it pays
  // For tests: a regular file is mapped up to the first of these offsets, read up to the next,
  // and so on, whatever each costs.
  std::optional<std::vector<off_t>> switch_offsets;
  // For tests and the benchmark: the search and judge to run instead of the quickest this CPU
  // has. It must be one of usable_searches().
  std::optional<search_kind> search;
};

// The searches this build holds and this CPU runs, the quickest first: a run takes the first.
std::vector<search_kind> usable_searches();

// The search a run takes: the one `wanted` names, or without one the quickest this CPU runs. The
// tests ask it, so that each of them is sure to run the search it names.
search_kind chosen_search(std::optional<search_kind> wanted);

// Copies `in` to `out`, line by line in effect: a line that starts with "/* start TP 0x" opens a
// block, and every line is copied or dropped along with the block it belongs to. Lines before
// the first block are the header and always copied. Bytes pass through as they are. A regular
// file is mapped and filtered in place or read, whichever costs less, anything else read; a file
// that gets shorter than what was taken of it fails as file_shrank. Stops at the first read or
// write error. `head` is written first, once the memory the run needs is had: a run that cannot
// have it fails with ENOMEM (on Windows, ERROR_NOT_ENOUGH_MEMORY) and writes nothing.
stream_status filter_input(const code_index &index, std::string_view head, int in, int out,
                           const filter_options &options = {});

// The same for the codes of `set`, whose index it makes first, with no head.
stream_status filter_input(const code_set &set, int in, int out,
                           const filter_options &options = {});
