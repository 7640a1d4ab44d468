/*
 * Computes the output expected of the filter independently, runs the real filter for comparison,
 * and builds input traces. The expected side cuts the input into lines, reads a code from each
 * start line and lets it decide whether that line and those after it are kept. The run helpers
 * only fill in options and hand over to run_filter_from, starting at byte 0.
 */
#include "reference.h"

#include <algorithm>

#include "filter.h"

namespace {
constexpr std::string_view marker = "/* start TP 0x";
}

int64_t reference_code(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && std::string_view(" \t\v\f\r").find(text[i]) != std::string_view::npos)
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+'))
    negative = text[i++] == '-';
  if (text.substr(i, 2) == "0x" || text.substr(i, 2) == "0X")
    i += 2;
  const std::string_view hex = "0123456789abcdef0123456789ABCDEF";
  uint64_t value = 0;
  size_t digits = 0;
  // The cap at 2^40 keeps value * 16 far from overflow however many digits follow, yet stays above
  // 32 bits, so that an oversized code is still seen as one below.
  for (; i < text.size() && hex.find(text[i]) != std::string_view::npos; ++i, ++digits)
    value = std::min<uint64_t>(value * 16 + hex.find(text[i]) % 16, uint64_t{1} << 40);
  if (digits == 0)
    return -1;
  // Tested before the sign, so an oversized negative code gives 0xFFFFFFFF too. Otherwise -1 wraps
  // to 0xFFFFFFFF and -0 stays 0.
  if (value > 0xFFFFFFFF)
    return 0xFFFFFFFF;
  return negative ? ((uint64_t{1} << 32) - value) & 0xFFFFFFFF : value;
}

std::string reference_filter(const std::string &input, const code_set &set) {
  std::string out;
  bool keep = true;
  for (size_t start = 0; start < input.size();) {
    // Without a final newline, find gives npos and the minimum makes `end` the input's size.
    const size_t end = std::min(input.find('\n', start), input.size() - 1) + 1;
    const std::string_view line(input.data() + start, end - start);
    if (line.substr(0, marker.size()) == marker) {
      std::string_view text = line.substr(marker.size());
      if (!text.empty() && text.back() == '\n')
        text.remove_suffix(1);
      const int64_t code = reference_code(text);
      // The sign is tested in 64 bits, since the valid code 0xFFFFFFFF becomes -1 once narrowed.
      keep = code >= 0 && code_set_contains(set, static_cast<int32_t>(static_cast<uint32_t>(code)));
    }
    if (keep)
      out.append(line);
    start = end;
  }
  return out;
}

std::string run_filter(const std::string &input, const code_set &set, size_t read_size,
                       std::optional<std::string_view> kernel) {
  filter_options options;
  options.read_size = read_size;
  options.map_files = false;
  options.kernel = kernel;
  return run_filter_from(input, 0, set, options);
}

std::vector<off_t> always_mapped() {
  return {};
}

std::string run_filter_mapped(const std::string &input, const code_set &set, size_t window_size,
                              std::optional<std::string_view> kernel) {
  return run_filter_switching(input, set, window_size, default_read_size, always_mapped(), kernel);
}

std::string run_filter_switching(const std::string &input, const code_set &set, size_t window_size,
                                 size_t read_size, const std::vector<off_t> &switch_offsets,
                                 std::optional<std::string_view> kernel) {
  filter_options options;
  options.kernel = kernel;
  options.window_size = window_size;
  options.read_size = read_size;
  options.switch_offsets = switch_offsets;
  return run_filter_from(input, 0, set, options);
}

// Blocks of 12 (kept) and 13 (dropped) of lines of 99 dots, until `size` bytes; when `start_at`
// is not 0, a start line of 12 begins exactly there.
std::string alternating_trace(size_t size, size_t start_at) {
  const std::string line(99, '.');
  std::string text = "; header\n";
  for (int block = 0; text.size() < size; ++block) {
    // A block is 20 + 20 * 100 = 2020 bytes, so a gap above 2100 cannot be stepped over by the
    // next one.
    if (start_at > text.size() && start_at - text.size() <= 2100) {
      text += std::string(start_at - text.size() - 1, '-') + "\n";
      text += "/* start TP 0x0C */ across the window's end\n";
      continue;
    }
    text += block % 2 == 0 ? "/* start TP 0x0C */\n" : "/* start TP 0x0D */\n";
    for (int i = 0; i < 20; ++i)
      text += line + "\n";
  }
  return text;
}

code_set twelve() {
  code_set set;
  code_set_add(set, 12);
  return set;
}
