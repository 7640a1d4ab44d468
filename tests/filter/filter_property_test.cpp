// The streaming filter against a plain reference that holds the whole input and walks it line by
// line: for random inputs and selections, every read size must give the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "code_set.h"
#include "filter.h"
#include "reference.h"

namespace {

constexpr std::string_view marker = "/* start TP 0x";

// Random traces built from the pieces that matter: start lines with readable and unreadable
// codes, near-markers, text lines of any length with NUL, \r and '/' in them.
struct trace_maker {
  std::mt19937 random;
  size_t max_line;

  size_t below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); }

  std::string code_text() {
    static const char *const codes[] = {
        "0",        "1",        "c",         "0C",  "000d", "ff",   "-1", "FFFFFFFF",
        "80000000", "7fffffff", "123456789", "+c",  "0x0c", "-0Xd", "ZZ", "",
        " *",       "-",        "0x",        "0xq", "\r",   "\t"};
    static const char *const pads[] = {"", "", "", " ", "\t", " \t\v\f\r"};
    static const char *const tails[] = {"", "", " */", "*/", "g", "\0x"};
    std::string text = pads[below(6)];
    text += codes[below(sizeof codes / sizeof *codes)];
    text += tails[below(6)];
    return text;
  }

  std::string text_line() {
    static const char alphabet[] = "ab /*\0\r\t0x1cTP";
    std::string line(below(max_line + 1), 'a');
    for (char &c : line)
      c = alphabet[below(sizeof alphabet - 1)];
    return line;
  }

  std::string line() {
    switch (below(8)) {
    case 0:
    case 1:
      return std::string(marker) + code_text();
    case 2:
      return std::string(marker.substr(0, below(marker.size())));
    case 3:
      return " " + std::string(marker) + "c";
    case 4:
      return std::string(marker) + code_text() + text_line();
    default:
      return text_line();
    }
  }

  std::string trace() {
    std::string text;
    for (size_t lines = below(40); lines > 0; --lines)
      text += line() + "\n";
    if (below(2) == 0)
      text += line(); // a last line without a line end
    return text;
  }

  code_set selection() {
    static const int32_t codes[] = {0, 1, 12, 13, 255, -1, INT32_MIN, INT32_MAX};
    code_set set;
    for (int32_t code : codes)
      if (below(2) == 0)
        code_set_add(set, code);
    return set;
  }
};

// Every property below holds for each search and judge this CPU runs, not only the quickest.
class each_search : public testing::TestWithParam<std::string_view> {};

TEST_P(each_search, every_read_size_matches_the_reference) {
  for (const size_t read_size :
       {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{64}, size_t{4096}, default_read_size}) {
    trace_maker maker{std::mt19937(static_cast<unsigned>(read_size)), 3 * read_size};
    const int rounds = read_size <= 64 ? 400 : 40;
    for (int round = 0; round < rounds; ++round) {
      const std::string input = maker.trace();
      const code_set set = maker.selection();
      const std::string expected = reference_filter(input, set);
      ASSERT_EQ(expected, run_filter(input, set, read_size, GetParam()))
          << "reads of " << read_size << ", round " << round;
    }
  }
}

// The mapped input, with windows from one page up, each handed out in two slices or more: lines,
// start lines and held codes straddle the ends of windows and slices, which fall wherever the
// window size puts them.
TEST_P(each_search, every_window_size_matches_the_reference) {
  if (!maps_input())
    GTEST_SKIP() << "this system reads its input and never maps it";
  const size_t page = page_size();
  for (const size_t window : {page, 2 * page, 3 * page, 16 * page, default_window_size}) {
    trace_maker maker{std::mt19937(static_cast<unsigned>(window / page)),
                      std::min(window, 3 * page)};
    for (int round = 0; round < 150; ++round) {
      const std::string input = maker.trace();
      const code_set set = maker.selection();
      ASSERT_EQ(reference_filter(input, set), run_filter_mapped(input, set, window, GetParam()))
          << "window of " << window << " bytes, round " << round;
    }
  }
}

