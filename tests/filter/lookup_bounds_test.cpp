// Every edge of the code index, asked through every path that asks it: codes 0xFFFF to 0x10001,
// the lowest selected code and 65 536 past it, the bitmap's last bit, the highest selected code
// and each range's ends, one past and one before each, selected and not. Each is asked by every
// batch judge in every lane, by the one-line reader of every kernel, and by the whole filter with
// every kernel, read and mapped; each answer must be the plain reference's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "code_index.h"
#include "code_set.h"
#include "filter.h"
#include "kernels/kernel_list.h"
#include "reference.h"
#include "start_line/readers.h"

namespace {

const std::string marker(start_marker);

// A code set given as its ranges, each first to last, with a name for the failure messages.
struct selection {
  std::string name;
  std::vector<std::pair<int64_t, int64_t>> ranges;
};

code_set set_of(const selection &chosen) {
  code_set set;
  for (const auto &[first, last] : chosen.ranges)
    code_set_add_range(set, static_cast<int32_t>(first), static_cast<int32_t>(last));
  return set;
}

// The selections: around each of several lowest codes, the code 65 536 past it (one past the
// bitmap's last bit) selected alone, the last bit selected, both in one range, and the code past
// the bitmap left out of ranges on both sides of it; each with its highest code past the bitmap
// or in it. Then the codes at the end of four hex digits, one at a time and together.
std::vector<selection> selections() {
  std::vector<selection> all;
  const int64_t bits = 65536;
  for (const int64_t low : {int64_t{0}, int64_t{1}, int64_t{12}, int64_t{0xFFFF}, int64_t{0x10000},
                            int64_t{0x12345}, int64_t{INT32_MIN}, int64_t{-65536}, int64_t{-1},
                            int64_t{INT32_MAX} - bits, int64_t{INT32_MAX} - 3}) {
    const auto add = [&](const std::string &shape,
                         std::vector<std::pair<int64_t, int64_t>> ranges) {
      for (const auto &[first, last] : ranges)
        if (last > INT32_MAX)
          return; // past the largest code: the shape does not fit here
      char name[40];
      std::snprintf(name, sizeof name, "lowest %lld, ", static_cast<long long>(low));
      all.push_back({name + shape, ranges});
    };
    add("alone", {{low, low}});
    add("and one past the bitmap", {{low, low}, {low + bits, low + bits}});
    add("and the bitmap's last", {{low, low}, {low + bits - 1, low + bits - 1}});
    add("to one past the bitmap", {{low, low + bits}});
    add("with a gap one past the bitmap",
        {{low, low + bits - 1}, {low + bits + 1, low + bits + 3}});
    add("and codes after one past the bitmap", {{low, low}, {low + bits + 1, low + bits + 1}});
    add("and one far off",
        {{low, low + 2}, {low + bits - 2, low + bits + 2}, {low + 5 * bits, low + 5 * bits}});
  }
  all.push_back({"FFFF", {{0xFFFF, 0xFFFF}}});
  all.push_back({"10000", {{0x10000, 0x10000}}});
  all.push_back({"10001", {{0x10001, 0x10001}}});
  all.push_back({"FFFF and 10001", {{0xFFFF, 0xFFFF}, {0x10001, 0x10001}}});
  all.push_back({"FFFF to 10001", {{0xFFFF, 0x10001}}});
  all.push_back({"0 and 10001", {{0, 0}, {0x10001, 0x10001}}});
  all.push_back({"all but 10000", {{INT32_MIN, 0xFFFF}, {0x10001, INT32_MAX}}});
  all.push_back({"all but FFFF", {{INT32_MIN, 0xFFFE}, {0x10000, INT32_MAX}}});
  return all;
}

// The codes at the edges of a selection, as 32-bit patterns: one before, at and one past each.
std::vector<uint32_t> edge_codes(const selection &chosen) {
  std::set<uint32_t> codes;
  const auto around = [&](int64_t code) {
    for (int64_t step = -1; step <= 1; ++step)
      codes.insert(static_cast<uint32_t>(code + step));
  };
  for (const int64_t code : {0xFFFF, 0x10000, 0x10001})
    around(code);
  const int64_t low = chosen.ranges.front().first;
  around(low);
  around(low + 65535); // the bitmap's last bit
  around(low + 65536);
  around(chosen.ranges.back().second); // the highest
  for (const auto &[first, last] : chosen.ranges) {
    around(first);
    around(last);
  }
  return {codes.begin(), codes.end()};
}

std::string hex(const char *format, uint32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, format, static_cast<unsigned>(code));
  return text;
}

