// The code set holds ranges; these check the merging at every kind of boundary and the count.
#include <gtest/gtest.h>

#include <vector>

#include "code_index.h"
#include "code_set.h"

namespace {

// Copies the set's ranges in iteration order into a vector, so that a test can compare them with a
// written list in one EXPECT_EQ, order included.
std::vector<std::pair<int32_t, int32_t>> ranges_of(const code_set &set) {
  return {set.ranges.begin(), set.ranges.end()};
}

TEST(code_set, empty_holds_nothing) {
  const code_set set;
  EXPECT_EQ(0u, code_count(set));
  for (int32_t code : {INT32_MIN, -1, 0, 1, INT32_MAX})
    EXPECT_FALSE(code_set_contains(set, code));
}

TEST(code_set, duplicates_are_not_counted_twice) {
  code_set set;
  code_set_add(set, 12);
  code_set_add(set, 5);
  code_set_add(set, 12);
  EXPECT_EQ(2u, code_count(set));
  EXPECT_TRUE(code_set_contains(set, 12));
  EXPECT_TRUE(code_set_contains(set, 5));
  EXPECT_FALSE(code_set_contains(set, 6));
}

// The count is 4294967296, one more than uint32_t can hold, so it has to be 64 bits wide.
TEST(code_set, whole_code_range_counts_two_to_the_32) {
  code_set set;
  code_set_add_range(set, INT32_MIN, INT32_MAX);
  EXPECT_EQ(uint64_t{1} << 32, code_count(set));
  EXPECT_TRUE(code_set_contains(set, INT32_MIN));
  EXPECT_TRUE(code_set_contains(set, INT32_MAX));
  // Codes already covered must change neither the count nor the number of ranges, even when the
  // range holding them ends at INT32_MAX and has no code after it.
  code_set_add(set, 7);
  code_set_add_range(set, -5, 5);
  EXPECT_EQ(uint64_t{1} << 32, code_count(set));
  EXPECT_EQ(1u, set.ranges.size());
}

// From 5 up to -3 there is no code, so the set stays empty; the bounds are not swapped.
TEST(code_set, reversed_range_adds_nothing) {
  code_set set;
  code_set_add_range(set, 5, -3);
  EXPECT_EQ(0u, code_count(set));
}

// One row: the ranges to add, in that order, then the ranges expected afterwards in ascending
// order, and how many codes they hold. In "covering_several", 0 to 6 swallows three single codes
// and leaves 9 apart: 7 + 1 = 8.
struct merge_case {
  const char *name;
  std::vector<std::pair<int32_t, int32_t>> adds;
  std::vector<std::pair<int32_t, int32_t>> ranges;
  uint64_t count;
};

const merge_case merge_cases[] = {
    {"apart", {{1, 2}, {5, 6}}, {{1, 2}, {5, 6}}, 4},
    {"touching_above", {{1, 2}, {3, 4}}, {{1, 4}}, 4},
    {"touching_below", {{3, 4}, {1, 2}}, {{1, 4}}, 4},
    {"overlapping", {{1, 5}, {3, 8}}, {{1, 8}}, 8},
    {"inside", {{1, 10}, {3, 4}}, {{1, 10}}, 10},
    {"covering_several", {{1, 1}, {3, 3}, {5, 5}, {9, 9}, {0, 6}}, {{0, 6}, {9, 9}}, 8},
    {"bridging_a_gap", {{1, 2}, {4, 5}, {3, 3}}, {{1, 5}}, 5},
    {"ends_of_the_code_range",
     {{INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MIN}},
     {{INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}},
     2},
    {"across_zero", {{-3, -1}, {0, 2}}, {{-3, 2}}, 6},
    {"added_high_to_low", {{9, 9}, {7, 7}, {5, 5}, {8, 8}, {6, 6}}, {{5, 9}}, 5},
};

TEST(code_set, ranges_merge_when_they_touch_or_overlap) {
  for (const merge_case &c : merge_cases) {
    SCOPED_TRACE(c.name);
    code_set set;
    for (auto [first, last] : c.adds)
      code_set_add_range(set, first, last);
    // The count alone would miss a failed merge: 1-2 beside 3-4 holds four codes, as 1-4 does.
    EXPECT_EQ(c.ranges, ranges_of(set));
    EXPECT_EQ(c.count, code_count(set));
  }
}

TEST(code_set, a_thousand_and_one_codes_fit) {
  code_set set;
  // Steps of two leave a gap after each code, so nothing merges and the set must keep 1001
  // separate ranges.
  for (int32_t code = 0; code <= 2000; code += 2)
    code_set_add(set, code);
  EXPECT_EQ(1001u, code_count(set));
  EXPECT_TRUE(code_set_contains(set, 2000));
  EXPECT_FALSE(code_set_contains(set, 1999));
}

// The filter asks a flat copy of the set, with a bitmap over the 65536 codes from the lowest one
// selected; it must answer as the set does on both sides of every edge, the bitmap's included.
TEST(code_index, answers_as_the_set_does) {
  // Each selection lists its lowest range first, since the test takes the bitmap's start from
  // there. With -5 lowest, the bitmap ends at -5 + 65535 = 65530, in the middle of the range
  // 65529-65531.
  const std::vector<std::vector<std::pair<int32_t, int32_t>>> selections = {
      {{12, 12}},
      {{0, 0}, {65535, 65535}, {65536, 65536}, {70000, 80000}},
      {{-5, 5}, {65529, 65531}, {INT32_MAX, INT32_MAX}},
      {{INT32_MIN, INT32_MIN + 3}, {-1, -1}},
      {{INT32_MIN, INT32_MAX}},
      {{100, 200000}},
  };
  for (const auto &ranges : selections) {
    code_set set;
    for (auto [first, last] : ranges)
      code_set_add_range(set, first, last);
    const std::unique_ptr<code_index> index = make_code_index(set);
    const int32_t low = ranges.front().first;
    // Probes are 64 bits wide because low + 65536, or one past an edge at INT32_MIN or INT32_MAX,
    // may not fit in int32_t.
    std::vector<int64_t> probes = {INT32_MIN,           -1, 0, 1, INT32_MAX, int64_t{low} + 65535,
                                   int64_t{low} + 65536};
    for (auto [first, last] : ranges)
      for (int64_t edge : {int64_t{first}, int64_t{last}})
        for (int64_t near = edge - 1; near <= edge + 1; ++near)
          probes.push_back(near);
    for (int64_t probe : probes) {
      // Such probes are no codes, and the cast below would turn them into other ones.
      if (probe < INT32_MIN || probe > INT32_MAX)
        continue;
      const auto code = static_cast<int32_t>(probe);
      EXPECT_EQ(code_set_contains(set, code), code_index_contains(*index, code))
          << "code " << code << " in a set from " << low;
    }
    // Every code that four hex digits can give, through the bitmap kept for them.
    for (uint32_t code = 0; code <= 65535; ++code)
      ASSERT_EQ(code_set_contains(set, static_cast<int32_t>(code)),
                code_index_contains_low(*index, code))
          << "code " << code << " in a set from " << low;
  }
  // An empty set has no lowest code to start a bitmap from, yet an index must still be made and
  // select nothing.
  EXPECT_FALSE(code_index_contains(*make_code_index(code_set{}), 0));
}

} // namespace