// A regular file is mapped or read as each way costs, and the way may change anywhere: at a line
// end, inside a start line whose code is held for more input, at the end of a window or a
// slice. Whatever the points, the same bytes come out, none twice and none skipped.
TEST_P(each_search, switching_between_map_and_read_anywhere_matches_the_reference) {
  if (!maps_input())
    GTEST_SKIP() << "this system reads its input and never maps it";
  const size_t page = page_size();
  for (const size_t window : {page, 2 * page, 5 * page, default_window_size}) {
    trace_maker maker{std::mt19937(static_cast<unsigned>(100 + window / page)), 3 * page};
    for (int round = 0; round < 150; ++round) {
      const std::string input = maker.trace();
      const code_set set = maker.selection();
      std::vector<off_t> switches(maker.below(8));
      for (off_t &offset : switches)
        offset = static_cast<off_t>(maker.below(input.size() + 2));
      std::sort(switches.begin(), switches.end());
      const size_t read_size = 1 + maker.below(2 * page);
      ASSERT_EQ(reference_filter(input, set),
                run_filter_switching(input, set, window, read_size, switches, GetParam()))
          << "window of " << window << " bytes, reads of " << read_size << ", round " << round
          << ", " << switches.size() << " switches";
    }
  }
}

// Without a plan the file source maps or reads by the faults the map takes, as the run goes: it
// reads on where the pieces are small and tries the map again every few MiB, and may change at
// any window. Whatever it chooses, on a trace long enough for several choices, the same bytes
// come out.
TEST(filter_property, choosing_by_faults_matches_the_reference) {
  if (!maps_input())
    GTEST_SKIP() << "this system reads its input and never maps it";
  const size_t page = page_size();
  trace_maker maker{std::mt19937(21), 3 * page};
  std::string input;
  while (input.size() < 24 * (size_t{1} << 20))
    input += maker.trace() + "\n";
  for (const size_t window : {64 * page, default_window_size}) {
    const code_set set = maker.selection();
    filter_options options;
    options.window_size = window;
    ASSERT_TRUE(reference_filter(input, set) == run_filter_from(input, 0, set, options))
        << "windows of " << window << " bytes";
  }
}

// A descriptor that an earlier reader left inside the input: both ways start there, whatever
// page the offset falls in, and leave the offset at the end.
TEST(filter_property, both_ways_start_at_the_descriptors_offset) {
  const size_t page = page_size();
  trace_maker maker{std::mt19937(7), 2 * page};
  filter_options read_it;
  read_it.map_files = false;
  read_it.read_size = 1000;
  filter_options map_it;
  map_it.window_size = page;
  map_it.switch_offsets = always_mapped();
  filter_options switch_it = map_it;
  switch_it.read_size = 1000;
  for (int round = 0; round < 200; ++round) {
    const std::string input = maker.trace();
    const size_t start = maker.below(input.size() + 1);
    const code_set set = maker.selection();
    const std::string expected = reference_filter(input.substr(start), set);
    ASSERT_EQ(expected, run_filter_from(input, start, set, read_it)) << "read from " << start;
    ASSERT_EQ(expected, run_filter_from(input, start, set, map_it)) << "mapped from " << start;
    std::vector<off_t> switches = {static_cast<off_t>(start + maker.below(page)),
                                   static_cast<off_t>(start + maker.below(2 * page))};
    std::sort(switches.begin(), switches.end());
    switch_it.switch_offsets = switches;
    ASSERT_EQ(expected, run_filter_from(input, start, set, switch_it))
        << "switching from " << start << " at " << switches[0] << " and " << switches[1];
  }
}

// Traces where the selection flips at every start line, in stretches of short lines, where the
// loop stores two lines a chunk, between stretches of long blocks, where it skips the chunks
// without lines; now and then a line of another shape or no start line at all, so that batches
// fall back to read_start_line at every lane. Lines end at every place of a chunk, a batch, a
// read and a window, the last line of a read or a window included.
TEST_P(each_search, a_selection_that_flips_at_every_line_matches_the_reference) {
  const size_t page = page_size();
  std::mt19937 random(28);
  const auto below = [&](size_t n) {
    return std::uniform_int_distribution<size_t>(0, n - 1)(random);
  };
  static const char *const odd[] = {"000c */", "0C */",    "-000C", " 000C", "000C0",
                                    "0x000C",  "FFFFFFFF", "000C:", ""};
  for (int round = 0; round < 12; ++round) {
    std::string input = "header\n";
    while (input.size() < 40000) {
      const bool dense = below(2) == 0;
      for (size_t lines = 50 + below(400); lines > 0; --lines) {
        const size_t shape = below(40);
        if (shape == 0)
          input += "/* TP 0x000C: comment */\n";
        else if (shape == 1)
          input += std::string(marker) + odd[below(sizeof odd / sizeof *odd)] + "\n";
        else
          input += std::string(marker) + (lines % 2 == 0 ? "000C" : "000D") +
                   " */ ts=" + std::string(below(dense ? 20 : 1), '7') + "\n";
        if (!dense)
          input += std::string(200 + below(2000), '.') + "\n";
      }
    }
    const std::string expected = reference_filter(input, twelve());
    for (const size_t read_size : {size_t{61}, size_t{4096}, size_t{8192 + 131}, default_read_size})
      ASSERT_EQ(expected, run_filter(input, twelve(), read_size, GetParam()))
          << "round " << round << ", reads of " << read_size;
    for (const size_t window : {page, 3 * page})
      ASSERT_EQ(expected, run_filter_mapped(input, twelve(), window, GetParam()))
          << "round " << round << ", windows of " << window;
  }
}