// The text after the marker, in each shape a code takes: eight digits, the fewest digits in
// lower case, four digits where they do; and odd shapes that the one reader takes: a blank
// before it, a sign, nine digits.
std::vector<std::string> code_shapes(uint32_t code) {
  std::vector<std::string> shapes = {hex("%08X", code), hex("%x", code), hex(" %08X", code),
                                     hex("0%08x", code), hex("-%X", 0u - code)};
  if (code <= 0xFFFF)
    shapes.push_back(hex("%04X", code));
  return shapes;
}

struct judge_entry {
  std::string_view name;
  bool (*cpu_runs)();
  size_t lanes;
  batch_verdict (*judge)(const char *base, const uint32_t *offsets, size_t count,
                         const code_index &index);
};

// Each judge of the kernel table once, named after the last kernel that takes it.
std::vector<judge_entry> every_judge() {
  std::vector<judge_entry> judges;
  for_each_kernel([&](auto kernel) {
    using judge = typename decltype(kernel)::judge;
    judges.push_back({kernel.name, kernel.cpu_runs, judge::lanes, judge::judge});
  });
  std::vector<judge_entry> once;
  for (size_t k = 0; k < judges.size(); ++k) {
    bool later = false;
    for (size_t j = k + 1; j < judges.size(); ++j)
      later |= judges[j].judge == judges[k].judge;
    if (!later)
      once.push_back(judges[k]);
  }
  return once;
}

void PrintTo(const judge_entry &judge, std::ostream *out) {
  *out << judge.name;
}

using line_reader = std::optional<tp_answer> (*)(const code_index &, const char *, const char *,
                                                 bool);

struct reader_entry {
  std::string_view name;
  bool (*cpu_runs)();
  line_reader read;
};

bool every_cpu() {
  return true;
}

// The byte loop's reader of a start line, then each kernel's.
std::vector<reader_entry> every_reader() {
  std::vector<reader_entry> readers = {{"bytes", every_cpu, read_start_line<search_bytes>}};
  for_each_kernel([&](auto kernel) {
    using line_search = typename decltype(kernel)::line_search;
    readers.push_back({kernel.name, kernel.cpu_runs, read_start_line<line_search>});
  });
  return readers;
}

// Whether the reference keeps the block that a start line of `text` opens.
bool kept(const code_set &set, const std::string &text) {
  const int64_t code = reference_code(text);
  return code >= 0 && code_set_contains(set, static_cast<int32_t>(static_cast<uint32_t>(code)));
}

// The start lines of every edge code of a selection, in every shape.
std::vector<std::string> edge_texts(const selection &chosen) {
  std::vector<std::string> texts;
  for (const uint32_t code : edge_codes(chosen))
    for (const std::string &shape : code_shapes(code))
      texts.push_back(shape);
  return texts;
}

// Asks the judge about one batch: lane k holds texts[(first + k) % size]. Each lane the judge
// does not call odd must have the reference's answer, and each it calls odd the one reader's,
// which must be the reference's too.
void expect_batch(const judge_entry &judge, const std::vector<std::string> &texts, size_t first,
                  const code_set &set, const code_index &index, const std::string &what) {
  std::string bytes;
  std::vector<uint32_t> offsets;
  for (size_t k = 0; k < judge.lanes; ++k) {
    bytes += '\n';
    offsets.push_back(static_cast<uint32_t>(bytes.size()));
    bytes += marker + texts[(first + k) % texts.size()] + " */";
  }
  bytes += '\n';
  bytes.resize(std::max(bytes.size(), size_t{offsets.back()} + judge_reach), 'z');
  // On the heap, of just this size, so that AddressSanitizer sees a read past the end.
  const std::unique_ptr<char[]> held(new char[bytes.size()]);
  std::copy(bytes.begin(), bytes.end(), held.get());
  const char *end = held.get() + bytes.size();
  const batch_verdict verdict = judge.judge(held.get(), offsets.data(), judge.lanes, index);
  for (size_t k = 0; k < judge.lanes; ++k) {
    const std::string &text = texts[(first + k) % texts.size()];
    const bool expected = kept(set, text);
    const std::string where = std::string(judge.name) + ", " + what + ", lane " +
                              std::to_string(k) + ": \"" + text + "\"";
    ASSERT_TRUE((verdict.starts >> k) & 1) << where;
    if ((verdict.odd >> k) & 1) {
      const std::optional<tp_answer> answer =
          read_start_line<search_bytes>(index, held.get() + offsets[k], end, true);
      ASSERT_EQ(expected ? tp_answer::keep : tp_answer::drop, answer) << where << ", odd";
    } else {
      ASSERT_EQ(expected, bool((verdict.selected >> k) & 1)) << where;
    }
  }
}

