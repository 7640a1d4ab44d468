// Every capacity the filter fills, one under it, at it and one past it: the pieces of a write
// batch, the bytes of the output's copies and the size below which a piece is copied, the read
// and the room for held bytes in front of it, the bytes a start line's code is read from, and a
// map window. Each from a mapped file and read as from a pipe, against the plain reference.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "code_set.h"
#include "filter.h"
#include "input_bytes.h"
#include "output.h"
#include "reference.h"
#include "run_grovin.h"

namespace {

constexpr std::string_view marker = "/* start TP 0x";

// A kept block of exactly `size` bytes (17 at least): its start line, then a line of dots.
std::string kept_block(size_t size) {
  const std::string line = std::string(marker) + "0C\n";
  return line + (size > line.size() ? std::string(size - line.size() - 1, '.') + "\n" : "");
}

const std::string dropped_line = std::string(marker) + "0D\n";

// `pieces` kept pieces in one flush, each a block followed by a dropped start line. Every other
// one is copied (`short_size` bytes, when not 0) and the others go out in place, so that no two
// copies join; with `short_size` 0 every piece goes out in place.
std::string batch_trace(size_t pieces, size_t short_size) {
  std::string trace = "h\n";
  for (size_t k = 0; k < pieces; ++k)
    trace += kept_block(short_size != 0 && k % 2 == 1 ? short_size : copy_below) + dropped_line;
  return trace;
}

// Kept copies that fill the output's copies to `filled` bytes, the header's two among them, then
// one more of `next` bytes, each after a dropped line so that they join into one piece.
std::string copies_trace(size_t filled, size_t next) {
  std::string trace = "h\n";
  size_t copied = trace.size();
  for (; filled - copied >= 1000 + 17 || filled - copied == 1000; copied += 1000)
    trace += dropped_line + kept_block(1000);
  if (filled > copied)
    trace += dropped_line + kept_block(filled - copied);
  return trace + dropped_line + kept_block(next) + dropped_line + kept_block(300);
}

// One input to filter, read and mapped, with the reads and windows that bring it to its capacity.
struct capacity_case {
  std::string name;
  std::string input;
  std::vector<size_t> read_sizes;
  std::vector<size_t> window_sizes;
};

std::vector<capacity_case> cases() {
  std::vector<capacity_case> all;
  const size_t big = size_t{4} << 20; // one read or one slice for the whole input
  for (const size_t pieces : {size_t{1023}, size_t{1024}, size_t{1025}}) {
    all.push_back({std::to_string(pieces) + " pieces in place",
                   batch_trace(pieces, 0),
                   {big, default_read_size},
                   {default_window_size}});
  }
  for (const size_t pieces :
       {size_t{1023}, size_t{1024}, size_t{1025}, size_t{2047}, size_t{2048}, size_t{2049}}) {
    all.push_back({std::to_string(pieces) + " pieces, every other one copied",
                   batch_trace(pieces, 17),
                   {big},
                   {default_window_size}});
  }
  // Blocks of 1 080 bytes of k, 1 500 times, from the map: 1 500 pieces in one flush.
  std::string many;
  for (int k = 0; k < 1500; ++k)
    many += std::string(marker) + "000C\n" + std::string(1080, 'k') + "\n" + std::string(marker) +
            "000D\n";
  all.push_back(
      {"1 500 blocks of 1 080 bytes", many, {big, default_read_size}, {default_window_size}});
  for (const size_t size : {copy_below - 1, copy_below, copy_below + 1}) {
    std::string trace;
    for (int k = 0; k < 300; ++k)
      trace += kept_block(size) + dropped_line;
    all.push_back({"pieces of " + std::to_string(size) + " bytes",
                   trace,
                   {big, default_read_size},
                   {default_window_size}});
  }
  for (const size_t filled : {copy_capacity - 1, copy_capacity, copy_capacity + 1})
    for (const size_t next : {size_t{17}, size_t{18}, size_t{300}})
      all.push_back({"copies of " + std::to_string(filled) + " bytes, then " + std::to_string(next),
                     copies_trace(filled, next),
                     {big, default_read_size},
                     {default_window_size}});
  const size_t page = page_size();
  // A start line at each end of a read and of a window, and the input ending at each.
  for (const size_t reach : {size_t{4096}, size_t{8192}, 16 * page, default_read_size})
    for (const size_t at : {reach - 1, reach, reach + 1}) {
      const std::string trace = alternating_trace(2 * reach + 400, at);
      for (const size_t end :
           {reach - 1, reach, reach + 1, 2 * reach - 1, 2 * reach, 2 * reach + 1})
        all.push_back(
            {"a start line at " + std::to_string(at) + ", " + std::to_string(end) + " bytes",
             trace.substr(0, end),
             {reach - 1, reach, reach + 1},
             {reach}});
    }
  return all;
}

void PrintTo(const capacity_case &c, std::ostream *out) {
  *out << c.name;
}

class each_capacity : public testing::TestWithParam<capacity_case> {};

TEST_P(each_capacity, matches_the_reference_read_and_mapped) {
  const capacity_case &c = GetParam();
  code_set set = twelve();
  const std::string &input = c.input;
  const std::string expected = reference_filter(input, set);
  for (const std::string_view kernel : usable_kernels()) {
    for (const size_t read_size : c.read_sizes)
      ASSERT_EQ(expected, run_filter(input, set, read_size, kernel))
          << kernel << ", reads of " << read_size;
    if (!maps_input())
      continue;
    for (const size_t window : c.window_sizes)
      ASSERT_EQ(expected, run_filter_mapped(input, set, window, kernel))
          << kernel << ", windows of " << window;
  }
}

std::string case_name(const testing::TestParamInfo<capacity_case> &info) {
  std::string name;
  for (const char c : info.param.name)
    name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(capacities, each_capacity, testing::ValuesIn(cases()), case_name);

// The code is read from the line's first 64 KiB: a digit at the last byte of them counts, one
// past it does not, and a code that the limit cuts reads as its digits before it. The line is
// held for more input up to nearly the whole room in front of a read, or a window's end.
TEST(capacities, the_code_is_read_up_to_the_limit_and_not_past_it) {
  struct limit_case {
    std::string digits;
    size_t at; // where the first digit lies in the line
    bool kept; // with the codes 1 and 12 selected
  };
  const limit_case limits[] = {
      {"c", code_limit - 2, true},  {"c", code_limit - 1, true},   {"c", code_limit, false},
      {"c", code_limit + 1, false}, {"1d", code_limit - 2, false}, {"1d", code_limit - 1, true},
      {"1d", code_limit, false},
  };
  code_set set = twelve();
  code_set_add(set, 1);
  const size_t page = page_size();
  for (const limit_case &c : limits)
    for (const std::string &header : {std::string("h\n"), std::string(page - 3, 'h') + "\n"}) {
      const std::string line =
          std::string(marker) + std::string(c.at - marker.size(), ' ') + c.digits + " */\n";
      const std::string tail = std::string(marker) + "0C\nend\n";
      const std::string input = header + line + "x\n" + dropped_line + tail;
      const std::string expected = header + (c.kept ? line + "x\n" : "") + tail;
      const std::string what = c.digits + " at " + std::to_string(c.at) + " after " +
                               std::to_string(header.size()) + " bytes";
      // The first read ends where the line's bytes at hand are one short of the limit, at it and
      // one past it, or anywhere.
      const size_t to_limit = header.size() + code_limit;
      for (const size_t read_size : {to_limit - 1, to_limit, to_limit + 1, size_t{8191},
                                     size_t{8192}, size_t{8193}, default_read_size})
        ASSERT_EQ(expected, run_filter(input, set, read_size))
            << what << ", reads of " << read_size;
      if (!maps_input())
        continue;
      for (const size_t window : {page, 16 * page, 17 * page, default_window_size})
        ASSERT_EQ(expected, run_filter_mapped(input, set, window))
            << what << ", windows of " << window;
    }
}

// The program itself, on the fullest flushes, from a file and from a pipe: every byte, no
// message, status 0.
TEST(capacities, the_program_fills_each_capacity_from_a_file_and_a_pipe) {
  std::string many;
  for (int k = 0; k < 1500; ++k)
    many += std::string(marker) + "000C\n" + std::string(1080, 'k') + "\n" + std::string(marker) +
            "000D\n";
  const std::string inputs[] = {many, batch_trace(1025, 0), batch_trace(2049, 17),
                                copies_trace(copy_capacity, 17),
                                copies_trace(copy_capacity - 1, 300)};
  for (const std::string &input : inputs)
    for (const stdin_from in : {stdin_from::file, stdin_from::pipe}) {
      const grovin_result result = run_grovin({{"12"}, input, in});
      const std::string what = std::to_string(input.size()) + " bytes from a " +
                               (in == stdin_from::file ? "file" : "pipe");
      EXPECT_TRUE(banner + reference_filter(input, twelve()) == result.out) << what;
      EXPECT_EQ("", result.err) << what;
      EXPECT_EQ(0, result.status) << what;
    }
}

} // namespace