// Stretches as full of lines as they can be: lines of two bytes, each of them a '/' and so a
// line the search must hand on, between start lines of kept and dropped blocks. The line ends
// of a stretch fill their room, the padding of the last batch included.
TEST_P(each_search, stretches_of_two_byte_lines_match_the_reference) {
  const size_t page = page_size();
  for (const size_t run : {size_t{1}, size_t{33}, size_t{4096}, size_t{20000}}) {
    std::string lines;
    for (size_t k = 0; k < run; ++k)
      lines += "/\n";
    std::string input = "header\n";
    for (int block = 0; input.size() < 100000; ++block)
      input += std::string(marker) + (block % 2 == 0 ? "000C" : "000D") + "\n" + lines;
    const std::string expected = reference_filter(input, twelve());
    for (const size_t read_size : {size_t{8192 + 131}, default_read_size})
      ASSERT_EQ(expected, run_filter(input, twelve(), read_size, GetParam()))
          << "runs of " << run << " lines, reads of " << read_size;
    for (const size_t window : {page, default_window_size})
      ASSERT_EQ(expected, run_filter_mapped(input, twelve(), window, GetParam()))
          << "runs of " << run << " lines, windows of " << window;
  }
}

// Runs of odd start lines, from one to hundreds of them, some with usual ones among them, between
// runs of usual codes in every format, selected and not in turn: the batches that the judge
// skips after mostly odd ones end and begin anywhere in a run and in a stretch of lines.
TEST(filter_property, runs_of_odd_lines_among_codes_of_every_format_match_the_reference) {
  std::mt19937 random(35);
  const auto below = [&](size_t n) {
    return std::uniform_int_distribution<size_t>(0, n - 1)(random);
  };
  static const char *const odd[] = {" 000C", "-000C", "0x000C", "+C", "\tC", "000000000C", "ZZ"};
  static const char *const kept[] = {"000C", "000c", "0000000C", "C", "c", "0000C", "10000c"};
  static const char *const dropped[] = {"000D", "000d", "0000000D", "D", "E89", "0x", "10000d"};
  code_set set;
  code_set_add(set, 12);
  code_set_add(set, 0x10000C);
  for (int round = 0; round < 8; ++round) {
    std::string input = "header\n";
    while (input.size() < 60000) {
      for (size_t lines = 1 + below(below(2) == 0 ? 8 : 600); lines > 0; --lines) {
        if (below(8) == 0)
          input += std::string(marker) + kept[below(7)] + " */\n";
        else
          input += std::string(marker) + odd[below(sizeof odd / sizeof *odd)] + "\n";
      }
      for (size_t lines = below(100); lines > 0; --lines)
        input += std::string(marker) + (lines % 2 == 0 ? kept : dropped)[below(7)] + " */ t\n";
    }
    const std::string expected = reference_filter(input, set);
    for (const size_t read_size : {size_t{4096}, size_t{8192 + 131}, default_read_size})
      ASSERT_EQ(expected, run_filter(input, set, read_size))
          << "round " << round << ", reads of " << read_size;
  }
}

