// Plain references that the filter is checked against: they hold the whole input and walk it
// line by line, as simply as it can be written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "code_set.h"
#include "filter.h"

// The code of a start line's text (after the marker, without the line end): -1 when there is
// none, else its 32-bit pattern.
int64_t reference_code(std::string_view text);

// The filtered input: the header and the blocks whose codes are in `set`.
std::string reference_filter(const std::string &input, const code_set &set);

// Runs the real filter over `input` through in-memory files, reading `read_size` bytes at a
// time, with `kernel` or else the quickest kernel this CPU has; returns its output.
std::string run_filter(const std::string &input, const code_set &set, size_t read_size,
                       std::optional<std::string_view> kernel = std::nullopt);

// The same, with the input mapped in windows of `window_size` bytes (rounded to whole pages).
std::string run_filter_mapped(const std::string &input, const code_set &set, size_t window_size,
                              std::optional<std::string_view> kernel = std::nullopt);

// The same, mapped up to the first offset of `switch_offsets`, read up to the next, and so on.
std::string run_filter_switching(const std::string &input, const code_set &set, size_t window_size,
                                 size_t read_size, const std::vector<off_t> &switch_offsets,
                                 std::optional<std::string_view> kernel = std::nullopt);

// A way plan with no switch: the file is mapped from start to end.
std::vector<off_t> always_mapped();

// Runs the filter with `options` over `input` from the byte `start` on, as a descriptor left
// there by an earlier reader; checks that the input's offset ends at its end.
std::string run_filter_from(const std::string &input, size_t start, const code_set &set,
                            const filter_options &options);

// The size of a page of memory, of which map windows are made.
size_t page_size();

// Whether the filter maps a regular input file on this system: Windows reads it.
bool maps_input();

// Blocks of 12 (kept) and 13 (dropped) of lines of 99 dots, until `size` bytes; when `start_at`
// is not 0, a start line of 12 begins exactly there.
std::string alternating_trace(size_t size, size_t start_at = 0);

// The set of the one code 12, which the tests' traces keep.
code_set twelve();