class each_lookup_judge : public testing::TestWithParam<judge_entry> {
protected:
  void SetUp() override {
    if (!GetParam().cpu_runs())
      GTEST_SKIP() << "this CPU lacks " << GetParam().name << ", so its judge is not tested";
  }
};

// Every edge code of every selection in every lane, among the other edge codes, kept and
// dropped, as its neighbours.
TEST_P(each_lookup_judge, every_edge_of_the_index_in_every_lane) {
  const judge_entry &judge = GetParam();
  for (const selection &chosen : selections()) {
    const code_set set = set_of(chosen);
    const std::unique_ptr<code_index> index = make_code_index(set);
    const std::vector<std::string> texts = edge_texts(chosen);
    for (size_t first = 0; first < texts.size(); ++first)
      ASSERT_NO_FATAL_FAILURE(expect_batch(judge, texts, first, set, *index, chosen.name));
  }
}

INSTANTIATE_TEST_SUITE_P(lookup_bounds, each_lookup_judge, testing::ValuesIn(every_judge()),
                         [](const testing::TestParamInfo<judge_entry> &info) {
                           return std::string(info.param.name);
                         });

// The one reader of every search, on each edge code with the bytes of a usual line at hand and
// with fewer, at the end of the input and with more to come.
TEST(lookup_bounds, the_one_reader_answers_every_edge_as_the_reference) {
  for (const selection &chosen : selections()) {
    const code_set set = set_of(chosen);
    const std::unique_ptr<code_index> index = make_code_index(set);
    for (const std::string &text : edge_texts(chosen)) {
      const tp_answer expected = kept(set, text) ? tp_answer::keep : tp_answer::drop;
      const std::string lines[] = {marker + text + " */ ts=1.5 cpu=0 len=8\n", marker + text + "\n",
                                   marker + text};
      for (const std::string &line : lines) {
        const std::unique_ptr<char[]> held(new char[line.size()]);
        std::copy(line.begin(), line.end(), held.get());
        for (const reader_entry &reader : every_reader()) {
          if (!reader.cpu_runs())
            continue;
          ASSERT_EQ(expected, reader.read(*index, held.get(), held.get() + line.size(), true))
              << reader.name << ", " << chosen.name << ": \"" << text << "\", line "
              << &line - lines;
        }
      }
    }
  }
}

// A trace of every edge code in every shape: in short blocks, so that the judge takes them many
// a batch, and in long ones, each judged alone; then the first once more as the last line,
// without a line end, which the one reader reads.
std::string edge_trace(const std::vector<std::string> &texts) {
  std::string trace = "header\n";
  for (const std::string &text : texts)
    trace += marker + text + " */\nx\n";
  for (const std::string &text : texts)
    trace += marker + text + " */\n" + std::string(300, '.') + "\n";
  return trace + marker + texts.front();
}

class each_lookup_kernel : public testing::TestWithParam<std::string_view> {};

TEST_P(each_lookup_kernel, the_filter_keeps_every_edge_as_the_reference) {
  for (const selection &chosen : selections()) {
    const code_set set = set_of(chosen);
    const std::string trace = edge_trace(edge_texts(chosen));
    const std::string expected = reference_filter(trace, set);
    ASSERT_EQ(expected, run_filter(trace, set, default_read_size, GetParam()))
        << chosen.name << ", read";
    ASSERT_EQ(expected, run_filter(trace, set, 100, GetParam())) << chosen.name << ", read by 100";
    if (maps_input()) {
      ASSERT_EQ(expected, run_filter_mapped(trace, set, default_window_size, GetParam()))
          << chosen.name << ", mapped";
    }
  }
}

// Regression: with the AVX2 judge's bitmap held one word too far, the code 65 536 past the
// lowest one was looked up past the bitmap, and its block dropped.
TEST_P(each_lookup_kernel, the_code_one_past_the_bitmap_is_kept) {
  code_set set;
  code_set_add(set, 1);
  code_set_add(set, 0x10001);
  std::string trace = marker + "0001\none\n" + marker + "00010001\nbig\n";
  for (int i = 0; i < 4; ++i)
    trace += marker + "0002\ntwo\n";
  const std::string expected = marker + "0001\none\n" + marker + "00010001\nbig\n";
  EXPECT_EQ(expected, run_filter(trace, set, default_read_size, GetParam()));
  if (maps_input()) {
    EXPECT_EQ(expected, run_filter_mapped(trace, set, default_window_size, GetParam()));
  }
}

INSTANTIATE_TEST_SUITE_P(lookup_bounds, each_lookup_kernel, testing::ValuesIn(usable_kernels()),
                         [](const testing::TestParamInfo<std::string_view> &info) {
                           return std::string(info.param);
                         });

} // namespace