// Runs of start lines printed in one format, of each count of digits and case, long enough for the
// loop to take the format and short enough to end anywhere in a stretch, with lines that break
// it: now and then (the batch goes to the judge of every shape), often enough that the format is
// dropped, and in runs that keep it dropped while the loop waits to take one again. Runs of nine
// digits, which no printed format holds, must never be taken for one.
TEST_P(each_search, printed_formats_taken_and_dropped_match_the_reference) {
  std::mt19937 random(40);
  const auto below = [&](size_t n) {
    return std::uniform_int_distribution<size_t>(0, n - 1)(random);
  };
  // Each code in `digits` digits, the case of its letters as `lower` says.
  const auto code = [&](uint32_t value, size_t digits, bool lower) {
    static const char hex[] = "0123456789ABCDEF0123456789abcdef";
    std::string text(digits, '0');
    for (size_t i = digits; i-- > 0; value >>= 4)
      text[i] = hex[(value & 15) + (lower ? 16 : 0)];
    return text;
  };
  static const char *const breakers[] = {"/* TP 0x000C: comment */", "/* start TP 0x 000C */",
                                         "/* start TP 0x0x000C */",  "/* start TP 0x-C */",
                                         "/* start TP 0x",           "/* start TP 0x123456789 */",
                                         "/* start TP 0X000C */",    "/",
                                         "/* start TP 0x0x12 */",    "/* start TP 0xC */",
                                         "/* start TP 0x0000C */"};
  const uint32_t kept[] = {0xC, 0xAC, 0x10C, 0xABC, 0x1000C, 0xC0000C, 0xFFFFFFFF};
  const uint32_t dropped[] = {0xD, 0xAD, 0x10D, 0xABD, 0x1000D, 0xD0000D, 0xFFFFFFFE};
  code_set set;
  for (uint32_t value : kept)
    code_set_add(set, static_cast<int32_t>(value));
  const size_t page = page_size();
  for (int round = 0; round < 6; ++round) {
    std::string input = "header\n";
    while (input.size() < 400000) {
      const size_t digits = 1 + below(9);
      const bool lower = below(2) == 0;
      const size_t breaks_every = std::vector<size_t>{0, 0, 1, 3, 17, 400}[below(6)];
      for (size_t lines = 1 + below(below(3) == 0 ? 40 : 4000); lines > 0; --lines) {
        if (breaks_every != 0 && below(breaks_every) == 0) {
          input += std::string(breakers[below(std::size(breakers))]) + "\n";
          continue;
        }
        uint32_t value = (below(2) == 0 ? kept : dropped)[below(7)];
        value = digits >= 8 ? value : value & ((uint32_t{1} << 4 * digits) - 1);
        input += std::string(marker) + code(value, digits, lower) +
                 std::string(" */\0x:g\r", 8)[below(8)] + " ts=1\n";
      }
    }
    const std::string expected = reference_filter(input, set);
    for (const size_t read_size : {size_t{4096}, size_t{8192 + 131}, default_read_size})
      ASSERT_EQ(expected, run_filter(input, set, read_size, GetParam()))
          << "round " << round << ", reads of " << read_size;
    if (maps_input()) {
      for (const size_t window : {page, 16 * page, default_window_size})
        ASSERT_EQ(expected, run_filter_mapped(input, set, window, GetParam()))
            << "round " << round << ", windows of " << window;
    }
  }
}

// Regression: a short line that ended less than a marker's length before the end of a read made
// the search skip to the read's end, so a start line right after it was never seen.
TEST(filter_property, short_line_at_read_end_does_not_hide_the_next_start_line) {
  code_set set;
  code_set_add(set, 13);
  EXPECT_EQ("/* st\n", run_filter("/* st\n/* start TP 0x0c\nx\n", set, 8));
}

// A start line padded beyond the 64 KiB in which its code is looked for reads as having no code
// there, whatever follows; one just inside them still reads its code.
TEST(filter_property, code_is_read_from_the_first_64_kib_of_its_line) {
  code_set set;
  code_set_add(set, 12);
  const std::string inside =
      std::string(marker) + std::string(65536 - marker.size() - 2, ' ') + "c\n";
  const std::string outside = std::string(marker) + std::string(65536, ' ') + "c\n";
  for (const size_t read_size : {size_t{7}, default_read_size}) {
    EXPECT_EQ(inside, run_filter(inside, set, read_size));
    EXPECT_EQ("", run_filter(outside, set, read_size));
  }
  for (const size_t window : {size_t{4096}, default_window_size}) {
    EXPECT_EQ(inside, run_filter_mapped(inside, set, window));
    EXPECT_EQ("", run_filter_mapped(outside, set, window));
  }
}

// A run takes the kernel it is asked for, so that each test of each kernel runs that kernel;
// without a wish, the quickest.
TEST_P(each_search, a_run_takes_the_kernel_asked_for) {
  EXPECT_EQ(GetParam(), chosen_kernel(GetParam()));
}

TEST(filter_property, a_run_takes_the_quickest_kernel_unasked) {
  EXPECT_EQ(usable_kernels().front(), chosen_kernel(std::nullopt));
}

INSTANTIATE_TEST_SUITE_P(filter_property, each_search, testing::ValuesIn(usable_kernels()),
                         [](const testing::TestParamInfo<std::string_view> &info) {
                           return std::string(info.param);
                         });

} // namespace
