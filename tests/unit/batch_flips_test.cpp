// The lanes where a batch flips the selection, against a loop that walks the lanes one at a time,
// over every lane batch_flips takes; and the same for batches of start lines alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "batch_flips.h"

namespace {

// The flips as the block loop would find them a line at a time.
uint32_t flips_one_at_a_time(uint32_t starts, uint32_t selected, bool keep) {
  uint32_t flips = 0;
  for (unsigned lane = 0; lane < batch_flips_lanes; ++lane) {
    if (((starts >> lane) & 1) == 0)
      continue;
    const bool kept = ((selected >> lane) & 1) != 0;
    if (kept != keep)
      flips |= uint32_t{1} << lane;
    keep = kept;
  }
  return flips;
}

struct flips_case {
  const char *name;
  uint32_t starts;
  uint32_t selected;
  bool keep;
  uint32_t flips;
};

const flips_case cases[] = {
    {"no_start_lines", 0, 0, true, 0},
    {"no_start_lines_answers_ignored", 0, 0xffffffff, false, 0},
    {"all_kept_kept_before", 0x7fffffff, 0x7fffffff, true, 0},
    {"all_kept_dropped_before", 0x7fffffff, 0x7fffffff, false, 1},
    {"all_dropped_kept_before", 0x7fffffff, 0, true, 1},
    {"all_dropped_dropped_before", 0x7fffffff, 0, false, 0},
    {"all_alternate_dropped_before", 0x7fffffff, 0x55555555, false, 0x7fffffff},
    {"all_alternate_kept_before", 0x7fffffff, 0x55555555, true, 0x7ffffffe},
    {"every_other_lane_all_kept", 0x55555555, 0x55555555, false, 1},
    {"every_other_lane_alternate", 0x55555555, 0x11111111, true, 0x55555554},
    {"answers_off_start_lines_ignored", 0x4, 0x3, false, 0},
    {"runs_of_one_answer", 0xe, 0x6, false, 0xa},
    {"lane_0_kept_dropped_before", 1, 1, false, 1},
    {"lane_0_dropped_kept_before", 1, 0, true, 1},
    {"lane_0_kept_kept_before", 1, 1, true, 0},
    {"lane_30_kept_dropped_before", 0x40000000, 0x40000000, false, 0x40000000},
    {"lane_30_dropped_kept_before", 0x40000000, 0, true, 0x40000000},
    {"lane_30_kept_kept_before", 0x40000000, 0x40000000, true, 0},
    {"lanes_0_and_30", 0x40000001, 0x00000001, false, 0x40000001},
};

void PrintTo(const flips_case &c, std::ostream *out) {
  *out << c.name;
}

class batch_flips_cases : public testing::TestWithParam<flips_case> {};

TEST_P(batch_flips_cases, flips_where_the_answer_changes) {
  const flips_case &c = GetParam();
  EXPECT_EQ(batch_flips(c.starts, c.selected, c.keep), c.flips);
  EXPECT_EQ(flips_one_at_a_time(c.starts, c.selected, c.keep), c.flips);
}

INSTANTIATE_TEST_SUITE_P(table, batch_flips_cases, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<flips_case> &info) {
                           return std::string(info.param.name);
                         });

TEST(batch_flips, matches_a_lane_at_a_time_on_random_masks) {
  std::mt19937 random(32);
  for (int round = 0; round < 200000; ++round) {
    // Dense and sparse start lines alike.
    uint32_t starts = random() & 0x7fffffff;
    if (round % 2 == 1)
      starts &= random() & random();
    const uint32_t selected = random();
    const bool keep = (random() & 1) != 0;
    ASSERT_EQ(batch_flips(starts, selected, keep), flips_one_at_a_time(starts, selected, keep))
        << std::hex << "starts " << starts << " selected " << selected << " keep " << keep;
  }
}

// The printed format's judge gives batches of start lines alone: lanes 0 to 7, or 0 to 15, and
// answers anywhere, which past the lanes must change nothing.
TEST(every_line_flips, matches_batch_flips_on_batches_of_start_lines_alone) {
  std::mt19937 random(33);
  for (const uint32_t lanes : {0x1u, 0xffu, 0xffffu, 0x7fffffffu}) {
    for (int round = 0; round < 20000; ++round) {
      const uint32_t selected = random();
      const bool keep = (random() & 1) != 0;
      ASSERT_EQ(every_line_flips(lanes, selected, keep), batch_flips(lanes, selected, keep))
          << std::hex << "lanes " << lanes << " selected " << selected << " keep " << keep;
    }
  }
}

TEST(every_line_flips, flips_where_the_answer_changes) {
  EXPECT_EQ(every_line_flips(0xff, 0x00, true), 0x01u);
  EXPECT_EQ(every_line_flips(0xff, 0xff, true), 0x00u);
  EXPECT_EQ(every_line_flips(0xff, 0xff, false), 0x01u);
  EXPECT_EQ(every_line_flips(0xff, 0xf0, false), 0x10u);
  EXPECT_EQ(every_line_flips(0xff, 0x0f, true), 0x10u);
  EXPECT_EQ(every_line_flips(0xff, 0x155, false), 0xffu); // lane 8 is past the batch
  EXPECT_EQ(every_line_flips(0xffff, 0x8000, false), 0x8000u);
  EXPECT_EQ(every_line_flips(0xffff, 0x7fff, true), 0x8000u);
}

} // namespace
