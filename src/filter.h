// The copy of a Probex trace that keeps its header and the selected TP blocks.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "code_index.h"
#include "code_set.h"
#include "filter_options.h"
#include "stream_status.h"

// The names of the kernels this build holds and this CPU runs, the quickest first: a run takes
// the first.
std::vector<std::string_view> usable_kernels();

// The name of the kernel a run takes: the one `wanted` names, or without one the quickest this
// CPU runs. The tests ask it, so that each of them is sure to run the kernel it names.
std::string_view chosen_kernel(std::optional<std::string_view> wanted);

// Copies `in_fd` to `out_fd`, line by line in effect: a line that starts with "/* start TP 0x"
// opens a block, and every line is copied or dropped along with the block it belongs to. Lines
// before the first block are the header and always copied. Bytes pass through as they are. A
// regular file is mapped and filtered in place or read, whichever costs less, anything else read; a
// file that gets shorter than what was taken of it fails as file_shrank. Stops at the first read or
// write error. `head` is written first, once the memory the run needs is had: a run that cannot
// have it fails with ENOMEM (on Windows, ERROR_NOT_ENOUGH_MEMORY) and writes nothing.
stream_status filter_input(const code_index &index, std::string_view head, int in_fd, int out_fd,
                           const filter_options &options = {});

// The same for the codes of `set`, whose index it makes first, with no head.
stream_status filter_input(const code_set &set, int in_fd, int out_fd,
                           const filter_options &options = {});
